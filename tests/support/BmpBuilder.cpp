/*
 * Lays out a BMP file in memory from stored fields. Each setter replaces its value and returns the
 * builder, so calls chain in whatever order; only Pixels and Row depend on order, as both work on
 * m_pixels. Build joins header, masks, palette and gap in one buffer, then puts the 14-byte file
 * header before it and the pixels after it. Fields are written without being checked against each
 * other, so a test can make them disagree.
 */
#include "support/BmpBuilder.h"

#include "formats/ByteWriter.h"

#include <algorithm>
#include <utility>

namespace rindel::test {

namespace {

// Overwrites four bytes, lowest first: 0x00FF0000 becomes 00 00 FF 00. It does not grow the
// vector, so out must already reach at + 4.
void Set32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

} // namespace

BmpBuilder& BmpBuilder::Magic(std::string magic) {
    m_magic = std::move(magic);
    return *this;
}

BmpBuilder& BmpBuilder::HeaderSize(std::uint32_t size) {
    m_headerSize = size;
    return *this;
}

BmpBuilder& BmpBuilder::Size(std::int32_t width, std::int32_t height) {
    m_width = width;
    m_height = height;
    return *this;
}

BmpBuilder& BmpBuilder::Planes(std::uint16_t planes) {
    m_planes = planes;
    return *this;
}

BmpBuilder& BmpBuilder::BitCount(std::uint16_t bits) {
    m_bitCount = bits;
    return *this;
}

BmpBuilder& BmpBuilder::Compression(std::uint32_t compression) {
    m_compression = compression;
    return *this;
}

BmpBuilder& BmpBuilder::SizeImage(std::uint32_t bytes) {
    m_sizeImage = bytes;
    return *this;
}

BmpBuilder& BmpBuilder::PelsPerMeter(std::int32_t x, std::int32_t y) {
    m_xPelsPerMeter = x;
    m_yPelsPerMeter = y;
    return *this;
}

BmpBuilder& BmpBuilder::ClrUsed(std::uint32_t count) {
    m_clrUsed = count;
    return *this;
}

BmpBuilder& BmpBuilder::Masks(std::vector<std::uint32_t> masks) {
    m_masks = std::move(masks);
    return *this;
}

BmpBuilder& BmpBuilder::Palette(std::vector<Rgb> colours) {
    m_palette = std::move(colours);
    return *this;
}

BmpBuilder& BmpBuilder::Gap(std::size_t bytes) {
    m_gap = bytes;
    return *this;
}

BmpBuilder& BmpBuilder::OffBits(std::uint32_t offset) {
    m_offBits = offset;
    return *this;
}

BmpBuilder& BmpBuilder::FileSize(std::uint32_t size) {
    m_fileSize = size;
    return *this;
}

BmpBuilder& BmpBuilder::Pixels(std::vector<std::uint8_t> bytes) {
    m_pixels = std::move(bytes);
    return *this;
}

BmpBuilder& BmpBuilder::Row(std::vector<std::uint8_t> bytes) {
    m_pixels.insert(m_pixels.end(), bytes.begin(), bytes.end());
    // The padding counts from this row's own length: 3 bytes get 1 zero, 6 get 2. The outer % 4
    // turns the 4 that a full row would get into 0.
    m_pixels.resize(m_pixels.size() + (4 - bytes.size() % 4) % 4, 0);
    return *this;
}

std::vector<std::uint8_t> BmpBuilder::Build() const {
    const bool core = m_headerSize == 12;
    std::vector<std::uint8_t> header;
    Put32(header, m_headerSize);
    // The 4-byte size and four 16-bit fields make the 12 bytes; compression, masks and ClrUsed
    // have no place here and are dropped.
    if (core) {
        Put16(header, static_cast<std::uint32_t>(m_width));
        Put16(header, static_cast<std::uint32_t>(m_height));
        Put16(header, m_planes);
        Put16(header, m_bitCount);
    } else {
        Put32(header, static_cast<std::uint32_t>(m_width));
        Put32(header, static_cast<std::uint32_t>(m_height));
        Put16(header, m_planes);
        Put16(header, m_bitCount);
        Put32(header, m_compression);
        Put32(header, m_sizeImage);
        Put32(header, static_cast<std::uint32_t>(m_xPelsPerMeter));
        Put32(header, static_cast<std::uint32_t>(m_yPelsPerMeter));
        Put32(header, m_clrUsed);
        Put32(header, 0); // biClrImportant
        if (m_headerSize > 40) {
            // The header is 40 bytes long here, and Set32 needs the room first: three masks take
            // it to 52.
            header.resize(std::max<std::size_t>(header.size(), 40 + 4 * m_masks.size()), 0);
            for (std::size_t i = 0; i < m_masks.size(); ++i)
                Set32(header, 40 + 4 * i, m_masks[i]);
        }
        // Cuts or pads to the declared size, but keeps the size field itself. With size 44 and
        // three masks, only the first mask survives.
        header.resize(std::max<std::size_t>(m_headerSize, 4), 0);
    }
    if (m_headerSize == 40) {
        for (const std::uint32_t mask : m_masks)
            Put32(header, mask);
    }
    for (const Rgb& colour : m_palette) {
        header.push_back(static_cast<std::uint8_t>(colour.Blue));
        header.push_back(static_cast<std::uint8_t>(colour.Green));
        header.push_back(static_cast<std::uint8_t>(colour.Red));
        if (!core)
            header.push_back(0);
    }
    header.resize(header.size() + m_gap, 0);

    std::vector<std::uint8_t> file(m_magic.begin(), m_magic.end());
    // Keeps the later fields at their offsets whatever the magic's length: "B" gains a zero byte,
    // a third letter is lost.
    file.resize(2, 0);
    const auto total = static_cast<std::uint32_t>(14 + header.size() + m_pixels.size());
    Put32(file, m_fileSize.value_or(total));
    Put32(file, 0); // bfReserved1, bfReserved2
    // The default counts masks, palette and gap, since all are in header: 54 for the plain file.
    // An explicit 0 is kept.
    Put32(file, m_offBits.value_or(static_cast<std::uint32_t>(14 + header.size())));
    file.insert(file.end(), header.begin(), header.end());
    file.insert(file.end(), m_pixels.begin(), m_pixels.end());
    return file;
}

} // namespace rindel::test
