#include "files/TemporaryFiles.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstddef>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace rindel {

namespace {

constexpr int kHandledSignals[] = {SIGINT, SIGTERM, SIGHUP};

// A batch writes one file per thread, at most two names each; untouched slots cost
// no memory.
constexpr int kSlots = 256;

enum SlotState : int { kFree, kFilling, kLive };

struct Slot {
    std::atomic<int> state{kFree};
    // Odd while the path changes, so that a handler reading it meanwhile notices.
    std::atomic<unsigned> version{0};
    int folder = AT_FDCWD;
    char path[PATH_MAX];
};

Slot g_slots[kSlots];

// Writers that make signals wait (low bits), the signal waiting for them, and
// whether the program is already ending by a signal.
constexpr unsigned kWriterMask = 0xFFFF;
constexpr unsigned kSignalShift = 16;
constexpr unsigned kSignalMask = 0xFF << kSignalShift;
constexpr unsigned kEnding = 1u << 24;
std::atomic<unsigned> g_state{0};

static_assert(std::atomic<unsigned>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "the signal handler may only use lock-free atomics");

void RemoveLiveFiles() {
    char path[PATH_MAX];
    for (Slot& slot : g_slots) {
        const unsigned before = slot.version.load(std::memory_order_acquire);
        if ((before & 1) != 0 || slot.state.load(std::memory_order_acquire) != kLive)
            continue;
        const int folder = slot.folder;
        std::size_t i = 0;
        for (; i + 1 < sizeof path && slot.path[i] != '\0'; ++i)
            path[i] = slot.path[i];
        path[i] = '\0';
        std::atomic_thread_fence(std::memory_order_acquire);
        if (slot.version.load(std::memory_order_relaxed) == before)
            ::unlinkat(folder, path, 0);
    }
}

// Ends the program by the signal as if no handler had been installed.
void EndBySignal(int signal) {
    RemoveLiveFiles();
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
    ::raise(signal);
    // Inside the handler the signal stays blocked until it returns, and then ends the
    // program; elsewhere it must not be blocked.
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
}

void OnSignal(int signal) {
    const int savedErrno = errno;
    unsigned state = g_state.load();
    for (;;) {
        const bool wait = (state & kWriterMask) != 0 && (state & (kSignalMask | kEnding)) == 0;
        const unsigned next =
            wait ? state | (static_cast<unsigned>(signal) << kSignalShift) : state | kEnding;
        if (g_state.compare_exchange_weak(state, next)) {
            if (wait) {
                errno = savedErrno;
                return;
            }
            break;
        }
    }
    EndBySignal(signal);
    errno = savedErrno;
}

} // namespace

void RemoveTemporaryFilesOnSignals() {
    struct sigaction action {};
    action.sa_handler = OnSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (const int signal : kHandledSignals)
        sigaddset(&action.sa_mask, signal);
    for (const int signal : kHandledSignals) {
        struct sigaction old {};
        if (::sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN)
            continue; // started under nohup, for one
        ::sigaction(signal, &action, nullptr);
    }
}

void FailWritesPastSizeLimit() {
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGXFSZ, &action, nullptr);
}

RemovedOnSignal::RemovedOnSignal(const std::string& path) : RemovedOnSignal(AT_FDCWD, path) {}

RemovedOnSignal::RemovedOnSignal(int folder, const std::string& path) {
    if (path.size() >= PATH_MAX)
        return;
    for (int i = 0; i < kSlots; ++i) {
        Slot& slot = g_slots[i];
        int expected = kFree;
        if (!slot.state.compare_exchange_strong(expected, kFilling))
            continue;
        slot.version.fetch_add(1, std::memory_order_acq_rel);
        std::atomic_thread_fence(std::memory_order_release);
        slot.folder = folder;
        path.copy(slot.path, path.size());
        slot.path[path.size()] = '\0';
        slot.version.fetch_add(1, std::memory_order_release);
        slot.state.store(kLive, std::memory_order_release);
        m_slot = i;
        return;
    }
}

void RemovedOnSignal::Release() {
    if (m_slot < 0)
        return;
    Slot& slot = g_slots[m_slot];
    // The version moves too, so that a handler that saw the slot live before does not
    // remove a file that is to be kept.
    slot.version.fetch_add(1, std::memory_order_acq_rel);
    slot.state.store(kFree, std::memory_order_release);
    slot.version.fetch_add(1, std::memory_order_release);
    m_slot = -1;
}

SignalsWait::SignalsWait() {
    unsigned state = g_state.load();
    while ((state & (kSignalMask | kEnding)) == 0)
        if (g_state.compare_exchange_weak(state, state + 1))
            return;
    for (;;)
        ::pause();
}

SignalsWait::~SignalsWait() {
    const unsigned before = g_state.fetch_sub(1);
    const unsigned signal = (before & kSignalMask) >> kSignalShift;
    if ((before & kWriterMask) == 1 && signal != 0 && (g_state.fetch_or(kEnding) & kEnding) == 0)
        EndBySignal(static_cast<int>(signal));
}

} // namespace rindel
