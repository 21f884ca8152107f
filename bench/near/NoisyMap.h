#pragma once

#include "core/Bitmap.h"
#include "core/Rgb.h"
#include "core/SpecifiedColorTable.h"

#include <cstdint>
#include <vector>

namespace rindel::bench {

// A map drawn in a few colours: regions around jittered seeds, their borders blended
// over about a pixel as an anti-aliased drawing has them, then saved as JPEG at
// quality 90 and read back, so that almost every pixel is near its colour but few are
// exactly it.
struct NoisyMap {
    std::vector<Rgb> palette; // the colours drawn, in table order
    std::vector<std::uint8_t> jpeg;
    Bitmap picture; // the JPEG as read
};

NoisyMap DrawNoisyMap(int width, int height, int colours, std::uint32_t seed = 1);

SpecifiedColorTable TableOf(const std::vector<Rgb>& colours);

} // namespace rindel::bench
