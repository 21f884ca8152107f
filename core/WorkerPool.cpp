#include "core/WorkerPool.h"

#include "core/ThreadLimit.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <new>
#include <system_error>

namespace rindel {

struct WorkerPool::Job {
    Job(std::size_t count, const std::function<void(std::size_t)>& work, std::size_t helpersWanted)
        : count(count), work(&work), helpersWanted(helpersWanted) {}

    std::size_t count;
    const std::function<void(std::size_t)>* work;
    std::size_t helpersWanted;
    std::size_t helpers = 0; // under m_lock
    // The next item to hand out. It can pass count, as each thread that finds nothing left has
    // still added one.
    std::atomic<std::size_t> next{0};
    std::mutex failureLock;
    std::exception_ptr failure;

    bool HasItems() const { return next.load(std::memory_order_relaxed) < count; }
};

WorkerPool& WorkerPool::Shared() {
    // Never destroyed: a thread still filling while the program exits (a window's
    // background execution) must not find the pool gone. Its workers end with the process.
    // ParallelFor keeps each call to the thread limit of the moment; the pool is as
    // large as the limit may usefully be.
    static WorkerPool* const pool = new WorkerPool(std::max(CoreCount(), AvailableCores()) - 1);
    return *pool;
}

WorkerPool::WorkerPool(std::size_t maxWorkers) : m_maxWorkers(maxWorkers) {}

WorkerPool::~WorkerPool() {
    // All workers are asked to stop before clear() joins the first, so they wind down side by
    // side.
    for (std::jthread& worker : m_workers)
        worker.request_stop();
    m_wake.notify_all();
    m_workers.clear();
}

std::size_t WorkerPool::Started() const {
    const std::lock_guard lock(m_lock);
    return m_workers.size();
}

void WorkerPool::RunItems(Job& job) {
    // fetch_add gives each number to one thread. Relaxed order is enough here, because a helper's
    // results reach the caller through m_lock when it leaves the job.
    for (std::size_t item; (item = job.next.fetch_add(1, std::memory_order_relaxed)) < job.count;) {
        try {
            (*job.work)(item);
        } catch (...) {
            const std::lock_guard lock(job.failureLock);
            if (!job.failure)
                job.failure = std::current_exception();
            // Moving the counter to the end stops further items from being drawn; those already
            // running finish.
            job.next.store(job.count, std::memory_order_relaxed);
        }
    }
}

// Under m_lock.
void WorkerPool::Grow(std::size_t wanted) {
    wanted = std::min(wanted, m_maxWorkers);
    while (m_workers.size() < wanted && !m_cannotGrow) {
        try {
            m_workers.emplace_back([this](std::stop_token stop) { Serve(stop); });
        } catch (const std::system_error&) {
            // A process that may not start threads (a cap, no memory) works on fewer.
            m_cannotGrow = true;
        } catch (const std::bad_alloc&) {
            // The flag stays set, so later calls make do with the workers there are instead of
            // trying again.
            m_cannotGrow = true;
        }
    }
}

void WorkerPool::Serve(std::stop_token stop) {
    std::unique_lock lock(m_lock);
    for (;;) {
        Job* job = nullptr;
        // The predicate runs under m_lock and leaves its find in job. A used-up job may still be
        // listed until its Run removes it, hence the HasItems test.
        m_wake.wait(lock, stop, [&] {
            for (Job* candidate : m_jobs)
                if (candidate->helpers < candidate->helpersWanted && candidate->HasItems()) {
                    job = candidate;
                    return true;
                }
            return false;
        });
        if (!job)
            return; // stop asked
        // Counted before the lock is released, so that Run cannot see zero helpers while this
        // worker is about to use the job.
        ++job->helpers;
        lock.unlock();
        RunItems(*job);
        lock.lock();
        --job->helpers;
        m_left.notify_all();
    }
}

void WorkerPool::Run(std::size_t count, std::size_t helpers,
                     const std::function<void(std::size_t)>& work) {
    // The caller takes items too, so 5 items with 8 helpers offered want only 4; a single item
    // wants none and touches no lock.
    Job job(count, work, std::min(helpers, count > 0 ? count - 1 : 0));
    if (job.helpersWanted > 0) {
        const std::lock_guard lock(m_lock);
        Grow(job.helpersWanted);
        if (m_workers.empty())
            job.helpersWanted = 0;
        else
            m_jobs.push_back(&job);
    }
    if (job.helpersWanted > 0)
        m_wake.notify_all();
    RunItems(job);
    if (job.helpersWanted > 0) {
        // No helper joins once the job is off the list; those inside finish their item.
        std::unique_lock lock(m_lock);
        m_jobs.erase(std::find(m_jobs.begin(), m_jobs.end(), &job));
        m_left.wait(lock, [&] { return job.helpers == 0; });
    }
    // No helper is inside any more, so failure can be read without failureLock.
    if (job.failure)
        std::rethrow_exception(job.failure);
}

} // namespace rindel
