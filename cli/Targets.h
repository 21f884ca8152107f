#pragma once

#include "cli/Commands.h"

#include <string>
#include <vector>

namespace rindel::cli {

// Where each input's result goes. Refuses with a UsageError, before anything is
// written, a command line whose files would meet: two results, or a result and another
// input, or a backup and any input, result or other backup in one file, whatever names
// lead there (links, "./", a second hard link); a stream read twice, or to be replaced.
std::vector<std::string> PlanOutputs(const FillOptions& options);

} // namespace rindel::cli
