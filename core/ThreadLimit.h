#pragma once

#include <cstddef>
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

} // namespace rindel
