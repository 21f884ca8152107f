#include "runners/BatchRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace rindel {
namespace {

// Records what a run did: the order of commits, the items whose work was thrown away,
// and how many items were between their start and their commit at once.
struct Log {
    std::mutex Mutex;
    std::vector<std::size_t> Commits;
    std::vector<std::size_t> Finished;
    std::vector<std::size_t> Flushed;
    bool ToldBeforeFlushed = false;
    std::vector<std::size_t> Dropped;
    std::vector<std::size_t> Started;
    int Preparing = 0;
    int MostPreparing = 0;
    int Open = 0; // started and not yet committed or dropped
    int MostOpen = 0;
    std::thread::id Committer;
    bool OtherCommitter = false;
    std::vector<std::size_t> Released;
    bool ReleasedBadly = false; // before its commit, or on the committing thread
    int Releasing = 0;
    int MostReleasing = 0;
    std::chrono::microseconds ReleaseTakes{0};
    std::condition_variable Told; // an item was told of
};

class Step : public PreparedStep {
public:
    Step(Log& log, std::size_t i, bool failCommit) : m_log(log), m_i(i), m_failCommit(failCommit) {}
    ~Step() override {
        const std::lock_guard lock(m_log.Mutex);
        if (!m_committed) {
            --m_log.Open;
            m_log.Dropped.push_back(m_i);
        }
    }
    void Commit() override {
        if (m_failCommit)
            throw std::runtime_error("commit " + std::to_string(m_i));
        const std::lock_guard lock(m_log.Mutex);
        m_log.OtherCommitter |= std::this_thread::get_id() != m_log.Committer;
        m_log.Commits.push_back(m_i);
        --m_log.Open;
        m_committed = true;
    }
    void Flush() override {
        const std::lock_guard lock(m_log.Mutex);
        m_log.Flushed.push_back(m_i);
    }
    void Release() override {
        std::chrono::microseconds takes{};
        {
            const std::lock_guard lock(m_log.Mutex);
            m_log.ReleasedBadly |= !m_committed || std::this_thread::get_id() == m_log.Committer;
            m_log.MostReleasing = std::max(m_log.MostReleasing, ++m_log.Releasing);
            takes = m_log.ReleaseTakes;
        }
        std::this_thread::sleep_for(takes);
        const std::lock_guard lock(m_log.Mutex);
        --m_log.Releasing;
        m_log.Released.push_back(m_i);
    }

private:
    Log& m_log;
    std::size_t m_i;
    bool m_failCommit;
    bool m_committed = false;
};

struct Faults {
    std::size_t PrepareFails = kNoItem;
    std::size_t CommitFails = kNoItem;
    std::size_t AlsoPrepareFails = kNoItem; // a later item, failing sooner
};

BatchCalls Calls(Log& log, const Faults& faults = {}) {
    log.Committer = std::this_thread::get_id();
    BatchCalls calls;
    calls.Prepare = [&log, faults](std::size_t i) -> std::unique_ptr<PreparedStep> {
        {
            const std::lock_guard lock(log.Mutex);
            log.Started.push_back(i);
            log.MostPreparing = std::max(log.MostPreparing, ++log.Preparing);
            log.MostOpen = std::max(log.MostOpen, ++log.Open);
        }
        // Later items finish sooner, so that the order of commits is not luck.
        std::this_thread::sleep_for(
            std::chrono::microseconds(i == faults.AlsoPrepareFails ? 0 : 3000 - 50 * (i % 50)));
        const std::lock_guard lock(log.Mutex);
        --log.Preparing;
        if (i == faults.PrepareFails || i == faults.AlsoPrepareFails) {
            --log.Open;
            throw std::runtime_error("prepare " + std::to_string(i));
        }
        return std::make_unique<Step>(log, i, i == faults.CommitFails);
    };
    calls.Committed = [&log](std::size_t i) {
        const std::lock_guard lock(log.Mutex);
        log.ToldBeforeFlushed |=
            std::find(log.Flushed.begin(), log.Flushed.end(), i) == log.Flushed.end();
        log.Finished.push_back(i);
        log.Told.notify_all();
    };
    return calls;
}

std::vector<std::size_t> Upto(std::size_t count) {
    std::vector<std::size_t> items(count);
    for (std::size_t i = 0; i < count; ++i)
        items[i] = i;
    return items;
}

TEST(RunBatch, PreparesAheadInParallelAndCommitsInOrder) {
    Log log;
    BatchPlan plan;
    plan.Workers = 4;
    plan.Ahead = 6;
    RunBatch(40, Calls(log), plan);
    EXPECT_EQ(log.Commits, Upto(40));
    EXPECT_EQ(log.Finished, Upto(40));
    EXPECT_EQ(log.Flushed, Upto(40));
    EXPECT_FALSE(log.ToldBeforeFlushed) << "an item was told of before its flush";
    EXPECT_TRUE(log.Dropped.empty());
    EXPECT_FALSE(log.OtherCommitter) << "commits ran off the calling thread";
    EXPECT_GE(log.MostPreparing, 2) << "nothing was prepared at the same time";
    EXPECT_LE(log.MostPreparing, 4);
    EXPECT_LE(log.MostOpen, 6) << "more items ahead of the commits than allowed";
    EXPECT_EQ(log.Open, 0);
    std::sort(log.Released.begin(), log.Released.end());
    EXPECT_EQ(log.Released, Upto(40));
    EXPECT_FALSE(log.ReleasedBadly);
}

// A committed item's release (a replaced file's freeing, which may wait for the disk) is
// done on the workers, several at once, and is over before the run returns.
TEST(RunBatch, CommittedItemsAreReleasedOnTheWorkersBeforeTheRunReturns) {
    Log log;
    log.ReleaseTakes = std::chrono::milliseconds(20);
    BatchCalls calls = Calls(log);
    // All prepared at once, so that the run's end holds many items to release.
    calls.Prepare = [&log](std::size_t i) -> std::unique_ptr<PreparedStep> {
        return std::make_unique<Step>(log, i, false);
    };
    BatchPlan plan;
    plan.Workers = 4;
    plan.Ahead = 12;
    RunBatch(12, calls, plan);
    std::sort(log.Released.begin(), log.Released.end());
    EXPECT_EQ(log.Released, Upto(12));
    EXPECT_FALSE(log.ReleasedBadly) << "released before its commit, or by the committer";
    EXPECT_GE(log.MostReleasing, 2) << "the releases waited for each other";
}

// The first failure in item order ends the run: what comes before it is committed,
// nothing after it is, and what was prepared after it is thrown away.
TEST(RunBatch, TheFirstFailureInOrderEndsTheRun) {
    const struct {
        const char* name;
        Faults faults;
        std::size_t committed; // items committed before the failure
        const char* raised;
    } cases[] = {
        {"first prepare", {0}, 0, "prepare 0"},
        {"a middle prepare", {7}, 7, "prepare 7"},
        {"the last prepare", {19}, 19, "prepare 19"},
        {"a commit", {kNoItem, 5}, 5, "commit 5"},
        {"a later prepare failing first", {9, kNoItem, 11}, 9, "prepare 9"},
    };
    for (const auto& c : cases) {
        Log log;
        BatchPlan plan;
        plan.Workers = 4;
        try {
            RunBatch(20, Calls(log, c.faults), plan);
            ADD_FAILURE() << c.name << ": no failure raised";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.raised) << c.name;
        }
        EXPECT_EQ(log.Commits, Upto(c.committed)) << c.name;
        EXPECT_EQ(log.Finished, Upto(c.committed)) << c.name;
        // What was committed before the failure is flushed before it is told of.
        EXPECT_EQ(log.Flushed, Upto(c.committed)) << c.name;
        EXPECT_FALSE(log.ToldBeforeFlushed) << c.name;
        for (std::size_t dropped : log.Dropped)
            EXPECT_GE(dropped, c.committed) << c.name;
        EXPECT_EQ(log.Open, 0) << c.name << ": prepared work left alive";
        std::sort(log.Released.begin(), log.Released.end());
        EXPECT_EQ(log.Released, Upto(c.committed)) << c.name << ": released, or not, wrongly";
        EXPECT_FALSE(log.ReleasedBadly) << c.name;
        // Nothing is started past a failure once it is known, only what was under way.
        for (std::size_t started : log.Started)
            EXPECT_LT(started, c.committed + 1 + 2 * plan.Workers) << c.name;
    }
}

