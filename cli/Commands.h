#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rindel::cli {

inline constexpr const char* kVersion = RINDEL_VERSION;
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1; // some file failed; the others were done
inline constexpr int kExitUsage = 2;  // nothing was done
// A colour file is a few lines; a larger one is a wrong name, not a table to read.
inline constexpr std::uint64_t kMaxColourFileBytes = std::uint64_t{64} << 20;

struct FillOptions {
    std::string fill;
    std::vector<std::string> keeps;
    std::string keepFile;
    bool listed = false;
    bool all = false; // no kept colour is meant: every pixel is unlisted
    std::string output;
    std::string outDir;
    std::string format; // --format: every result in this format; empty: not given
    bool inPlace = false;
    bool backup = false;
    int jobs = 1;
    std::uint64_t memoryMiB = 0; // 0: MemoryBudget::Default()
    std::vector<std::string> inputs;
};

int RunFill(const FillOptions& options);
int RunConvert(const std::string& input, const std::string& output,
               const std::string& formatName = {});
int RunInfo(const std::vector<std::string>& inputs);

} // namespace rindel::cli
