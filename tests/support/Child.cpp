/*
 * Runs a function in a forked process, collects its wait status and words that status for
 * messages.
 */
#include "support/Child.h"

#include <cerrno>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace rindel::test {

pid_t StartChild(const std::function<int()>& body) {
    const pid_t child = ::fork();
    if (child < 0)
        throw std::runtime_error("fork failed");
    if (child > 0)
        return child;
    int result = 99;
    // Nothing may escape from here, or the copy would go on running the caller's code; _exit also
    // skips exit handlers and stdio flushing.
    try {
        result = body();
    } catch (...) {
    }
    ::_exit(result);
}

int WaitForChild(pid_t child) {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0)
        if (errno != EINTR)
            throw std::runtime_error("waitpid failed");
    return status;
}

std::string HowItEnded(int status) {
    if (WIFEXITED(status))
        return "exit " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return "signal " + std::to_string(WTERMSIG(status));
    return "status " + std::to_string(status);
}

} // namespace rindel::test
