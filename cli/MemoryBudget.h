#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace rindel::cli {

// The memory the workers may take at once. A worker asks once per file for all that
// file will take and holds nothing while it waits, so no worker ever waits on one
// that is itself waiting.
class MemoryBudget {
public:
    explicit MemoryBudget(std::uint64_t bytes) : m_total(bytes) {}

    // Half the physical memory: room for the rest of the system beside a batch.
    static std::uint64_t Default();

    class Hold {
    public:
        Hold(MemoryBudget& budget, std::uint64_t bytes) : m_budget(&budget), m_bytes(bytes) {}
        ~Hold() { m_budget->Release(m_bytes); }
        std::uint64_t Bytes() const { return m_bytes; }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        MemoryBudget* m_budget;
        std::uint64_t m_bytes;
    };

    std::uint64_t Total() const { return m_total; }

    // Waits until bytes are free and takes them for the life of the hold. More than the
    // whole budget fails at once with the out-of-resources message.
    [[nodiscard]] Hold Take(std::uint64_t bytes);

private:
    bool TryTake(std::uint64_t bytes);
    void Release(std::uint64_t bytes);

    // Taking and giving back are a counter alone while room is left, so that workers on
    // many small files never meet on a lock; the lock is only for those that wait.
    std::atomic<std::uint64_t> m_used{0};
    std::atomic<int> m_waiting{0};
    std::mutex m_mutex;
    std::condition_variable m_freed;
    const std::uint64_t m_total;
};

} // namespace rindel::cli
