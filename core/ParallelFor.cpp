#include "core/ParallelFor.h"

#include "core/WorkerPool.h"

#include <algorithm>
#include <thread>

#include <sched.h>

namespace rindel {

std::size_t CoreCount() {
    // The processors this process may run on, which a container or taskset may limit
    // below the machine's.
    static const std::size_t count = [] {
        cpu_set_t set;
        if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
            return static_cast<std::size_t>(CPU_COUNT(&set));
        return std::max<std::size_t>(1, std::thread::hardware_concurrency());
    }();
    return count;
}

void ParallelFor(std::size_t count, std::size_t threads,
                 const std::function<void(std::size_t)>& work) {
    WorkerPool::Shared().Run(count, threads > 1 ? threads - 1 : 0, work);
}

} // namespace rindel
