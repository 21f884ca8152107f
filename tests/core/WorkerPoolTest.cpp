#include "core/WorkerPool.h"

#include "core/ParallelFor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace rindel {

namespace {

// Runs count items on the pool and returns how often each ran.
std::vector<int> RunCounted(WorkerPool& pool, std::size_t count, std::size_t helpers) {
    std::vector<std::atomic<int>> runs(count);
    pool.Run(count, helpers, [&](std::size_t item) { runs[item].fetch_add(1); });
    std::vector<int> result;
    for (const auto& run : runs)
        result.push_back(run.load());
    return result;
}

struct PoolCase {
    std::size_t workers; // the pool's most
    std::size_t helpers; // asked for
    std::size_t count;
};

class Pools : public ::testing::TestWithParam<PoolCase> {};

// A pool of no workers is a process that cannot start threads: the caller does it all.
TEST_P(Pools, RunEveryItemOnceAndStartNoMoreThanAllowed) {
    const PoolCase& c = GetParam();
    WorkerPool pool(c.workers);
    for (int round = 0; round < 20; ++round)
        EXPECT_EQ(RunCounted(pool, c.count, c.helpers), std::vector<int>(c.count, 1));
    EXPECT_LE(pool.Started(), c.workers);
    EXPECT_LE(pool.Started(), c.helpers);
}

INSTANTIATE_TEST_SUITE_P(WorkerPool, Pools,
                         ::testing::Values(PoolCase{0, 8, 1000}, PoolCase{3, 0, 100},
                                           PoolCase{3, 8, 1000}, PoolCase{3, 2, 1},
                                           PoolCase{4, 4, 0}, PoolCase{8, 3, 7}));

TEST(WorkerPool, TheFirstFailureIsRethrownAndLaterItemsAreSkipped) {
    WorkerPool alone(0);
    std::vector<std::size_t> ran;
    EXPECT_THROW(alone.Run(10, 4,
                           [&](std::size_t item) {
                               ran.push_back(item);
                               if (item == 3)
                                   throw std::runtime_error("three");
                           }),
                 std::runtime_error);
    EXPECT_EQ(ran, (std::vector<std::size_t>{0, 1, 2, 3}));

    WorkerPool pool(3);
    try {
        pool.Run(1000, 3, [](std::size_t item) {
            if (item % 100 == 7)
                throw std::runtime_error("item");
        });
        ADD_FAILURE() << "nothing was thrown";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "item");
    }
    // The pool still works after a failure.
    EXPECT_EQ(RunCounted(pool, 50, 3), std::vector<int>(50, 1));
}

// rindel-cli's file workers each split their pictures: calls from several threads at
// once, and from inside another call's items, must all finish on the same few workers.
TEST(WorkerPool, CallsFromManyThreadsAndFromInsideItemsFinish) {
    WorkerPool pool(3);
    std::atomic<std::size_t> inner{0};
    std::vector<std::jthread> callers;
    for (int t = 0; t < 6; ++t)
        callers.emplace_back([&] {
            for (int round = 0; round < 20; ++round)
                pool.Run(8, 3, [&](std::size_t) {
                    pool.Run(16, 3, [&](std::size_t) { inner.fetch_add(1); });
                });
        });
    callers.clear();
    EXPECT_EQ(inner.load(), std::size_t{6 * 20 * 8 * 16});
    EXPECT_LE(pool.Started(), std::size_t{3});
}

TEST(WorkerPool, ParallelForUsesTheSharedPoolWithinTheCores) {
    std::vector<std::atomic<int>> runs(5000);
    for (int round = 0; round < 10; ++round)
        ParallelFor(runs.size(), 64, [&](std::size_t item) { runs[item].fetch_add(1); });
    for (const auto& run : runs)
        EXPECT_EQ(run.load(), 10);
    EXPECT_LE(WorkerPool::Shared().Started(), CoreCount() - 1);
}

TEST(WorkerPool, ParallelForKeepsToTheThreadLimit) {
    for (const std::size_t limit : {std::size_t{1}, std::size_t{2}}) {
        SetThreadLimit(limit);
        std::mutex lock;
        std::set<std::thread::id> seen;
        // Each item lasts long enough for every helper there is to take one.
        ParallelFor(64, 64, [&](std::size_t) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            const std::lock_guard guard(lock);
            seen.insert(std::this_thread::get_id());
        });
        SetThreadLimit(0);
        EXPECT_LE(seen.size(), limit);
    }
}

TEST(WorkerPool, QuotaCoresReadsCpuMax) {
    const struct {
        const char* text;
        std::optional<std::size_t> cores;
    } cases[] = {
        {"max 100000", std::nullopt}, {"200000 100000\n", 2},
        {"150000 100000", 2}, // a part of a processor still takes a thread
        {"50000 100000", 1},          {"0 100000", std::nullopt},
        {"100000 0", std::nullopt},   {"100000", std::nullopt},
        {"-1 100000", std::nullopt},  {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QuotaCores(c.text), c.cores) << c.text;
}

} // namespace
} // namespace rindel
