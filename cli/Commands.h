#pragma once

#include <string>
#include <vector>

namespace rindel::cli {

inline constexpr const char* kVersion = "0.1.0";
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1; // some file failed; the others were done
inline constexpr int kExitUsage = 2;  // nothing was done

struct FillOptions {
    std::string fill;
    std::vector<std::string> keeps;
    std::string keepFile;
    bool listed = false;
    std::string output;
    std::string outDir;
    bool inPlace = false;
    bool backup = false;
    int jobs = 1;
    std::vector<std::string> inputs;
};

int RunFill(const FillOptions& options);
int RunConvert(const std::string& input, const std::string& output);
int RunInfo(const std::vector<std::string>& inputs);

} // namespace rindel::cli
