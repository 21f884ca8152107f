#include "formats/Preview.h"

#include "core/Error.h"
#include "core/Messages.h"
#include "files/ReadOnlyFile.h"
#include "formats/BmpLayout.h"
#include "formats/BmpReader.h"
#include "formats/ByteWriter.h"
#include "formats/Formats.h"
#include "formats/PictureSize.h"
#include "formats/PngFile.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <span>
#include <vector>

namespace rindel {

namespace {

// A stored row longer than this is read a sampled pixel at a time.
constexpr std::uint64_t kWholeRowBytes = std::uint64_t{1} << 20;

// The full picture's sampled pixels, for the formats read whole.
Bitmap Scaled(const Bitmap& full, PreviewSize size) {
    if (full.IsEmpty() || (size.Width == full.Width() && size.Height == full.Height()))
        return full;
    Bitmap small =
        Bitmap::CreateBlack(size.Width, size.Height, full.Order(), full.Form(), full.Source());
    if (full.HasAlpha())
        small.AddAlpha(0);
    for (std::int32_t y = 0; y < size.Height; ++y) {
        const std::int32_t from = PreviewSource(y, size.Height, full.Height());
        const std::uint8_t* in = full.PixelRow(from);
        std::uint8_t* out = small.PixelRow(y);
        for (std::int32_t x = 0; x < size.Width; ++x) {
            const std::int32_t column = PreviewSource(x, size.Width, full.Width());
            std::copy_n(in + 3 * static_cast<std::size_t>(column), 3, out + 3 * x);
        }
        if (full.HasAlpha()) {
            const std::uint8_t* alphaIn = full.AlphaRow(from);
            std::uint8_t* alphaOut = small.AlphaRow(y);
            for (std::int32_t x = 0; x < size.Width; ++x)
                alphaOut[x] = alphaIn[PreviewSource(x, size.Width, full.Width())];
        }
    }
    return small;
}

// One stored row of the file's pixel array: the bytes that the full read would see of
// it, read whole when it is short, else pixel by pixel.
class StoredRowBytes {
public:
    StoredRowBytes(const ReadOnlyFile& file, const BmpLayout& layout, std::uint64_t storedRow)
        : m_file(file), m_start(layout.PixelOffset + storedRow * layout.FileStride) {
        const std::uint64_t before = storedRow * layout.FileStride;
        m_present = before < layout.PixelBytes
                        ? std::min(layout.FileStride, layout.PixelBytes - before)
                        : 0;
        if (m_present > 0 && m_present <= kWholeRowBytes) {
            m_row.resize(static_cast<std::size_t>(m_present));
            m_present = m_file.ReadAt(m_start, m_row);
            m_row.resize(static_cast<std::size_t>(m_present));
            m_whole = true;
        }
    }

