/*
 * Hands test files to users known by number alone and runs a piece of a test as one of them.
 * AsUser gives up root in a child, so the test process keeps it, and a pipe carries the text of an
 * Error back.
 */
#include "support/ScratchUsers.h"

#include "core/Error.h"
#include "support/Child.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <grp.h>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace rindel::test {

void Own(const std::string& path, uid_t uid, gid_t gid, unsigned mode) {
    // Owner before bits, as a change of owner can clear the set-user-ID and set-group-ID bits.
    // lchown acts on a link itself.
    if (::lchown(path.c_str(), uid, gid) != 0)
        throw std::runtime_error("cannot set the owner of " + path);
    struct stat info {};
    // A link has no bits of its own.
    if (::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode))
        return;
    if (::chmod(path.c_str(), mode) != 0)
        throw std::runtime_error("cannot set the bits of " + path);
}

std::string AsUser(const std::optional<User>& user, const std::function<void()>& body,
                   const std::string& cacheHome) {
    int out[2];
    if (::pipe(out) != 0)
        throw std::runtime_error("pipe failed");
    const pid_t child = StartChild([&] {
        ::close(out[0]);
        if (!cacheHome.empty())
            ::setenv("XDG_CACHE_HOME", cacheHome.c_str(), 1);
        // Groups and group IDs go first: after setresuid the child has no right to change them.
        if (user && (::setgroups(user->groups.size(), user->groups.data()) != 0 ||
                     ::setresgid(user->gid, user->gid, user->gid) != 0 ||
                     ::setresuid(user->uid, user->uid, user->uid) != 0))
            return 98;
        try {
            body();
        } catch (const Error& e) {
            const std::string message = e.what();
            (void)!::write(out[1], message.data(), message.size());
        }
        return 0;
    });
    ::close(out[1]);
    // Reads to the end before waiting: a message larger than the pipe holds would otherwise block
    // the child's write forever.
    std::string message;
    char buffer[4096];
    for (ssize_t got; (got = ::read(out[0], buffer, sizeof buffer)) > 0;)
        message.append(buffer, static_cast<std::size_t>(got));
    ::close(out[0]);
    const int status = WaitForChild(child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << HowItEnded(status);
    return message;
}

} // namespace rindel::test
