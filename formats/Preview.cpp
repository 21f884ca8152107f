#include "formats/Preview.h"

#include "core/BmpLayout.h"
#include "core/BmpReader.h"
#include "core/ByteWriter.h"
#include "core/Error.h"
#include "core/Messages.h"
#include "core/ReadOnlyFile.h"
#include "formats/Formats.h"
#include "formats/PictureSize.h"

#include <spng.h>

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

constexpr std::string_view kPng = "PNG";

struct ContextDeleter {
    void operator()(spng_ctx* context) const { spng_ctx_free(context); }
};

[[noreturn]] void RefusePng(int code) {
    if (code == SPNG_EMEM)
        throw std::bad_alloc();
    throw Error(Msg::BadPicture(kPng, spng_strerror(code)));
}

void CheckPng(int code) {
    if (code != SPNG_OK)
        RefusePng(code);
}

struct FileStream {
    const ReadOnlyFile* File;
    std::uint64_t Position = 0;
};

int ReadStream(spng_ctx*, void* user, void* destination, std::size_t length) {
    auto& stream = *static_cast<FileStream*>(user);
    try {
        const std::size_t got = stream.File->ReadAt(
            stream.Position, std::span(static_cast<std::uint8_t*>(destination), length));
        stream.Position += got;
        return got == length ? 0 : SPNG_IO_EOF;
    } catch (const Error&) {
        return SPNG_IO_ERROR;
    }
}

std::uint8_t To8(std::uint16_t v) {
    return static_cast<std::uint8_t>((v * 255u + 32767u) / 65535u);
}

// The PNG decoded a row at a time, the sampled rows' sampled pixels kept. The samples
// are converted as the PNG decoder converts them.
PreviewRead PngPreview(const ReadOnlyFile& file, std::int32_t maxSide) {
    PreviewRead read;
    const std::unique_ptr<spng_ctx, ContextDeleter> context(spng_ctx_new(0));
    if (!context)
        throw std::bad_alloc();
    spng_ctx* ctx = context.get();
    FileStream stream{&file};
    const auto maxSideOf = [](std::size_t perPixel) {
        return static_cast<std::uint32_t>(std::min<std::size_t>(
            kMaxPixelImageBytes / perPixel, std::numeric_limits<std::int32_t>::max()));
    };
    CheckPng(spng_set_image_limits(ctx, maxSideOf(3), maxSideOf(4)));
    CheckPng(spng_set_chunk_limits(ctx, std::size_t{16} << 20, std::size_t{64} << 20));
    CheckPng(spng_set_png_stream(ctx, &ReadStream, &stream));
    spng_ihdr header{};
    CheckPng(spng_get_ihdr(ctx, &header));
    CheckPictureSize(kPng, header.width, header.height, kMaxPixelImageBytes);
    read.Width = static_cast<std::int32_t>(header.width);
    read.Height = static_cast<std::int32_t>(header.height);
    const PreviewSize size = FitPreview(read.Width, read.Height, maxSide);

    spng_trns transparency{};
    const int trns = spng_get_trns(ctx, &transparency);
    if (trns != SPNG_OK && trns != SPNG_ECHUNKAVAIL)
        RefusePng(trns);
    const bool hasAlpha = trns == SPNG_OK || header.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA ||
                          header.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    const bool wide = header.bit_depth == 16;
    const std::size_t channels = wide || hasAlpha ? 4 : 3;
    const std::size_t sampleBytes = wide ? 2 : 1;
    const std::uint64_t rowBytes = std::uint64_t{header.width} * channels * sampleBytes;
    if (header.interlace_method == SPNG_INTERLACE_ADAM7 || rowBytes > kWholePreviewBytes) {
        // Adam-7 rows come pass by pass: such a file is read whole, when it is small.
        if (file.Size() <= kWholePreviewBytes &&
            Bitmap::StrideFor(read.Width) * static_cast<std::uint64_t>(read.Height) <=
                kWholePreviewBytes &&
            rowBytes <= kWholePreviewBytes)
            read.Picture = Scaled(DecodePicture(file.ReadAll()).picture, size);
        return read;
    }

    read.Picture = Bitmap::CreateBlack(size.Width, size.Height, RowOrder::TopDown, HeaderForm::Info,
                                       BmpSource{});
    if (hasAlpha)
        read.Picture.AddAlpha(0);
    const int format = wide ? SPNG_FMT_RGBA16 : hasAlpha ? SPNG_FMT_RGBA8 : SPNG_FMT_RGB8;
    CheckPng(
        spng_decode_image(ctx, nullptr, 0, format, SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE));
    std::vector<std::uint8_t> row(static_cast<std::size_t>(rowBytes));
    std::int32_t next = 0; // the preview row whose source row comes next
    for (std::int32_t y = 0; y < read.Height; ++y) {
        const int code = spng_decode_row(ctx, row.data(), row.size());
        if (code != SPNG_OK && code != SPNG_EOI)
            RefusePng(code);
        if (next < size.Height && PreviewSource(next, size.Height, read.Height) == y) {
            std::uint8_t* out = read.Picture.PixelRow(next);
            std::uint8_t* alpha = hasAlpha ? read.Picture.AlphaRow(next) : nullptr;
            for (std::int32_t c = 0; c < size.Width; ++c) {
                const auto x = static_cast<std::size_t>(PreviewSource(c, size.Width, read.Width));
                const std::uint8_t* at = row.data() + x * channels * sampleBytes;
                const auto sample = [&](std::size_t i) {
                    if (!wide)
                        return at[i];
                    std::uint16_t value;
                    std::memcpy(&value, at + 2 * i, 2); // libspng gives host order
                    return To8(value);
                };
                out[3 * c] = sample(2);
                out[3 * c + 1] = sample(1);
                out[3 * c + 2] = sample(0);
                if (alpha)
                    alpha[c] = sample(3);
            }
            ++next;
        }
        if (code == SPNG_EOI)
            break;
    }
    CheckPng(spng_decode_chunks(ctx));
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
    std::array<std::uint8_t, 16> head{};
    const std::size_t got = file.ReadAt(0, head);
    switch (ContentFormat(std::span(head).first(got), path)) {
    case PictureFormat::Bmp:
        return BmpPreview(file, maxSide);
    case PictureFormat::Png:
        return PngPreview(file, maxSide);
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
