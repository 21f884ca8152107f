#include "formats/BmpWriter.h"

#include "files/SafeFile.h"
#include "formats/ByteWriter.h"

#include <span>

namespace rindel {

namespace {

constexpr std::uint32_t kFileHeaderBytes = 14;
constexpr std::uint32_t kInfoHeaderBytes = 40;
constexpr std::uint32_t kCoreHeaderBytes = 12;
constexpr std::uint32_t kV4HeaderBytes = 108;
constexpr std::uint32_t kBitFields = 3;
constexpr std::uint32_t kSrgb = 0x73524742; // bV4CSType "sRGB"

bool WritesBottomUp(const Bitmap& picture) {
    return BmpWritesBottomUp(BmpShapeOf(picture));
}

// The 14-byte file header, with room reserved for the headers up to offset.
std::vector<std::uint8_t> FileHeader(std::uint32_t offset, std::uint32_t imageBytes) {
    std::vector<std::uint8_t> out;
    out.reserve(offset);
    out.push_back('B');
    out.push_back('M');
    Put32(out, offset + imageBytes); // bfSize
    Put32(out, 0);                   // bfReserved1, bfReserved2
    Put32(out, offset);              // bfOffBits
    return out;
}

// A picture with alpha is written at 32 bits with an alpha mask, in a V4 header (the
// first that holds one and that readers widely know); others exactly as they always were.
std::vector<std::uint8_t> EncodeAlphaHeaders(const BmpShape& picture) {
    const std::uint32_t offset = kFileHeaderBytes + kV4HeaderBytes;
    const auto width = static_cast<std::uint32_t>(picture.Width);
    const auto height = static_cast<std::uint32_t>(picture.Height);
    const std::uint32_t imageBytes = 4 * width * height;
    std::vector<std::uint8_t> out = FileHeader(offset, imageBytes);
    Put32(out, kV4HeaderBytes);
    Put32(out, width);
    Put32(out, BmpWritesBottomUp(picture) ? height : 0u - height);
    Put16(out, 1);  // bV4Planes
    Put16(out, 32); // bV4BitCount
    Put32(out, kBitFields);
    Put32(out, imageBytes);
    Put32(out, static_cast<std::uint32_t>(picture.Source.XPelsPerMeter));
    Put32(out, static_cast<std::uint32_t>(picture.Source.YPelsPerMeter));
    Put32(out, 0); // bV4ClrUsed
    Put32(out, 0); // bV4ClrImportant
    for (const std::uint32_t mask : {0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0xFF000000u})
        Put32(out, mask); // red, green, blue, alpha
    Put32(out, kSrgb);
    out.resize(offset); // endpoints and gamma: unused for sRGB
    return out;
}

} // namespace

BmpShape BmpShapeOf(const Bitmap& picture) {
    return {picture.Width(), picture.Height(), picture.Order(),
            picture.Form(),  picture.Source(), picture.HasAlpha()};
}

// The core header has no field for the row order: its rows are always bottom-up.
bool BmpWritesBottomUp(const BmpShape& picture) {
    return (picture.Form == HeaderForm::Core && !picture.Alpha) ||
           picture.Order == RowOrder::BottomUp;
}

std::vector<std::uint8_t> EncodeBmpHeaders(const Bitmap& picture) {
    return EncodeBmpHeaders(BmpShapeOf(picture));
}

std::vector<std::uint8_t> EncodeBmpHeaders(const BmpShape& picture) {
    if (picture.Alpha)
        return EncodeAlphaHeaders(picture);
    const bool core = picture.Form == HeaderForm::Core;
    const std::uint32_t offset = kFileHeaderBytes + (core ? kCoreHeaderBytes : kInfoHeaderBytes);
    const auto imageBytes = static_cast<std::uint32_t>(Bitmap::StrideFor(picture.Width) *
                                                       static_cast<std::size_t>(picture.Height));
    const auto width = static_cast<std::uint32_t>(picture.Width);
    const auto height = static_cast<std::uint32_t>(picture.Height);

    std::vector<std::uint8_t> out = FileHeader(offset, imageBytes);
    if (core) {
        Put32(out, kCoreHeaderBytes);
        Put16(out, width);
        Put16(out, height);
        Put16(out, 1);  // bcPlanes
        Put16(out, 24); // bcBitCount
        return out;
    }
    Put32(out, kInfoHeaderBytes);
    Put32(out, width);
    Put32(out, BmpWritesBottomUp(picture) ? height : 0u - height); // biHeight < 0: top-down
    Put16(out, 1);                                                 // biPlanes
    Put16(out, 24);                                                // biBitCount
    Put32(out, 0);                                                 // biCompression: BI_RGB
    Put32(out, imageBytes);                                        // biSizeImage
    Put32(out, static_cast<std::uint32_t>(picture.Source.XPelsPerMeter));
    Put32(out, static_cast<std::uint32_t>(picture.Source.YPelsPerMeter));
    Put32(out, 0); // biClrUsed
    Put32(out, 0); // biClrImportant
    return out;
}

EncodedBmp::EncodedBmp(const Bitmap& picture) {
    if (picture.IsEmpty())
        return;
    m_headers = EncodeBmpHeaders(picture);
    m_parts.push_back(std::as_bytes(std::span(m_headers)));
    if (picture.HasAlpha()) {
        // Blue, green, red, alpha: the rows are built here, in the order they are written.
        const auto width = static_cast<std::size_t>(picture.Width());
        m_rows.resize(4 * width * static_cast<std::size_t>(picture.Height()));
        std::uint8_t* out = m_rows.data();
        const bool bottomUp = WritesBottomUp(picture);
        for (std::int32_t i = 0; i < picture.Height(); ++i) {
            const std::int32_t y = bottomUp ? picture.Height() - 1 - i : i;
            const std::uint8_t* colour = picture.PixelRow(y);
            const std::uint8_t* alpha = picture.AlphaRow(y);
            for (std::size_t x = 0; x < width; ++x, out += 4) {
                out[0] = colour[3 * x];
                out[1] = colour[3 * x + 1];
                out[2] = colour[3 * x + 2];
                out[3] = alpha[x];
            }
        }
        m_parts.push_back(std::as_bytes(std::span(m_rows)));
        return;
    }
    // Rows are held in file order, so the image usually goes out in one piece.
    const bool storedBottomUp = picture.Order() == RowOrder::BottomUp;
    if (storedBottomUp == WritesBottomUp(picture)) {
        m_parts.push_back(std::as_bytes(std::span(picture.ImageData(), picture.ImageBytes())));
    } else {
        for (std::int32_t y = picture.Height() - 1; y >= 0; --y)
            m_parts.push_back(std::as_bytes(std::span(picture.PixelRow(y), picture.Stride())));
    }
}

std::vector<std::uint8_t> EncodeBmp(const Bitmap& picture) {
    const EncodedBmp encoded(picture);
    std::size_t size = 0;
    for (const std::span<const std::byte> part : encoded.Parts())
        size += part.size();
    std::vector<std::uint8_t> out;
    out.reserve(size);
    for (const std::span<const std::byte> part : encoded.Parts()) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(part.data());
        out.insert(out.end(), bytes, bytes + part.size());
    }
    return out;
}

void SaveBmpFile(const Bitmap& picture, const std::string& path, const FileRole& role) {
    ReplaceFile(path, EncodedBmp(picture).Parts(), role);
}

void WriteBmpFile(const Bitmap& picture, const std::string& path) {
    SaveBmpFile(picture, path);
}

} // namespace rindel
