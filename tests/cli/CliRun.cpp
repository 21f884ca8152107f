/*
 * Runs the command-line tool as a child process, feeds it standard input and collects its exit
 * status and both output streams. RunCli builds the argument list from the inside out, the tool
 * first and then the wrappers in front of it, describes the child's descriptors as spawn file
 * actions, spawns, writes the input, waits, and only then reads what was captured. Standard output
 * goes to a file in the caller's folder, and standard error to another file or a pseudo-terminal,
 * so writing the input need not take turns with reading the output.
 */
#include "cli/CliRun.h"

#include "support/Fixtures.h"

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace rindel::test {

std::string ReadText(const std::string& path) {
    const auto bytes = ReadBytes(path);
    return {bytes.begin(), bytes.end()};
}

CliRun RunCli(const TempDir& dir, std::vector<std::string> args, RunOptions options) {
    args.insert(args.begin(), RINDEL_CLI_PATH);
    if (options.addressSpaceLimit)
        args.insert(args.begin(), {"/usr/bin/prlimit",
                                   "--as=" + std::to_string(options.addressSpaceLimit), "--"});
    // Put in front last, so setpriv is the outermost command: the user changes first, and prlimit,
    // when asked for, then runs as that user. Groups 10 and 20 are joined as 10,20.
    if (options.user) {
        std::string groups;
        for (const gid_t group : options.user->groups)
            groups += (groups.empty() ? "" : ",") + std::to_string(group);
        args.insert(args.begin(),
                    {"/usr/bin/setpriv", "--reuid=" + std::to_string(options.user->uid),
                     "--regid=" + std::to_string(options.user->gid), "--groups=" + groups, "--"});
    }
    // These pointers lead into the strings of args, which must stay as they are until the spawn is
    // made.
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    const std::string outPath = dir.File(".stdout"), errPath = dir.File(".stderr");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    int terminal = -1;
    if (options.stderrTerminal) {
        terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (terminal < 0 || ::grantpt(terminal) != 0 || ::unlockpt(terminal) != 0)
            return {};
        posix_spawn_file_actions_addopen(&actions, 2, ::ptsname(terminal), O_WRONLY | O_NOCTTY, 0);
    } else {
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
    }

    int inputPipe[2] = {-1, -1};
    if (options.input) {
        // Close-on-exec keeps the write end out of the child, which would otherwise hold its own
        // input open and wait for an end that does not come. The copy made on descriptor 0 does
        // not carry the flag.
        if (::pipe2(inputPipe, O_CLOEXEC) != 0)
            return {};
        posix_spawn_file_actions_adddup2(&actions, inputPipe[0], 0);
    } else if (options.inputFile) {
        posix_spawn_file_actions_addopen(&actions, 0, options.inputFile->c_str(), O_RDONLY, 0);
    }

    pid_t pid = 0;
    int spawned = 0;
    {
        // A child takes over the resource limits in force at the spawn, so this object need live
        // no longer than this block.
        std::optional<test::FileSizeLimit> limit;
        if (options.fileSizeLimit)
            limit.emplace(options.fileSizeLimit);
        // The limit's SIGXFSZ as a user's shell leaves it, not ignored as in this test:
        // the tool itself must turn it into a failed write.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGXFSZ);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
        spawned = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
        posix_spawnattr_destroy(&attributes);
    }
    posix_spawn_file_actions_destroy(&actions);
    if (options.input) {
        ::close(inputPipe[0]);
        // The tool may stop reading early; what it leaves unread must not kill the test.
        std::signal(SIGPIPE, SIG_IGN);
        const std::string& bytes = *options.input;
        for (std::size_t done = 0; spawned == 0 && done < bytes.size();) {
            // A pipe may take only part of what is offered, so the offset moves on by what was
            // taken.
            const ssize_t written = ::write(inputPipe[1], bytes.data() + done, bytes.size() - done);
            if (written <= 0)
                break;
            done += static_cast<std::size_t>(written);
        }
        ::close(inputPipe[1]);
    }

    CliRun run;
    // The status stays at -1, which neither an exit code nor a signal gives.
    if (spawned != 0)
        return run;
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A signal is told as a shell tells it, 128 plus its number: an abort (SIGABRT, 6) gives 134.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = ReadText(outPath);
    if (terminal >= 0) {
        // What the tool wrote waits in the terminal; read it without blocking.
        ::fcntl(terminal, F_SETFL, O_NONBLOCK);
        char buffer[4096];
        for (ssize_t got; (got = ::read(terminal, buffer, sizeof buffer)) > 0;)
            run.err.append(buffer, static_cast<std::size_t>(got));
        ::close(terminal);
    } else {
        run.err = ReadText(errPath);
    }
    // Removed once read, so that a test listing the folder finds only its own files and the
    // tool's.
    std::remove(outPath.c_str());
    std::remove(errPath.c_str());
    return run;
}

} // namespace rindel::test
