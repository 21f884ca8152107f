#pragma once

#include <cstddef>
#include <cstdint>

namespace rindel {

// The colour models whose stored samples the TIFF reader turns into colours itself.
enum class TiffColours {
    Grey,        // min-is-black
    WhiteIsZero, // min-is-white
    Rgb,
    Cmyk,  // separated, four inks, 0 is no ink
    CieLab // L* unsigned, a* and b* signed
};

// What one pixel's samples are: the colour samples first, then the extra ones, of which
// one may be alpha.
struct TiffSampleLayout {
    TiffColours colours = TiffColours::Rgb;
    int bits = 8; // 8 or 16
    int samples = 3;
    int alphaSample = -1; // none
    bool associatedAlpha = false;
};

int ColourSampleCount(TiffColours colours);

// count pixels of layout.samples samples each (widened to 16 bits, stored values) into
// blue, green, red and, when alpha is given, one alpha byte each. 16-bit values are
// rounded to 8 bits, v * 255 / 65535; associated alpha is divided out of the colour
// samples at their full precision; L*a*b* is taken relative to D65 into sRGB.
void ConvertTiffSamples(const TiffSampleLayout& layout, const std::uint16_t* samples,
                        std::size_t count, std::uint8_t* bgr, std::uint8_t* alpha);

} // namespace rindel
