#pragma once

#include "core/Bitmap.h"
#include "core/CompiledTable.h"
#include "core/Rgb.h"
#include "core/SpecifiedColorTable.h"

#include <cstddef>

namespace rindel {

// Paints every pixel whose colour is not in the table's data rows with fill.
void FillUnlisted(Bitmap& picture, const SpecifiedColorTable& table, Rgb fill);
// Paints every pixel whose colour is in the table's data rows with fill.
void FillListed(Bitmap& picture, const SpecifiedColorTable& table, Rgb fill);

// The same with a table compiled once for many pictures, on at most threads threads
// (0: one per processor; a small picture takes one). The result never depends on it.
void FillUnlisted(Bitmap& picture, const CompiledTable& table, Rgb fill, std::size_t threads = 0);
void FillListed(Bitmap& picture, const CompiledTable& table, Rgb fill, std::size_t threads = 0);

// FillUnlisted of a copy of source made in result, as result.CopyPixelsFrom(source)
// then FillUnlisted(result, ...) would make it, but in one pass: each band of rows is
// copied and painted while it is in the cache, and a new image's pages are first
// touched on every core. Result's own image is written over when CopyPixelsFrom would.
void FillUnlistedFrom(const Bitmap& source, Bitmap& result, const CompiledTable& table, Rgb fill,
                      std::size_t threads = 0);

// Paints every pixel with fill, as FillUnlisted would with a table that keeps nothing.
void FillAll(Bitmap& picture, Rgb fill, std::size_t threads = 0);

// A fully transparent pixel of a picture with alpha is left as it is by all of them:
// its colour is not seen. Alpha itself never changes.

// The fills by a table raise the conversion failure of the first cell that the
// per-pixel test reaches and that holds no integer, the pixels taken in raster order
// from the top row; pixels painted before that stay painted, none after it is.

} // namespace rindel
