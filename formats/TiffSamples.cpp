/*
 * Turns rows of raw TIFF samples into 8-bit blue, green, red pixels plus an optional separate
 * alpha plane. The converter walks the pixels once, takes each one's alpha first, since the colour
 * maths may divide by it, then branches on the colour model. Grey and RGB share one scaling step,
 * while inks and L*a*b* undo the alpha in their own units before the final rounding. Nothing is
 * kept between calls.
 */
#include "formats/TiffSamples.h"

#include "core/ColourDistance.h"

#include <algorithm>

namespace rindel {

namespace {

// Adding 32767, half the divisor, rounds to nearest: 128 gives 0 and 129 gives 1. The largest
// product, 65535 * 255, still fits 32 bits.
std::uint8_t To8Bits(unsigned value, int bits) {
    return static_cast<std::uint8_t>(bits == 8 ? value : (value * 255 + 32767) / 65535);
}

// A colour sample premultiplied by alpha, both at the stored depth, as 8 bits.
std::uint8_t Unpremultiplied(unsigned colour, unsigned alpha) {
    // The depth cancels out because both values share it: colour 64 under alpha 128 gives (16320 +
    // 64) / 128 = 128. The cap catches a colour stored larger than its alpha.
    return alpha == 0
               ? 0
               : static_cast<std::uint8_t>(std::min(255u, (colour * 255 + alpha / 2) / alpha));
}

// The share of light an ink lets through, times the key's; rounded to 8 bits.
std::uint8_t InkedComponent(std::uint64_t ink, std::uint64_t key, std::uint64_t full) {
    // Needs ink and key no larger than full, or the unsigned subtractions wrap. At 16 bits the
    // product passes 2^40, hence the 64-bit types.
    const std::uint64_t whole = full * full;
    return static_cast<std::uint8_t>(((full - ink) * (full - key) * 255 + whole / 2) / whole);
}

// 8-bit a* and b* are signed bytes, 16-bit ones signed in 1/256 steps.
double SignedLab(unsigned value, int bits) {
    // The narrowing cast restores the sign: 0xFF at 8 bits and 0xFF00 at 16 bits both give -1.
    return bits == 8 ? static_cast<std::int8_t>(value) : static_cast<std::int16_t>(value) / 256.0;
}

} // namespace

int ColourSampleCount(TiffColours colours) {
    switch (colours) {
    case TiffColours::Grey:
    case TiffColours::WhiteIsZero:
        return 1;
    case TiffColours::Cmyk:
        return 4;
    case TiffColours::Rgb:
    case TiffColours::CieLab:
        break;
    }
    return 3;
}

void ConvertTiffSamples(const TiffSampleLayout& layout, const std::uint16_t* samples,
                        std::size_t count, std::uint8_t* bgr, std::uint8_t* alpha) {
    const int bits = layout.bits;
    const unsigned full = bits == 8 ? 255 : 65535;
    const bool hasAlpha = layout.alphaSample >= 0;
    const bool associated = hasAlpha && layout.associatedAlpha;
    for (std::size_t i = 0; i < count; ++i, samples += layout.samples, bgr += 3) {
        // Without an alpha sample the pixel counts as opaque, so a requested alpha plane is filled
        // with 255.
        const unsigned a = hasAlpha ? samples[layout.alphaSample] : full;
        if (alpha)
            alpha[i] = To8Bits(a, bits);
        // Colour samples at the stored depth, alpha divided out where it was multiplied in,
        // as 8 bits.
        const auto colour = [&](unsigned value) {
            return associated ? Unpremultiplied(value, a) : To8Bits(value, bits);
        };
        switch (layout.colours) {
        case TiffColours::Grey:
        case TiffColours::WhiteIsZero: {
            const unsigned stored =
                layout.colours == TiffColours::Grey ? samples[0] : full - samples[0];
            bgr[0] = bgr[1] = bgr[2] = colour(stored);
            break;
        }
        case TiffColours::Rgb:
            bgr[0] = colour(samples[2]);
            bgr[1] = colour(samples[1]);
            bgr[2] = colour(samples[0]);
            break;
        case TiffColours::Cmyk: {
            // Inks divided by alpha keep the stored depth's precision.
            const auto ink = [&](unsigned value) -> std::uint64_t {
                if (!associated)
                    return value;
                // Zero alpha becomes full ink, which comes out black, as it does for RGB.
                return a == 0 ? full
                              : std::min<std::uint64_t>(full,
                                                        (std::uint64_t{value} * full + a / 2) / a);
            };
            const std::uint64_t key = ink(samples[3]);
            bgr[0] = InkedComponent(ink(samples[2]), key, full);
            bgr[1] = InkedComponent(ink(samples[1]), key, full);
            bgr[2] = InkedComponent(ink(samples[0]), key, full);
            break;
        }
        case TiffColours::CieLab: {
            // L*, a* and b* are all scaled by the same factor, about 1.99 for alpha 128 at 8 bits.
            // Zero alpha is kept out of the division and skips the conversion below.
            const double share = associated ? (a == 0 ? 0.0 : double(full) / a) : 1.0;
            const Lab lab{samples[0] * 100.0 / full * share, SignedLab(samples[1], bits) * share,
                          SignedLab(samples[2], bits) * share};
            const Rgb rgb = a == 0 && associated ? Rgb{} : FromLab(lab);
            bgr[0] = static_cast<std::uint8_t>(rgb.Blue);
            bgr[1] = static_cast<std::uint8_t>(rgb.Green);
            bgr[2] = static_cast<std::uint8_t>(rgb.Red);
            break;
        }
        }
    }
}

} // namespace rindel
