#pragma once

#include "core/Bitmap.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace rindel {

class ReadOnlyFile;

// The header forms, told apart by biSize.
enum class BmpHeaderKind {
    Core, // 12: BITMAPCOREHEADER, 16-bit sizes, 3-byte colour-table entries
    Os2,  // 16 to 64 other than 40, 52, 56: OS/2 2.x, missing fields are zero
    Info, // 40: BITMAPINFOHEADER, bit-field masks follow the header
    V2,   // 52: masks inside the header
    V3,   // 56: and an alpha mask
    V4,   // 108
    V5,   // 124
};

// How the pixel array is coded, after depth and compression have been checked together.
enum class BmpCoding { Indexed, BitFields, Rgb24, Rle4, Rle8, Rle24 };

// The header fields as the file holds them; absent fields are zero.
struct BmpHeader {
    BmpHeaderKind Kind = BmpHeaderKind::Info;
    std::uint32_t Size = 0;
    std::uint32_t OffBits = 0; // bfOffBits
    std::int32_t Width = 0;
    std::int32_t Height = 0; // negative: rows top-down
    std::uint16_t Planes = 0;
    std::uint16_t BitCount = 0;
    std::uint32_t Compression = 0;
    std::uint32_t SizeImage = 0;
    std::int32_t XPelsPerMeter = 0;
    std::int32_t YPelsPerMeter = 0;
    std::uint32_t ClrUsed = 0;
    std::array<std::uint32_t, 3> Masks{}; // red, green, blue
    std::uint32_t AlphaMask = 0;          // 0: the file has no alpha
};

using BmpPalette = std::array<std::array<std::uint8_t, 3>, 256>; // blue, green, red

// Everything needed to decode the pixels, validated: the picture can be made and
// the pixel range lies inside the file.
struct BmpLayout {
    BmpHeader Header;
    BmpCoding Coding = BmpCoding::Rgb24;
    std::int32_t Width = 0;
    std::int32_t Height = 0; // rows, never negative
    RowOrder Order = RowOrder::BottomUp;
    HeaderForm Form = HeaderForm::Info;
    BmpSource Source;
    // Entries the file does not supply stay black, so any index is safe to look up.
    BmpPalette Palette{};
    std::size_t PaletteEntries = 0;
    // The bytes of the file to decode: the pixel array, cut to what the file and
    // biSizeImage supply.
    std::uint64_t PixelOffset = 0;
    std::uint64_t PixelBytes = 0;
    // Bytes per stored row of an uncompressed array at the file's depth.
    std::uint64_t FileStride = 0;
};

// Headers, masks and colour table never reach past this many bytes from the start.
inline constexpr std::size_t kBmpHeadBytes = 14 + 124 + 16 + 256 * 4;

// Parses and validates everything before the pixel array. head holds the file's
// first min(fileSize, kBmpHeadBytes) bytes or more; fileSize is the whole file's length.
BmpLayout ParseBmpLayout(std::span<const std::uint8_t> head, std::uint64_t fileSize,
                         std::size_t maxImageBytes);
// The same over a file's first bytes, read without touching a pixel; it fails as
// LoadBmpFile fails on the same headers. The file must not be empty.
BmpLayout ReadBmpLayout(const ReadOnlyFile& file, std::size_t maxImageBytes = kMaxPixelImageBytes);

// The memory the picture of a layout takes: its 24-bit rows and its alpha plane.
std::uint64_t BmpImageBytes(const BmpLayout& layout);
// The memory LoadBmpFile takes: the rows and, unless the file's rows are already
// 24-bit and read straight into them, the pixel array they are decoded from.
std::uint64_t LoadBmpFileBytes(const BmpLayout& layout);

// How far from the file's start its pixels can reach, for a reader that cannot know
// the length beforehand (a stream); the layout is parsed as if the file went on for
// ever. Uncompressed rows end with the picture's last row or at biSizeImage; run-length
// codes where a coding of every pixel as a run of one, with every row and the picture
// closed by their codes, would end.
std::uint64_t BmpPixelExtent(const BmpLayout& layout);

} // namespace rindel