TEST(RunBatch, AHeavyItemIsPreparedAloneAndAnItemWaitsForTheOneItFollows) {
    Log log;
    BatchCalls calls = Calls(log);
    std::atomic<int> preparing{0};
    std::atomic<bool> heavyShared{false};
    std::atomic<bool> followedTooSoon{false};
    const auto prepare = calls.Prepare;
    calls.Weight = [](std::size_t i) { return i == 6 ? 100u : 10u; };
    calls.After = [](std::size_t i) { return i == 9 ? std::size_t{2} : kNoItem; };
    calls.Prepare = [&](std::size_t i) {
        const int others = preparing++;
        if (i == 9) {
            const std::lock_guard lock(log.Mutex);
            followedTooSoon =
                std::find(log.Commits.begin(), log.Commits.end(), 2) == log.Commits.end();
        }
        auto step = prepare(i);
        heavyShared = heavyShared || (i == 6 && (others != 0 || preparing != 1));
        --preparing;
        return step;
    };
    BatchPlan plan;
    plan.Workers = 4;
    plan.Budget = 50;
    RunBatch(12, calls, plan);
    EXPECT_EQ(log.Commits, Upto(12));
    EXPECT_FALSE(heavyShared);
    EXPECT_FALSE(followedTooSoon);
}

