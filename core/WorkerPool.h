#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace rindel {

// The few threads the core shares out among the calls that split their work: started
// when first asked for, never more than CoreCount() - 1 at a call, never one per call.
class WorkerPool {
public:
    // The process's one pool.
    static WorkerPool& Shared();

    // At most maxWorkers threads besides the callers'.
    explicit WorkerPool(std::size_t maxWorkers);
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;
    ~WorkerPool();

    // Runs work(0) to work(count - 1), each once, on the calling thread and up to
    // helpers workers, and returns when all are done. The first exception is
    // rethrown; items not yet started then are skipped. The calling thread takes
    // items of this call only, so that a call made from inside an item (or from
    // several threads at once) always finishes, with or without workers.
    void Run(std::size_t count, std::size_t helpers, const std::function<void(std::size_t)>& work);

    // The workers started so far.
    std::size_t Started() const;

private:
    struct Job;

    void Grow(std::size_t wanted);
    void Serve(std::stop_token stop);
    static void RunItems(Job& job);

    mutable std::mutex m_lock;
    std::condition_variable_any m_wake;
    std::condition_variable m_left; // a helper has left a job
    std::vector<Job*> m_jobs;       // jobs with items left, oldest first
    std::vector<std::jthread> m_workers;
    std::size_t m_maxWorkers;
    bool m_cannotGrow = false; // the system refused a thread once
};

} // namespace rindel
