/*
 * Forks children that run a test's function, and reports how they ended. StopAtFirst builds on
 * StartChild and WaitForChild, using inotify to learn when to stop the child.
 */
#include "support/Child.h"

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <stdexcept>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

namespace rindel::test {

pid_t StartChild(const std::function<int()>& body) {
    const pid_t child = ::fork();
    if (child < 0)
        throw std::runtime_error("fork failed");
    if (child > 0)
        return child;
    // Stays 99 if body throws; no exception may unwind into the test's own frames in the copy.
    int result = 99;
    try {
        result = body();
    } catch (...) {
    }
    ::_exit(result);
}

int WaitForChild(pid_t child) {
    int status = 0;
    // A signal can interrupt the wait; only other errors are failures.
    while (::waitpid(child, &status, 0) < 0)
        if (errno != EINTR)
            throw std::runtime_error("waitpid failed");
    return status;
}

StoppedRun StopAtFirst(const std::string& path, std::uint32_t events,
                       const std::function<int()>& body,
                       const std::function<void(pid_t child)>& meanwhile) {
    // The watch must exist before the fork, or the child's first event could be missed.
    const int watch = ::inotify_init1(IN_CLOEXEC);
    if (watch < 0 || ::inotify_add_watch(watch, path.c_str(), events) < 0)
        throw std::runtime_error("inotify failed");
    const pid_t child = StartChild(body);
    StoppedRun run;
    pollfd ready{watch, POLLIN, 0};
    if (::poll(&ready, 1, 60'000) == 1) {
        ::kill(child, SIGSTOP);
        int status = 0;
        // WUNTRACED also reports a stop, so meanwhile starts only once the child has really
        // halted.
        if (::waitpid(child, &status, WUNTRACED) == child && WIFSTOPPED(status)) {
            run.stopped = true;
            meanwhile(child);
            ::kill(child, SIGCONT);
        } else {
            // The child has already been reaped here, so WaitForChild must not be called again.
            run.status = status;
            ::close(watch);
            return run;
        }
    }
    ::close(watch);
    run.status = WaitForChild(child);
    return run;
}

std::string HowItEnded(int status) {
    if (WIFEXITED(status))
        return "exit " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return "signal " + std::to_string(WTERMSIG(status));
    return "status " + std::to_string(status);
}

} // namespace rindel::test
