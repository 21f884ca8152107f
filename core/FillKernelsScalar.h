#pragma once

#include "core/ColourSet.h"

#include <cstdint>

namespace rindel {

// Paints the pixels from column `from` to the end of the row. Instantiated in
// FillKernelsScalar.cpp for every kPaintListed and kFiltered.
template <bool kPaintListed, bool kFiltered>
void FillRowScalar(std::uint8_t* row, std::int32_t from, std::int32_t width, const ColourSet& set,
                   ColourKey fillKey);

} // namespace rindel
