#include "cli/MemoryBudget.h"

#include "core/Error.h"
#include "core/Messages.h"

#include <unistd.h>

namespace rindel::cli {

std::uint64_t MemoryBudget::Default() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || pageSize <= 0)
        return UINT64_MAX; // unknown: no limit of ours, the system's own still holds
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize) / 2;
}

bool MemoryBudget::TryTake(std::uint64_t bytes) {
    std::uint64_t used = m_used.load();
    do {
        if (m_total - used < bytes)
            return false;
    } while (!m_used.compare_exchange_weak(used, used + bytes));
    return true;
}

MemoryBudget::Hold MemoryBudget::Take(std::uint64_t bytes) {
    if (bytes > m_total)
        throw Error(Msg::OutOfResources());
    if (!TryTake(bytes)) {
        std::unique_lock lock(m_mutex);
        // Counted before the room is looked at again: a release that the look misses
        // then sees the waiter, and notifies it once it sleeps.
        ++m_waiting;
        m_freed.wait(lock, [&] { return TryTake(bytes); });
        --m_waiting;
    }
    return Hold(*this, bytes);
}

void MemoryBudget::Release(std::uint64_t bytes) {
    m_used -= bytes;
    if (m_waiting > 0) {
        // Taken and left at once, so that a waiter between its look and its sleep is
        // asleep before it is notified.
        { std::lock_guard lock(m_mutex); }
        m_freed.notify_all();
    }
}

} // namespace rindel::cli
