#pragma once

#include "cli/Options.h"
#include "core/CompiledTable.h"
#include "core/NearColours.h"
#include "core/SpecifiedColorTable.h"

#include <array>
#include <cstddef>
#include <memory>
#include <string>

namespace rindel::cli {

// "R,G,B" as three component texts, each exactly as given (" 7" keeps its space).
// Refuses anything but three parts with a UsageError naming option.
std::array<std::string, 3> SplitColour(const std::string& option, const std::string& text);

// --tolerance and --metric as given; Snap is off and Threads 0. Refuses with a
// UsageError a tolerance that is not a plain decimal of at least 0 with a finite value
// ("2", "0.5", ".5"; no sign, exponent, inf or nan) and a metric that is not exactly
// channel, rgb or ciede2000.
NearOptions PlanNear(const KeepOptions& options);

struct KeepPlan {
    SpecifiedColorTable table;
    // The table compiled once for every picture of the run and all its workers.
    std::shared_ptr<const CompiledTable> compiled;
    bool anyKept = false;
};

// The keep file's rows first (a colour file, another program's palette, a picture's
// colours), so that the row numbers in messages are the file's lines, then each --keep.
// Refuses with a UsageError a file that cannot be read, a row that is no colour, and a
// table that keeps nothing unless nothingAllowed.
KeepPlan PlanKeep(const KeepOptions& options, bool nothingAllowed);

// The threads one picture gets: the cores shared among the files worked at once.
unsigned ThreadsPerPicture(int jobs, std::size_t inputs);

} // namespace rindel::cli