    // The bytes at offset in the row, fewer (maybe none) where the data ends.
    std::span<const std::uint8_t> At(std::uint64_t offset, std::size_t count) {
        if (offset >= m_present)
            return {};
        count = static_cast<std::size_t>(std::min<std::uint64_t>(count, m_present - offset));
        if (m_whole)
            return std::span(m_row).subspan(static_cast<std::size_t>(offset), count);
        const std::size_t got = m_file.ReadAt(m_start + offset, std::span(m_pixel).first(count));
        return std::span(m_pixel).first(got);
    }

private:
    const ReadOnlyFile& m_file;
    std::uint64_t m_start;
    std::uint64_t m_present = 0;
    bool m_whole = false;
    std::vector<std::uint8_t> m_row;
    std::array<std::uint8_t, 4> m_pixel{};
};

// A small uncompressed BMP in memory of only the sampled pixels, which the BMP decoder
// then reads as it reads the whole file: a palette picture as 8-bit indices into the
// file's colour table, bit fields with their masks. The sampled pixels are taken in
// file order, so where the file's data ends the small one's ends too, and what the
// full read leaves black stays black here.
std::vector<std::uint8_t> SampledBmp(const ReadOnlyFile& file, const BmpLayout& layout,
                                     PreviewSize size) {
    const std::uint16_t fileBits = layout.Header.BitCount;
    const std::uint16_t bits = layout.Coding == BmpCoding::Indexed ? 8 : fileBits;
    const std::size_t paletteBytes = layout.Coding == BmpCoding::Indexed ? 256 * 4 : 0;
    constexpr std::uint32_t kHeaders = 14 + 108; // BITMAPV4HEADER: masks inside it
    std::vector<std::uint8_t> out;
    out.push_back('B');
    out.push_back('M');
    Put32(out, 0); // bfSize, filled in below
    Put32(out, 0);
    Put32(out, kHeaders + static_cast<std::uint32_t>(paletteBytes));
    Put32(out, 108);
    Put32(out, static_cast<std::uint32_t>(size.Width));
    Put32(out, static_cast<std::uint32_t>(layout.Order == RowOrder::TopDown ? -size.Height
                                                                            : size.Height));
    Put16(out, 1);
    Put16(out, bits);
    Put32(out, layout.Coding == BmpCoding::BitFields ? 3 : 0); // BI_BITFIELDS, BI_RGB
    Put32(out, 0);
    Put32(out, static_cast<std::uint32_t>(layout.Source.XPelsPerMeter));
    Put32(out, static_cast<std::uint32_t>(layout.Source.YPelsPerMeter));
    Put32(out, paletteBytes == 0 ? 0 : 256);
    Put32(out, 0);
    for (const std::uint32_t mask : layout.Header.Masks)
        Put32(out, layout.Coding == BmpCoding::BitFields ? mask : 0);
    Put32(out, layout.Coding == BmpCoding::BitFields ? layout.Header.AlphaMask : 0);
    out.resize(kHeaders, 0); // colour space fields
    if (paletteBytes != 0) {
        for (const auto& entry : layout.Palette) {
            out.insert(out.end(), entry.begin(), entry.end());
            out.push_back(0);
        }
    }

    const std::size_t stride = (static_cast<std::size_t>(size.Width) * bits + 31) / 32 * 4;
    const std::size_t pixelBytes = std::max<std::size_t>(1, fileBits / 8);
    bool ended = false;
    for (std::int32_t k = 0; k < size.Height && !ended; ++k) {
        const std::int32_t shownRow = layout.Order == RowOrder::BottomUp ? size.Height - 1 - k : k;
        const std::int32_t y = PreviewSource(shownRow, size.Height, layout.Height);
        const std::int32_t stored = layout.Order == RowOrder::BottomUp ? layout.Height - 1 - y : y;
        StoredRowBytes row(file, layout, static_cast<std::uint64_t>(stored));
        const std::size_t rowStart = out.size();
        for (std::int32_t c = 0; c < size.Width && !ended; ++c) {
            const auto x = static_cast<std::uint64_t>(PreviewSource(c, size.Width, layout.Width));
            const std::uint64_t bitOffset = x * fileBits;
            const std::span<const std::uint8_t> got = row.At(bitOffset / 8, pixelBytes);
            if (layout.Coding == BmpCoding::Indexed) {
                if (got.empty()) {
                    ended = true;
                    break;
                }
                const unsigned shift = 8 - fileBits - static_cast<unsigned>(bitOffset % 8);
                out.push_back(
                    static_cast<std::uint8_t>((got[0] >> shift) & ((1u << fileBits) - 1)));
                continue;
            }
            // 24-bit rows are copied byte for byte, so a pixel cut short keeps its bytes;
            // bit fields take whole pixels only.
            if (got.size() < pixelBytes) {
                if (layout.Coding == BmpCoding::Rgb24)
                    out.insert(out.end(), got.begin(), got.end());
                ended = true;
                break;
            }
            out.insert(out.end(), got.begin(), got.end());
        }
        if (!ended)
            out.resize(rowStart + stride, 0);
    }
    std::vector<std::uint8_t> fileSize;
    Put32(fileSize, static_cast<std::uint32_t>(out.size()));
    std::copy(fileSize.begin(), fileSize.end(), out.begin() + 2);
    return out;
}

PreviewRead BmpPreview(const ReadOnlyFile& file, std::int32_t maxSide) {
    PreviewRead read;
    if (file.Size() == 0)
        return read; // the empty picture a zero-length .bmp has always been
    const BmpLayout layout = ReadBmpLayout(file);
    read.Width = layout.Width;
    read.Height = layout.Height;
    const PreviewSize size = FitPreview(layout.Width, layout.Height, maxSide);
    const bool uncompressed = layout.Coding == BmpCoding::Indexed ||
                              layout.Coding == BmpCoding::BitFields ||
                              layout.Coding == BmpCoding::Rgb24;
    if (!uncompressed) {
        if (LoadBmpFileBytes(layout) <= kWholePreviewBytes)
            read.Picture = Scaled(LoadBmpFile(file), size);
        return read;
    }
    read.Picture = DecodeBmp(SampledBmp(file, layout, size));
    return read;
}

std::uint32_t BigEndian32(const std::uint8_t* at) {
    return std::uint32_t{at[0]} << 24 | std::uint32_t{at[1]} << 16 | std::uint32_t{at[2]} << 8 |
           at[3];
}

// The PNG decoded a row at a time, the sampled rows' sampled pixels kept; head holds the
// file's first bytes, its IHDR among them.
PreviewRead PngPreview(const ReadOnlyFile& file, std::span<const std::uint8_t> head,
                       std::int32_t maxSide) {
    PreviewRead read;
    // A row as the decoder holds it at most (16-bit RGBA), and the preview's copy of it.
    const std::uint64_t rowBytes =
        head.size() >= 24 ? std::uint64_t{BigEndian32(head.data() + 16)} * (8 + 4) : 0;
    if (!PngRowsInOrder(head) || rowBytes > kWholePreviewBytes) {
        // Adam-7 rows come pass by pass: such a file is read whole, when it is small.
        if (file.Size() <= kWholePreviewBytes) {
            const Bitmap whole = DecodePicture(file.ReadAll(), kWholePreviewBytes).picture;
            read.Width = whole.Width();
            read.Height = whole.Height();
            read.Picture = Scaled(whole, FitPreview(read.Width, read.Height, maxSide));
        }
        return read;
    }
    PngRowReader rows(file);
    read.Width = rows.Width();
    read.Height = rows.Height();
    const PreviewSize size = FitPreview(read.Width, read.Height, maxSide);
    read.Picture = Bitmap::CreateBlack(size.Width, size.Height, RowOrder::TopDown, HeaderForm::Info,
                                       BmpSource{});
    if (rows.HasAlpha())
        read.Picture.AddAlpha(0);
    std::vector<std::uint8_t> bgr(3 * static_cast<std::size_t>(read.Width));
    std::vector<std::uint8_t> alpha(rows.HasAlpha() ? static_cast<std::size_t>(read.Width) : 0);
    std::int32_t next = 0; // the preview row whose source row comes next
    for (std::int32_t y = 0; y < read.Height; ++y) {
        rows.ReadRow(bgr.data(), alpha.data());
        if (next >= size.Height || PreviewSource(next, size.Height, read.Height) != y)
            continue;
        std::uint8_t* out = read.Picture.PixelRow(next);
        std::uint8_t* outAlpha = rows.HasAlpha() ? read.Picture.AlphaRow(next) : nullptr;
        for (std::int32_t c = 0; c < size.Width; ++c) {
            const auto x = static_cast<std::size_t>(PreviewSource(c, size.Width, read.Width));
            std::memcpy(out + 3 * c, bgr.data() + 3 * x, 3);
            if (outAlpha)
                outAlpha[c] = alpha[x];
        }
        ++next;
    }
    return read;
}

} // namespace

PreviewSize FitPreview(std::int32_t width, std::int32_t height, std::int32_t maxSide) {
    if (width <= 0 || height <= 0 || maxSide <= 0)
        return {};
    if (width <= maxSide && height <= maxSide)
        return {width, height};
    // As Qt's aspect-keeping fit: the longer side takes maxSide, the other is cut down.
    if (std::int64_t{width} >= std::int64_t{height})
        return {maxSide, static_cast<std::int32_t>(
                             std::max<std::int64_t>(1, std::int64_t{height} * maxSide / width))};
    return {static_cast<std::int32_t>(
                std::max<std::int64_t>(1, std::int64_t{width} * maxSide / height)),
            maxSide};
}

std::int32_t PreviewSource(std::int32_t i, std::int32_t n, std::int32_t size) {
    return static_cast<std::int32_t>((2 * std::int64_t{i} + 1) * size / (2 * std::int64_t{n}));
}

PreviewRead ReadPreview(const std::string& path, std::int32_t maxSide) {
    // Icons, metafiles and other names give no picture, as when they are opened.
    const PictureFormat named = FormatForExtension(path);
    if (named == PictureFormat::Unknown)
        return {};
    const ReadOnlyFile file(path);
    std::array<std::uint8_t, 33> head{}; // a PNG's signature and IHDR
    const std::size_t got = file.ReadAt(0, head);
    switch (ContentFormat(std::span(head).first(got), path)) {
    case PictureFormat::Bmp:
        return BmpPreview(file, maxSide);
    case PictureFormat::Png:
        return PngPreview(file, std::span(head).first(got), maxSide);
    default:
        break;
    }
    PreviewRead read;
    if (file.Size() > kWholePreviewBytes)
        return read;
    read.Picture = DecodePicture(file.ReadAll(), kWholePreviewBytes).picture;
    read.Width = read.Picture.Width();
    read.Height = read.Picture.Height();
    read.Picture = Scaled(read.Picture, FitPreview(read.Width, read.Height, maxSide));
    return read;
}

} // namespace rindel
