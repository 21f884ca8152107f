#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace rindel {

struct PngHeader {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint8_t bitDepth = 8;
    std::uint8_t colourType = 2;
};

// A whole PNG file: IHDR, PLTE and tRNS when given, the rows' zlib stream in IDAT
// chunks, IEND; each chunk with its CRC.
std::vector<std::uint8_t> FramePng(const PngHeader& header, std::span<const std::uint8_t> plte,
                                   std::span<const std::uint8_t> trns,
                                   std::span<const std::uint8_t> zlibStream);

} // namespace rindel
