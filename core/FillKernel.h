#pragma once

#include "core/Bitmap.h"
#include "core/Rgb.h"
#include "core/SpecifiedColorTable.h"

// The inner loops behind FillUnlisted and FillListed, named so that tests can
// run each of them against the same cases. Callers outside the fills and their
// tests use FillUnlisted and FillListed.
namespace rindel {

enum class FillKernel {
    Auto,           // chosen by the processor and the number of colours
    ScalarFiltered, // portable; a small line filter before the colour set
    ScalarDirect,   // portable; the colour set alone
    Avx2Few,        // eight pixels a step, compared with each colour (up to 8 colours)
    Avx2Hashed,     // eight pixels a step, a hashed filter in registers, then as Avx2Filtered
    Avx2Slots,      // eight pixels a step, eight loads from a small hash table of the colours
    Avx2Filtered,   // eight pixels a step, gathers from the line filter, then the set
    Avx2Direct,     // eight pixels a step, gathers from the set
};

bool FillKernelAvailable(FillKernel kernel);

// A kernel that the processor lacks runs as Auto; Avx2Few on a table of more
// than eight colours, Avx2Hashed on one of more than ColourSet::kHashedColours or
// Avx2Slots on one of more than ColourSet::kSlotColours runs as Avx2Filtered. Tables with cells
// that do not convert always take the one exact pixel-by-pixel walk.
void FillWithKernel(Bitmap& picture, const SpecifiedColorTable& table, Rgb fill, bool paintListed,
                    FillKernel kernel);

class ColourSet;

// Rows first to last - 1 by a set made elsewhere, so that several threads can share one
// picture; the picture's rows must be its own (not shared with a copy) before they start.
void FillRowsBySet(Bitmap& picture, const ColourSet& set, Rgb fill, bool paintListed,
                   std::int32_t first, std::int32_t last);

} // namespace rindel
