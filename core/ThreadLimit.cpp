/*
 * Works out a thread count from the limits the system sets and the overrides given to the program.
 * The detected count and the environment's value are each read once and kept, while the explicit
 * limit is looked at on every call and so can change later. A source that cannot be read or parsed
 * drops out in favour of the next.
 */
#include "core/ThreadLimit.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include <sched.h>

namespace rindel {

namespace {

// The cgroup v2 path of this process ("0::/a/b"), empty when there is none.
std::string OwnCgroup() {
    std::ifstream in("/proc/self/cgroup");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("0::", 0) == 0)
            return line.substr(3);
    return {};
}

// The smallest quota of the process's cgroup and those above it; none when no level
// sets one.
std::optional<std::size_t> CgroupQuota() {
    std::string path = OwnCgroup();
    if (path.empty() || path[0] != '/')
        return std::nullopt;
    std::optional<std::size_t> least;
    for (;;) {
        // From "/a/b" the files read are those of /a/b, /a and the root. A level whose file is
        // missing or says "max" is passed over.
        std::ifstream in("/sys/fs/cgroup" + (path == "/" ? std::string() : path) + "/cpu.max");
        std::string text;
        if (in && std::getline(in, text))
            if (const auto cores = QuotaCores(text); cores && (!least || *cores < *least))
                least = cores;
        if (path == "/")
            return least;
        const std::size_t slash = path.rfind('/');
        path = slash == 0 ? "/" : path.substr(0, slash);
    }
}

// The whole text must be a number: "8" gives 8, while "8x", " 8", "-1", an empty text or one too
// large for size_t gives 0, the same as unset.
std::size_t PositiveOrZero(const char* text) {
    if (!text)
        return 0;
    std::size_t value = 0;
    const char* end = text + std::char_traits<char>::length(text);
    const auto [stop, error] = std::from_chars(text, end, value);
    return error == std::errc{} && stop == end ? value : 0;
}

std::atomic<std::size_t> g_threadLimit{0}; // 0: not set

} // namespace

std::optional<std::size_t> QuotaCores(std::string_view cpuMax) {
    const std::size_t space = cpuMax.find(' ');
    if (space == std::string_view::npos)
        return std::nullopt;
    const std::string_view quotaText = cpuMax.substr(0, space);
    std::string_view periodText = cpuMax.substr(space + 1);
    while (!periodText.empty() && (periodText.back() == '\n' || periodText.back() == ' '))
        periodText.remove_suffix(1);
    std::uint64_t quota = 0, period = 0;
    const auto read = [](std::string_view text, std::uint64_t& value) {
        const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        return error == std::errc{} && stop == text.data() + text.size();
    };
    // "max 100000" ends here, as from_chars finds no digit in "max". "150000 100000" goes on to
    // (150000 + 99999) / 100000 = 2.
    if (!read(quotaText, quota) || !read(periodText, period) || quota == 0 || period == 0)
        return std::nullopt;
    return static_cast<std::size_t>(std::max<std::uint64_t>(1, (quota + period - 1) / period));
}

std::size_t AvailableCores() {
    // A container or taskset may limit the processors below the machine's, and a
    // cgroup's quota the time on them.
    static const std::size_t count = [] {
        // hardware_concurrency may return 0 when it cannot tell. An affinity mask that can be read
        // replaces its value; a quota can only lower the result.
        std::size_t cores = std::max<std::size_t>(1, std::thread::hardware_concurrency());
        cpu_set_t set;
        if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
            cores = static_cast<std::size_t>(CPU_COUNT(&set));
        if (const auto quota = CgroupQuota())
            cores = std::min(cores, *quota);
        return cores;
    }();
    return count;
}

std::size_t CoreCount() {
    // Relaxed order is enough, as the number stands alone and no other data is published with it.
    if (const std::size_t set = g_threadLimit.load(std::memory_order_relaxed))
        return set;
    static const std::size_t fromEnvironment = PositiveOrZero(std::getenv("RINDEL_NUM_THREADS"));
    return fromEnvironment > 0 ? fromEnvironment : AvailableCores();
}

void SetThreadLimit(std::size_t threads) {
    g_threadLimit = threads;
}

} // namespace rindel
