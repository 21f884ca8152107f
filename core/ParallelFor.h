#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>

namespace rindel {

// The processors this process may use, at least 1: those its affinity allows, and no
// more than its cgroup's CPU quota (cpu.max of its cgroup and of each above it).
std::size_t AvailableCores();

// The quota cpu.max's text gives, in whole processors rounded up; none for "max" or a
// text that is not a quota.
std::optional<std::size_t> QuotaCores(std::string_view cpuMax);

// The threads the core may run at once, at least 1: what SetThreadLimit last gave, else
// a positive RINDEL_NUM_THREADS, else AvailableCores(). Every call that splits its work
// and every batch's default number of files at once keeps to it.
std::size_t CoreCount();
// 0 goes back to the default.
void SetThreadLimit(std::size_t threads);

// Runs work(0) to work(count - 1), each once, on up to threads threads (the calling
// one among them, the others from the core's WorkerPool), and never on more than
// CoreCount(); returns when all are done. The first exception thrown is rethrown;
// items not yet started then are skipped. Safe from several threads at once and from
// inside an item.
void ParallelFor(std::size_t count, std::size_t threads,
                 const std::function<void(std::size_t)>& work);

} // namespace rindel
