#pragma once

#include "core/Rgb.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

struct spng_trns;

namespace rindel::test {

std::uint32_t Crc32(std::span<const std::uint8_t> bytes);

// After a byte inside a chunk's type or data was changed: that chunk's CRC made right
// again, so that the change reaches the decoder instead of the checksum test.
void FixPngCrc(std::vector<std::uint8_t>& bytes, std::size_t changed);

// A PNG file (as our encoder writes it) whose first IDAT's compressed stream is spoiled
// at its start, every chunk's CRC right: its headers read well, its pixels never do.
std::vector<std::uint8_t> SpoilPngPixels(std::vector<std::uint8_t> png);

// A PNG file written by libspng itself from an image in PNG's own layout (packed
// samples, 16-bit ones in host order), for inputs our encoder never writes.
std::vector<std::uint8_t> MakePng(std::uint32_t width, std::uint32_t height, int colourType,
                                  int bitDepth, std::span<const std::uint8_t> image,
                                  const spng_trns* transparency = nullptr);

// The chunks of an animated PNG (APNG) after its IHDR, in file order; IEND ends it.
struct ApngChunk {
    enum class Kind { Actl, Fctl, Idat, Fdat, Text };
    Kind What;
    std::uint32_t Value = 0; // acTL's num_frames; the length of a tEXt's text
};

// An 8-bit RGB PNG of width x height made of chunks: the IDAT's image is all colours[0],
// the n-th fdAT's all colours[n]; every chunk has its right CRC, fcTL and fdAT chunks
// their sequence numbers in order.
std::vector<std::uint8_t> MakeApng(std::uint32_t width, std::uint32_t height,
                                   std::span<const ApngChunk> chunks, std::span<const Rgb> colours);
// An animation of one frame a colour, the first the default image.
std::vector<std::uint8_t> MakeAnimatedPng(std::uint32_t width, std::uint32_t height,
                                          std::span<const Rgb> colours);

} // namespace rindel::test
