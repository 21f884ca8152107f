#include "cli/MemoryBudget.h"

#include "core/Error.h"
#include "core/Messages.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace rindel::cli {
namespace {

TEST(MemoryBudget, ATakerWaitsForRoomAndMoreThanAllFailsAtOnce) {
    MemoryBudget budget(100);
    std::atomic<bool> secondHolds{false};
    std::thread second;
    {
        const MemoryBudget::Hold first = budget.Take(60);
        second = std::thread([&] {
            const MemoryBudget::Hold hold = budget.Take(60);
            secondHolds = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(secondHolds) << "120 of 100 held at once";
        // What is left is still there for a taker that fits.
        const MemoryBudget::Hold small = budget.Take(40);
    }
    second.join();
    EXPECT_TRUE(secondHolds);
    try {
        (void)budget.Take(101);
        ADD_FAILURE() << "more than the budget was granted";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), Msg::OutOfResources());
    }
    const MemoryBudget::Hold all = budget.Take(100);
}

// Small takes go by a counter and large ones wait on a lock: mixed, the holds never add
// up to more than the budget, and every waiter is woken once its room is given back.
TEST(MemoryBudget, ManyWorkersNeverHoldMoreThanTheBudgetAndAllFinish) {
    constexpr std::uint64_t kTotal = 1000;
    MemoryBudget budget(kTotal);
    std::atomic<std::uint64_t> held{0}, mostHeld{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < 8; ++w)
        workers.emplace_back([&, w] {
            for (int i = 0; i < 2000; ++i) {
                // Mostly small, now and then one that needs most of the budget.
                const std::uint64_t bytes = (i + w) % 10 == 0 ? 900 : 1 + (i * 7 + w) % 60;
                const MemoryBudget::Hold hold = budget.Take(bytes);
                const std::uint64_t now = held += bytes;
                for (std::uint64_t most = mostHeld;
                     now > most && !mostHeld.compare_exchange_weak(most, now);)
                    ;
                std::this_thread::yield(); // so that others come while it is held
                held -= bytes;
            }
        });
    for (auto& worker : workers)
        worker.join();
    EXPECT_LE(mostHeld, kTotal);
    // Everything was given back (else this waits for ever).
    const MemoryBudget::Hold all = budget.Take(kTotal);
}

} // namespace
} // namespace rindel::cli
