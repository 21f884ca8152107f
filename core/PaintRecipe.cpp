#include "core/PaintRecipe.h"

#include "core/Recolour.h"

namespace rindel {

void Paint(Bitmap& picture, const CompiledTable& table, const PaintRecipe& recipe) {
    switch (recipe.Mode) {
    case PaintMode::Unlisted:
        FillFar(picture, table, recipe.Fill, recipe.Near);
        return;
    case PaintMode::Listed:
        // FillNear at tolerance 0 is FillListed, rules and failures included.
        FillNear(picture, table, recipe.Fill, recipe.Near);
        return;
    case PaintMode::All:
        FillAll(picture, recipe.Fill, recipe.Near.Threads);
        return;
    case PaintMode::Remap:
        RemapToKept(picture, table, recipe.Near);
        return;
    }
}

void PaintFrom(const Bitmap& source, Bitmap& result, const CompiledTable& table,
               const PaintRecipe& recipe) {
    if (recipe.Mode == PaintMode::Unlisted) {
        // The copy and the fill in one pass, on fresh pages touched by every core.
        FillFarFrom(source, result, table, recipe.Fill, recipe.Near);
        return;
    }
    result.CopyPixelsFrom(source);
    Paint(result, table, recipe);
}

} // namespace rindel
