#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <sys/types.h>

namespace rindel::test {

// A forked copy of the test, running body and ending with its result; what body
// throws ends it with 99. Nothing of the test's own state is cleaned up in it.
pid_t StartChild(const std::function<int()>& body);

// How a child ended, as waitpid tells it; waits for its end.
int WaitForChild(pid_t child);

// "exit 3", "signal 15": readable in a failed expectation.
std::string HowItEnded(int status);

// Runs body in a child; at the first of the inotify events on path (IN_ACCESS: once
// it has read from the file), stops it, runs meanwhile with its pid and lets it go on.
// Gives how it ended, and whether meanwhile ran while it was stopped (false when the
// child ended first).
struct StoppedRun {
    bool stopped = false;
    int status = 0;
};
StoppedRun StopAtFirst(const std::string& path, std::uint32_t events,
                       const std::function<int()>& body,
                       const std::function<void(pid_t child)>& meanwhile);

} // namespace rindel::test
