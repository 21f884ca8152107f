#pragma once

#include "core/Bitmap.h"
#include "core/CompiledTable.h"
#include "core/NearColours.h"
#include "core/Rgb.h"

namespace rindel {

// What an execution does to the pixels, whoever asks for it: the window, the batch,
// the picking window's marks, rindel-cli and its streaming all describe their paint by
// one of these and hand it to Paint, so a new mode is one case here.
enum class PaintMode {
    Unlisted, // pixels far from every kept colour take the fill; near ones stay or snap
    Listed,   // pixels near a kept colour (exactly it at tolerance 0) take the fill
    All,      // every pixel takes the fill, whatever the table keeps
    Remap,    // every pixel takes its nearest kept colour; the fill is not used
};

struct PaintRecipe {
    PaintMode Mode = PaintMode::Unlisted;
    Rgb Fill{};
    // Tolerance, metric and snapping, and the threads one picture may use. Listed uses
    // no snapping, Remap no tolerance.
    NearOptions Near;

    // Rows on either side of a band that painting the band reads: a band painted with
    // this many more rows above and below changes as it would in the whole picture.
    int NeighbourRows() const {
        return Mode != PaintMode::All && Near.Snap == Snapping::Edges ? 1 : 0;
    }

    friend bool operator==(const PaintRecipe&, const PaintRecipe&) = default;
};

// Paints picture as recipe says with table's kept colours (All does not read the
// table), with the failures of the fill it stands for. Fully transparent pixels are
// left as they are; alpha never changes.
void Paint(Bitmap& picture, const CompiledTable& table, const PaintRecipe& recipe);

// Paint of a copy of source made in result, writing over result's own image where
// Bitmap::CopyPixelsFrom would: the window paints its after picture so.
void PaintFrom(const Bitmap& source, Bitmap& result, const CompiledTable& table,
               const PaintRecipe& recipe);

} // namespace rindel
