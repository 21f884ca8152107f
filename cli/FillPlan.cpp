/*
 * Turns the options of a fill into a plan, then paints bitmaps by it. Both PlanFill overloads run
 * through PlanFillWith, which takes the near settings and the kept colours as callables, so each
 * is fetched at its own point among the refusals. Options that contradict each other throw
 * UsageError before any plan is returned.
 */
#include "cli/FillPlan.h"

#include "cli/UsageError.h"
#include "core/Checks.h"
#include "core/ColourText.h"
#include "core/Messages.h"

#include <functional>

namespace rindel::cli {

namespace {

// The refusals come in the command line's order whether the kept colours are read
// here or given.
FillPlan PlanFillWith(const FillOptions& options, const std::function<NearOptions()>& near,
                      const std::function<KeepPlan()>& keep) {
    FillPlan plan;
    const auto fillTexts = SplitColour("--fill", options.fill);
    if (auto problem = FirstFillColorProblem(fillTexts[0], fillTexts[1], fillTexts[2]))
        throw UsageError(*problem);
    PaintRecipe& recipe = plan.recipe;
    recipe.Fill = ReadFillColor(fillTexts[0], fillTexts[1], fillTexts[2]);
    recipe.Near = near();
    if (options.edges && !options.snap)
        throw UsageError(Msg::EdgesNeedSnap());
    // --listed paints exactly the kept colours: nothing near them, nothing to snap.
    if (options.listed && (recipe.Near.Tolerance > 0 || options.snap))
        throw UsageError(Msg::ListedIsExact());
    // Snap and Threads are set here for both callers, over whatever near() returned.
    recipe.Near.Snap = !options.snap   ? Snapping::Off
                       : options.edges ? Snapping::Edges
                                       : Snapping::Nearest;
    recipe.Near.Threads = ThreadsPerPicture(options.jobs, options.inputs.size());
    // Fetched last, so options refused above never get as far as compiling keeps.
    plan.kept = keep();
    // Nothing kept: every pixel is unlisted.
    recipe.Mode = options.listed      ? PaintMode::Listed
                  : plan.kept.anyKept ? PaintMode::Unlisted
                                      : PaintMode::All;
    // Listed with nothing kept matches no pixel, so Paint skips the picture; without listed,
    // nothing kept means PaintMode::All instead.
    plan.paintsNothing = options.listed && !plan.kept.anyKept;
    return plan;
}

} // namespace

FillPlan PlanFill(const FillOptions& options) {
    return PlanFillWith(
        options, [&] { return PlanNear(options); }, [&] { return PlanKeep(options, options.all); });
}

FillPlan PlanFill(const FillOptions& options, const KeepPlan& kept, const NearOptions& near) {
    return PlanFillWith(
        options,
        [&] {
            // Only tolerance and metric are taken over; a caller's Snap or Threads is dropped.
            NearOptions given;
            given.Tolerance = near.Tolerance;
            given.Metric = near.Metric;
            return given;
        },
        [&] { return kept; });
}

void Paint(Bitmap& picture, const FillPlan& plan) {
    if (!plan.paintsNothing)
        rindel::Paint(picture, *plan.kept.compiled, plan.recipe);
}

} // namespace rindel::cli
