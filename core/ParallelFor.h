#pragma once

#include "core/ThreadLimit.h"

#include <cstddef>
#include <functional>

namespace rindel {

// Runs work(0) to work(count - 1), each once, on up to threads threads (the calling
// one among them, the others from the core's WorkerPool), and never on more than
// CoreCount(); returns when all are done. The first exception thrown is rethrown;
// items not yet started then are skipped. Safe from several threads at once and from
// inside an item.
void ParallelFor(std::size_t count, std::size_t threads,
                 const std::function<void(std::size_t)>& work);

} // namespace rindel
