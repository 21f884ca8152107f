/*
 * Turns a picture into the bytes of a 24-bit BMP file. The headers are built first, then an
 * EncodedBmp lists them and the pixel memory as a sequence of byte spans, without joining them.
 * Those spans are either copied into one vector or handed to ReplaceFile. They point into the
 * picture, so it must stay alive and unchanged while they are in use.
 */
#include "core/BmpWriter.h"

#include "core/ByteWriter.h"
#include "core/SafeFile.h"

#include <span>

namespace rindel {

namespace {

constexpr std::uint32_t kFileHeaderBytes = 14;
constexpr std::uint32_t kInfoHeaderBytes = 40;
constexpr std::uint32_t kCoreHeaderBytes = 12;

// The core header has no field for the row order: its rows are always bottom-up.
bool WritesBottomUp(const Bitmap& picture) {
    return picture.Form() == HeaderForm::Core || picture.Order() == RowOrder::BottomUp;
}

} // namespace

std::vector<std::uint8_t> EncodeBmpHeaders(const Bitmap& picture) {
    const bool core = picture.Form() == HeaderForm::Core;
    // Pixels start right after the headers: 14 + 12 = 26 for a core header, 14 + 40 = 54 for an
    // info header.
    const std::uint32_t offset = kFileHeaderBytes + (core ? kCoreHeaderBytes : kInfoHeaderBytes);
    const auto imageBytes = static_cast<std::uint32_t>(picture.ImageBytes());
    const auto width = static_cast<std::uint32_t>(picture.Width());
    const auto height = static_cast<std::uint32_t>(picture.Height());

    std::vector<std::uint8_t> out;
    out.reserve(offset);
    out.push_back('B');
    out.push_back('M');
    Put32(out, offset + imageBytes); // bfSize
    Put32(out, 0);                   // bfReserved1, bfReserved2
    Put32(out, offset);              // bfOffBits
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
    // Unsigned subtraction wraps to the two's complement of the negative height: 2 becomes
    // 0xFFFFFFFE, which reads back as -2.
    Put32(out, WritesBottomUp(picture) ? height : 0u - height); // biHeight < 0: top-down
    Put16(out, 1);                                              // biPlanes
    Put16(out, 24);                                             // biBitCount
    Put32(out, 0);                                              // biCompression: BI_RGB
    Put32(out, imageBytes);                                     // biSizeImage
    Put32(out, static_cast<std::uint32_t>(picture.Source().XPelsPerMeter));
    Put32(out, static_cast<std::uint32_t>(picture.Source().YPelsPerMeter));
    Put32(out, 0); // biClrUsed
    Put32(out, 0); // biClrImportant
    return out;
}

EncodedBmp::EncodedBmp(const Bitmap& picture) {
    // With no parts listed, the encoded file has zero length, without even a header.
    if (picture.IsEmpty())
        return;
    m_headers = EncodeBmpHeaders(picture);
    // The span refers to m_headers itself, so the vector must be filled before this and not
    // resized afterwards.
    m_parts.push_back(std::as_bytes(std::span(m_headers)));
    // Rows are held in file order, so the image usually goes out in one piece.
    const bool storedBottomUp = picture.Order() == RowOrder::BottomUp;
    // These differ only for a core header over top-down rows, since an info header can state
    // either order.
    if (storedBottomUp == WritesBottomUp(picture)) {
        m_parts.push_back(std::as_bytes(std::span(picture.ImageData(), picture.ImageBytes())));
    } else {
        // One part per row, last row first: a height of 3 gives rows 2, 1, 0.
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

void SaveBmpFile(const Bitmap& picture, const std::string& path) {
    // The temporary lives until the full expression ends, so its spans stay valid throughout the
    // call.
    ReplaceFile(path, EncodedBmp(picture).Parts());
}

} // namespace rindel
