#pragma once

#include "cli/KeepPlan.h"
#include "cli/Options.h"
#include "core/Bitmap.h"
#include "core/NearColours.h"
#include "core/PaintRecipe.h"

namespace rindel::cli {

// What fill does to every picture of a run, worked out once.
struct FillPlan {
    KeepPlan kept;
    PaintRecipe recipe;
    // --listed --all with nothing kept: nothing is listed, so nothing is painted.
    bool paintsNothing = false;
};

// From fill's options as the command line gives them. Refuses with a UsageError what
// the command line would: a fill colour, tolerance, metric or table that is no such
// thing, --edges without --snap, --listed with anything near.
FillPlan PlanFill(const FillOptions& options);
// The same with the kept colours compiled already and what counts as near them (near's
// Tolerance and Metric) given in place of options' keeps, keep file, tolerance and
// metric, for a caller that keeps one table for many runs.
FillPlan PlanFill(const FillOptions& options, const KeepPlan& kept, const NearOptions& near);

// Paints picture as plan says.
void Paint(Bitmap& picture, const FillPlan& plan);

} // namespace rindel::cli
