#pragma once

#include <string>

namespace rindel {

// Installs handlers for SIGINT, SIGTERM and SIGHUP that remove the temporary files
// being written and then end the program by the same signal, as it would have ended
// without them. A signal that was ignored stays ignored. Call once at start-up,
// before any thread starts.
void RemoveTemporaryFilesOnSignals();

// A write past the file size limit (ulimit -f) then fails, and is told as on a full
// disk, instead of ending the program by SIGXFSZ. Call once at start-up.
void FailWritesPastSizeLimit();

// While it lives, a signal handled above removes the file at path, or the one named
// name in the folder open as folder, which must stay open meanwhile: a folder renamed
// or replaced since does not send the removal elsewhere. The name is kept in a fixed
// slot, as the handler may not allocate; one longer than a slot, or one beyond the
// last free slot, is simply not removed on a signal.
class RemovedOnSignal {
public:
    explicit RemovedOnSignal(const std::string& path);
    RemovedOnSignal(int folder, const std::string& name);
    ~RemovedOnSignal() { Release(); }
    RemovedOnSignal(const RemovedOnSignal&) = delete;
    RemovedOnSignal& operator=(const RemovedOnSignal&) = delete;

    // From now on a signal leaves the file where it is.
    void Release();

private:
    int m_slot = -1;
};

// While one lives, a handled signal waits for the last to end, so that a file being
// rewritten in place is finished first; a second signal meanwhile does not wait.
// Where a signal is already waiting, the constructor does not return: the program
// ends as soon as the writers already running are done.
class SignalsWait {
public:
    SignalsWait();
    ~SignalsWait();
    SignalsWait(const SignalsWait&) = delete;
    SignalsWait& operator=(const SignalsWait&) = delete;
};

} // namespace rindel
