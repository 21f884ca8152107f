#pragma once

#include "support/ScratchUsers.h"
#include "support/TempDir.h"

#include <optional>
#include <string>
#include <sys/resource.h>
#include <vector>

// Runs the built rindel-cli as a child and gives what it did.
namespace rindel::test {

struct CliRun {
    int status = -1;
    std::string out;
    std::string err;
};

std::string ReadText(const std::string& path);

struct RunOptions {
    // Above 0: the tool runs with that RLIMIT_FSIZE and SIGXFSZ as a shell leaves it;
    // its writes must fail part-way as on a full disk.
    rlim_t fileSizeLimit = 0;
    // stderr is a terminal (a pseudo-terminal read here) instead of a file.
    bool stderrTerminal = false;
    // Above 0: the tool runs with that RLIMIT_AS, so that allocations and new
    // threads fail as under a memory limit.
    rlim_t addressSpaceLimit = 0;
    // Standard input is a pipe that gives these bytes, then ends; otherwise it is inherited.
    std::optional<std::string> input = std::nullopt;
    // Else, when given: standard input is this file, opened for reading.
    std::optional<std::string> inputFile = std::nullopt;
    // The tool runs as this user (the test must be root); otherwise as the test.
    std::optional<User> user = std::nullopt;
};

// The sanitizers reserve far more address space than any limit worth testing.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kCanLimitAddressSpace = false;
#else
constexpr bool kCanLimitAddressSpace = true;
#endif

// Runs rindel-cli with args in dir; its standard output and error are read whole.
CliRun RunCli(const TempDir& dir, std::vector<std::string> args, RunOptions options = {});

} // namespace rindel::test
