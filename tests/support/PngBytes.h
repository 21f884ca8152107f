#pragma once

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

// A PNG file written by libspng itself from an image in PNG's own layout (packed
// samples, 16-bit ones in host order), for inputs our encoder never writes.
std::vector<std::uint8_t> MakePng(std::uint32_t width, std::uint32_t height, int colourType,
                                  int bitDepth, std::span<const std::uint8_t> image,
                                  const spng_trns* transparency = nullptr);

} // namespace rindel::test
