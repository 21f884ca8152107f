#pragma once

#include "core/Bitmap.h"
#include "core/Rgb.h"
#include "core/SpecifiedColorTable.h"

namespace rindel {

// Paints every pixel whose colour is not in the table's data rows with fill.
void FillUnlisted(Bitmap& picture, const SpecifiedColorTable& table, Rgb fill);
// Paints every pixel whose colour is in the table's data rows with fill.
void FillListed(Bitmap& picture, const SpecifiedColorTable& table, Rgb fill);

// Paints every pixel with fill, as FillUnlisted would with a table that keeps nothing.
void FillAll(Bitmap& picture, Rgb fill);

// A fully transparent pixel of a picture with alpha is left as it is by all three:
// its colour is not seen. Alpha itself never changes.

// The first two raise the conversion failure of the first cell that the per-pixel test
// reaches and that holds no integer; pixels painted before that stay painted.

} // namespace rindel
