/*
 * Turns a thread limit into a number of pool helpers: on 8 cores, 16 threads become 7.
 */
#include "core/ParallelFor.h"

#include "core/WorkerPool.h"

#include <algorithm>

namespace rindel {

void ParallelFor(std::size_t count, std::size_t threads,
                 const std::function<void(std::size_t)>& work) {
    threads = std::min(threads, CoreCount());
    WorkerPool::Shared().Run(count, threads > 1 ? threads - 1 : 0, work);
}

} // namespace rindel
