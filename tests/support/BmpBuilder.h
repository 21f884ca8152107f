#pragma once

#include "core/Rgb.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace rindel::test {

// Makes the bytes of a BMP file from its header fields, so that a test shows the
// fields that matter. Unset fields hold what a plain 1 x 1 24-bit file holds;
// bfSize and bfOffBits are computed unless given.
class BmpBuilder {
public:
    BmpBuilder& Magic(std::string magic);
    // 12 gives the core header; any other size the info layout cut or padded to it.
    BmpBuilder& HeaderSize(std::uint32_t size);
    BmpBuilder& Size(std::int32_t width, std::int32_t height);
    BmpBuilder& Planes(std::uint16_t planes);
    BmpBuilder& BitCount(std::uint16_t bits);
    BmpBuilder& Compression(std::uint32_t compression);
    BmpBuilder& SizeImage(std::uint32_t bytes);
    BmpBuilder& PelsPerMeter(std::int32_t x, std::int32_t y);
    BmpBuilder& ClrUsed(std::uint32_t count);
    // Written after a 40-byte header, from byte 40 of a larger one, nowhere in a smaller one.
    BmpBuilder& Masks(std::vector<std::uint32_t> masks);
    // 3-byte entries after a core header, 4-byte entries otherwise.
    BmpBuilder& Palette(std::vector<Rgb> colours);
    // Zero bytes between the colour table and the pixels.
    BmpBuilder& Gap(std::size_t bytes);
    BmpBuilder& OffBits(std::uint32_t offset);
    BmpBuilder& FileSize(std::uint32_t size);
    // The pixel array exactly as given (RLE data, a cut array).
    BmpBuilder& Pixels(std::vector<std::uint8_t> bytes);
    // Appends one stored row, padded with zeros to a multiple of 4 bytes.
    BmpBuilder& Row(std::vector<std::uint8_t> bytes);

    std::vector<std::uint8_t> Build() const;

private:
    std::string m_magic = "BM";
    std::uint32_t m_headerSize = 40;
    std::int32_t m_width = 1;
    std::int32_t m_height = 1;
    std::uint16_t m_planes = 1;
    std::uint16_t m_bitCount = 24;
    std::uint32_t m_compression = 0;
    std::uint32_t m_sizeImage = 0;
    std::int32_t m_xPelsPerMeter = 0;
    std::int32_t m_yPelsPerMeter = 0;
    std::uint32_t m_clrUsed = 0;
    std::vector<std::uint32_t> m_masks;
    std::vector<Rgb> m_palette;
    std::size_t m_gap = 0;
    std::optional<std::uint32_t> m_offBits;
    std::optional<std::uint32_t> m_fileSize;
    std::vector<std::uint8_t> m_pixels;
};

} // namespace rindel::test
