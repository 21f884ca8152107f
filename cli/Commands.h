#pragma once

#include "cli/Options.h"

#include <string>
#include <vector>

namespace rindel::cli {

inline constexpr const char* kVersion = RINDEL_VERSION;
inline constexpr int kExitOk = 0;
// Some file failed, the others were done; for check, also: some picture is not clean.
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2; // nothing was done

int RunFill(const FillOptions& options);
int RunRemap(const PaintOptions& options);
int RunCheck(const CheckOptions& options);
int RunConvert(const std::string& input, const std::string& output,
               const std::string& formatName = {}, bool allowMissingRows = false);
int RunInfo(const std::vector<std::string>& inputs);

} // namespace rindel::cli
