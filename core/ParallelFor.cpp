#include "core/ParallelFor.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace rindel {

std::size_t CoreCount() {
    return std::max(1u, std::thread::hardware_concurrency());
}

void ParallelFor(std::size_t count, std::size_t threads,
                 const std::function<void(std::size_t)>& work) {
    std::atomic<std::size_t> next{0};
    std::exception_ptr failure;
    std::mutex failureLock;
    const auto run = [&] {
        for (std::size_t item; (item = next.fetch_add(1)) < count;) {
            try {
                work(item);
            } catch (...) {
                const std::lock_guard lock(failureLock);
                if (!failure)
                    failure = std::current_exception();
                next = count;
            }
        }
    };
    {
        std::vector<std::jthread> pool;
        try {
            for (std::size_t i = 1; i < std::min(threads, count); ++i)
                pool.emplace_back(run);
        } catch (const std::system_error&) {
            // Fewer threads than asked for (a memory limit, a process cap) still finish.
        }
        run();
    }
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace rindel
