#include "runners/BatchRun.h"

#include "core/ParallelFor.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace rindel {

namespace {

struct Slot {
    std::shared_ptr<PreparedStep> Step;
    std::exception_ptr Failure;
    bool Done = false;
};

class Run {
public:
    Run(std::size_t count, const BatchCalls& calls, const BatchPlan& plan)
        : m_calls(calls), m_slots(count), m_limit(count) {
        m_workers = plan.Workers != 0 ? plan.Workers : std::max<std::size_t>(2, CoreCount());
        m_workers = std::min(m_workers, std::max<std::size_t>(1, count));
        m_ahead = plan.Ahead != 0 ? plan.Ahead : 2 * m_workers;
        m_budget = plan.Budget;
        m_stop = plan.Stop;
    }

    std::size_t Go() {
        // Wakes the waits below, which look at the stop themselves.
        const std::stop_callback wake(m_stop, [this] {
            const std::lock_guard lock(m_mutex);
            m_changed.notify_all();
        });
        std::vector<std::thread> workers;
        // Joined on every path before the slots, and what they hold, go.
        struct Joiner {
            Run& run;
            std::vector<std::thread>& threads;
            ~Joiner() {
                run.Stop();
                for (std::thread& thread : threads)
                    thread.join();
            }
        } joiner{*this, workers};
        for (std::size_t w = 0; w < m_workers; ++w)
            workers.emplace_back([this] { Work(); });
        for (std::size_t i = 0; i < m_slots.size() && !m_stop.stop_requested();)
            i = CommitGroup(i);
        const std::lock_guard lock(m_mutex);
        return m_committed;
    }

private:
    void Stop() {
        const std::lock_guard lock(m_mutex);
        m_limit = 0;
        m_stopped = true;
        m_changed.notify_all();
    }

    // The next item may start: there is room ahead of the commits and in the budget,
    // and the item it must follow is committed.
    bool MayStart(std::size_t i, std::uint64_t weight) const {
        if (m_stop.stop_requested() || i - m_committed >= m_ahead)
            return false;
        if (m_busyWeight != 0 && weight > m_budget - std::min(m_budget, m_busyWeight))
            return false;
        const std::size_t after = m_calls.After ? m_calls.After(i) : kNoItem;
        return after == kNoItem || after < m_committed;
    }

    // Asked once an item, under the lock.
    std::uint64_t WeightOfNext() {
        if (m_weighed != m_next) {
            m_weight = m_calls.Weight ? m_calls.Weight(m_next) : 0;
            m_weighed = m_next;
        }
        return m_weight;
    }

    void Work() {
        std::unique_lock lock(m_mutex);
        for (;;) {
            // Kept until the commits end, so that the last ones are released here too.
            m_changed.wait(lock, [&] {
                return !m_committedSteps.empty() || m_stopped ||
                       (m_next < m_limit && MayStart(m_next, WeightOfNext()));
            });
            // Committed items are released first, one a worker at a time, the run's end
            // included.
            if (!m_committedSteps.empty()) {
                std::shared_ptr<PreparedStep> committed = std::move(m_committedSteps.front());
                m_committedSteps.pop_front();
                lock.unlock();
                committed->Release();
                committed.reset();
                lock.lock();
                continue;
            }
            if (m_stopped)
                return;
            const std::uint64_t weight = WeightOfNext();
            const std::size_t i = m_next++;
            m_busyWeight += weight;
            lock.unlock();
            Slot done;
            try {
                done.Step = m_calls.Prepare(i);
            } catch (...) {
                done.Failure = std::current_exception();
            }
            lock.lock();
            m_busyWeight -= weight;
            // Nothing after a failure is worth preparing.
            if (done.Failure)
                m_limit = std::min(m_limit, i + 1);
            done.Done = true;
            m_slots[i] = std::move(done);
            m_changed.notify_all();
        }
    }

    // Commits item first and the items after it that are prepared already, flushes them
    // together, then tells of each; returns the next item. What a commit raises, or the
    // failure of the item where the commits stopped, is raised once the items committed
    // before it are flushed and told. A stop is looked at before each commit, so that
    // the commit under way, and only that, is finished.
    std::size_t CommitGroup(std::size_t first) {
        std::vector<std::shared_ptr<PreparedStep>> group;
        std::exception_ptr failure;
        std::size_t end = first;
        for (; end < m_slots.size(); ++end) {
            std::shared_ptr<PreparedStep> step;
            {
                std::unique_lock lock(m_mutex);
                if (end == first)
                    m_changed.wait(lock,
                                   [&] { return m_slots[end].Done || m_stop.stop_requested(); });
                else if (!m_slots[end].Done)
                    break;
                // Read under the lock after Done: a Prepare that gave up on the stop is
                // seen as stopped here, never committed as an empty step.
                if (m_stop.stop_requested())
                    break;
                if (m_slots[end].Failure) {
                    failure = m_slots[end].Failure;
                    break;
                }
                step = std::move(m_slots[end].Step);
            }
            try {
                if (step)
                    step->Commit();
            } catch (...) {
                failure = std::current_exception();
                break;
            }
            {
                const std::lock_guard lock(m_mutex);
                m_committed = end + 1;
                if (step)
                    m_committedSteps.push_back(step);
            }
            group.push_back(std::move(step));
            m_changed.notify_all();
        }
        for (const auto& step : group)
            if (step)
                step->Flush();
        if (m_calls.Committed)
            for (std::size_t i = first; i < first + group.size(); ++i)
                m_calls.Committed(i);
        if (failure)
            std::rethrow_exception(failure);
        return end;
    }

    const BatchCalls& m_calls;
    std::vector<Slot> m_slots;
    std::deque<std::shared_ptr<PreparedStep>> m_committedSteps; // to be released
    std::size_t m_workers = 1;
    std::size_t m_ahead = 1;
    std::uint64_t m_budget = 0;
    std::stop_token m_stop;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::size_t m_next = 0;      // the next item to prepare
    std::size_t m_limit;         // no item from here on is prepared
    bool m_stopped = false;      // the commits are over
    std::size_t m_committed = 0; // items committed, all before m_next
    std::uint64_t m_busyWeight = 0;
    std::size_t m_weighed = kNoItem;
    std::uint64_t m_weight = 0;
};

} // namespace

std::size_t RunBatch(std::size_t count, const BatchCalls& calls, const BatchPlan& plan) {
    if (count == 0)
        return 0;
    return Run(count, calls, plan).Go();
}

} // namespace rindel