// A stop ends the run between two commits: the items before it are committed, flushed
// and told, the rest are not committed, and what was prepared of them is thrown away.
TEST(RunBatch, AStopEndsTheRunBetweenTwoCommits) {
    enum class At { Before, Prepare, GiveUp, Failing, AfterTheLast };
    const struct {
        const char* name;
        At at;
        std::size_t item; // where the stop is asked for
        std::size_t committed;
    } cases[] = {
        {"before the run", At::Before, 0, 0},
        {"while an item is prepared", At::Prepare, 7, 7},
        {"the first item", At::Prepare, 0, 0},
        {"an item giving up on it", At::GiveUp, 4, 4},
        {"an item that fails", At::Failing, 9, 9},
        {"told of the last item", At::AfterTheLast, 19, 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Log log;
        std::stop_source stop;
        BatchCalls calls = Calls(log);
        const auto prepare = calls.Prepare;
        // The stop is asked for once every item before it is told of, so that what was
        // committed is known whatever the timing.
        calls.Prepare = [&](std::size_t i) -> std::unique_ptr<PreparedStep> {
            if (c.at == At::Before || c.at == At::AfterTheLast || i != c.item)
                return prepare(i);
            {
                std::unique_lock lock(log.Mutex);
                log.Told.wait(lock, [&] { return log.Finished.size() >= i; });
            }
            stop.request_stop();
            if (c.at == At::GiveUp)
                return nullptr;
            if (c.at == At::Failing)
                throw std::runtime_error("prepare " + std::to_string(i));
            return prepare(i);
        };
        const auto told = calls.Committed;
        calls.Committed = [&](std::size_t i) {
            told(i);
            if (c.at == At::AfterTheLast && i == c.item)
                stop.request_stop();
        };
        if (c.at == At::Before)
            stop.request_stop();
        BatchPlan plan;
        plan.Workers = 4;
        plan.Stop = stop.get_token();
        std::size_t committed = 0;
        EXPECT_NO_THROW(committed = RunBatch(20, calls, plan));
        EXPECT_EQ(committed, c.committed);
        EXPECT_EQ(log.Commits, Upto(c.committed));
        EXPECT_EQ(log.Flushed, Upto(c.committed));
        EXPECT_EQ(log.Finished, Upto(c.committed));
        for (std::size_t dropped : log.Dropped)
            EXPECT_GE(dropped, c.committed);
        EXPECT_EQ(log.Open, 0) << "prepared work left alive";
        std::sort(log.Released.begin(), log.Released.end());
        EXPECT_EQ(log.Released, Upto(c.committed));
        // Nothing is started once the stop is known, only what was under way.
        for (std::size_t started : log.Started)
            EXPECT_LT(started, c.committed + 1 + 2 * plan.Workers);
        if (c.at == At::Before) {
            EXPECT_TRUE(log.Started.empty());
        }
    }
}

TEST(RunBatch, NoItemsNoCalls) {
    BatchCalls calls;
    calls.Prepare = [](std::size_t) -> std::unique_ptr<PreparedStep> {
        throw std::logic_error("called");
    };
    EXPECT_NO_THROW(RunBatch(0, calls));
}

} // namespace
} // namespace rindel
