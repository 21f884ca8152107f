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

MemoryBudget::Hold MemoryBudget::Take(std::uint64_t bytes) {
    if (bytes > m_total)
        throw Error(Msg::OutOfResources());
    std::unique_lock lock(m_mutex);
    m_freed.wait(lock, [&] { return m_total - m_used >= bytes; });
    m_used += bytes;
    return Hold(*this, bytes);
}

void MemoryBudget::Release(std::uint64_t bytes) {
    {
        std::lock_guard lock(m_mutex);
        m_used -= bytes;
    }
    m_freed.notify_all();
}

} // namespace rindel::cli
