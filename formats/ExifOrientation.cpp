/*
 * Finds the orientation in an APP1 body by checking the Exif name, the byte order mark and the
 * number 42, then walking the 12-byte entries of the first directory. Offsets taken from the file
 * count from the byte after the name and go through one bounds-checked reader, so damaged data
 * ends in upright.
 */
#include "formats/ExifOrientation.h"

#include "formats/Orientation.h"

#include <algorithm>
#include <array>
#include <optional>

namespace rindel {

namespace {

constexpr std::array<std::uint8_t, 6> kExifName{'E', 'x', 'i', 'f', 0, 0};
constexpr std::uint16_t kOrientationTag = 0x0112;
constexpr std::uint16_t kShort = 3;
constexpr std::size_t kEntryBytes = 12;

// Reads at given places of a TIFF structure in its byte order; nothing past its end.
class TiffBytes {
public:
    TiffBytes(std::span<const std::uint8_t> bytes, bool bigEndian)
        : m_bytes(bytes), m_bigEndian(bigEndian) {}

    std::optional<std::uint32_t> At(std::size_t offset, std::size_t size) const {
        // The subtraction comes after the offset test, so it cannot wrap below zero however large
        // the offset is.
        if (offset > m_bytes.size() || size > m_bytes.size() - offset)
            return std::nullopt;
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < size; ++i) {
            // Bytes 12 01 in little-endian order are taken last first and give 0x0112, the same as
            // 01 12 in big-endian order.
            const std::uint8_t byte = m_bytes[offset + (m_bigEndian ? i : size - 1 - i)];
            value = value << 8 | byte;
        }
        return value;
    }

private:
    std::span<const std::uint8_t> m_bytes;
    bool m_bigEndian;
};

} // namespace

int ExifOrientation(std::span<const std::uint8_t> app1) {
    // The 8 bytes after the name are the TIFF header, so tiff[0] and tiff[1] exist below.
    if (app1.size() < kExifName.size() + 8 ||
        !std::equal(kExifName.begin(), kExifName.end(), app1.begin()))
        return kUpright;
    const auto tiff = app1.subspan(kExifName.size());
    const bool little = tiff[0] == 'I' && tiff[1] == 'I';
    const bool big = tiff[0] == 'M' && tiff[1] == 'M';
    if (!little && !big)
        return kUpright;
    const TiffBytes bytes(tiff, big);
    if (bytes.At(2, 2) != 42u)
        return kUpright;
    const std::optional<std::uint32_t> directory = bytes.At(4, 4);
    const std::optional<std::uint32_t> entries = directory ? bytes.At(*directory, 2) : std::nullopt;
    if (!entries)
        return kUpright;
    for (std::uint32_t i = 0; i < *entries; ++i) {
        // Entries follow the 2-byte count: a directory at 8 has its entries at 10, 22, 34.
        const std::size_t entry = std::size_t{*directory} + 2 + kEntryBytes * i;
        const std::optional<std::uint32_t> tag = bytes.At(entry, 2);
        if (!tag)
            break; // the directory runs past the block
        if (*tag != kOrientationTag)
            continue;
        // An empty optional differs from every number, so an entry cut short here gives upright
        // too.
        if (bytes.At(entry + 2, 2) != kShort || bytes.At(entry + 4, 4) != 1u)
            return kUpright;
        const std::optional<std::uint32_t> value = bytes.At(entry + 8, 2);
        return value ? OrientationOf(*value) : kUpright;
    }
    return kUpright;
}

} // namespace rindel
