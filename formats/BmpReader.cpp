#include "formats/BmpReader.h"

#include "core/Error.h"
#include "core/Messages.h"
#include "files/ReadOnlyFile.h"
#include "formats/BmpLayout.h"
#include "formats/ByteReader.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

namespace rindel {

namespace {

using Colour = std::array<std::uint8_t, 3>; // blue, green, red, as the rows hold them

void PutColour(std::uint8_t* pixel, const Colour& colour) {
    std::memcpy(pixel, colour.data(), 3);
}

template <int Bits>
void DecodeIndexedRow(std::span<const std::uint8_t> row, std::int32_t width,
                      const BmpPalette& palette, std::uint8_t* out) {
    constexpr unsigned kPerByte = 8 / Bits;
    constexpr unsigned kIndexMask = (1u << Bits) - 1;
    // A row cut short by the end of the data sets only the pixels it holds.
    const auto pixels = static_cast<std::size_t>(std::min<std::uint64_t>(
        static_cast<std::uint64_t>(width), row.size() * std::uint64_t{kPerByte}));
    for (std::size_t x = 0; x < pixels; ++x) {
        const unsigned shift = 8 - Bits - (x % kPerByte) * Bits; // leftmost pixel in the high bits
        PutColour(out + 3 * x, palette[(row[x / kPerByte] >> shift) & kIndexMask]);
    }
}

// One bit-field channel, scaled so that its largest value becomes 255.
class Channel {
public:
    explicit Channel(std::uint32_t mask)
        : m_mask(mask), m_shift(mask == 0 ? 0 : std::countr_zero(mask)), m_max(mask >> m_shift) {
        if (m_max != 0 && m_max <= 0xFFFF) {
            m_table.resize(m_max + 1);
            for (std::uint32_t v = 0; v <= m_max; ++v)
                m_table[v] = Scale(v);
        }
    }

    std::uint8_t operator()(std::uint32_t pixel) const {
        const std::uint32_t value = (pixel & m_mask) >> m_shift;
        return m_table.empty() ? Scale(value) : m_table[value];
    }

private:
    // round(v * 255 / max), exact for channels of any width.
    std::uint8_t Scale(std::uint32_t value) const {
        if (m_max == 0)
            return 0;
        return static_cast<std::uint8_t>((std::uint64_t{value} * 510 + m_max) /
                                         (std::uint64_t{m_max} * 2));
    }

    std::uint32_t m_mask;
    int m_shift;
    std::uint32_t m_max;
    std::vector<std::uint8_t> m_table;
};

void DecodeBitFieldRows(const BmpLayout& layout, ByteReader& in, Bitmap& picture) {
    const Channel red(layout.Header.Masks[0]);
    const Channel green(layout.Header.Masks[1]);
    const Channel blue(layout.Header.Masks[2]);
    const Channel alpha(layout.Header.AlphaMask);
    const bool withAlpha = layout.Header.AlphaMask != 0;
    if (withAlpha)
        picture.AddAlpha(); // rows the file lacks stay opaque black, as without alpha
    bool anySeen = false;
    const std::size_t pixelBytes = layout.Header.BitCount / 8;
    for (std::int32_t i = 0; i < layout.Height && in.Remaining() > 0; ++i) {
        const auto row = in.TakeAtMost(layout.FileStride);
        const std::size_t pixels =
            std::min<std::size_t>(static_cast<std::size_t>(layout.Width), row.size() / pixelBytes);
        std::uint8_t* out = picture.StoredRow(i);
        std::uint8_t* outAlpha = withAlpha ? picture.StoredAlphaRow(i) : nullptr;
        for (std::size_t x = 0; x < pixels; ++x) {
            const std::size_t at = x * pixelBytes;
            std::uint32_t value = row[at] | std::uint32_t{row[at + 1]} << 8;
            if (pixelBytes == 4)
                value |= std::uint32_t{row[at + 2]} << 16 | std::uint32_t{row[at + 3]} << 24;
            out[3 * x] = blue(value);
            out[3 * x + 1] = green(value);
            out[3 * x + 2] = red(value);
            if (outAlpha) {
                outAlpha[x] = alpha(value);
                anySeen = anySeen || outAlpha[x] != 0;
            }
        }
    }
    // Writers that fill the alpha bytes with zeros mean no transparency: taken at its
    // word, such a picture would be invisible and no fill would touch it.
    if (withAlpha && !anySeen)
        picture.DropAlpha();
}

void DecodeIndexedRows(const BmpLayout& layout, ByteReader& in, Bitmap& picture) {
    for (std::int32_t i = 0; i < layout.Height && in.Remaining() > 0; ++i) {
        const auto row = in.TakeAtMost(layout.FileStride);
        std::uint8_t* out = picture.StoredRow(i);
        switch (layout.Header.BitCount) {
        case 1:
            DecodeIndexedRow<1>(row, layout.Width, layout.Palette, out);
            break;
        case 2:
            DecodeIndexedRow<2>(row, layout.Width, layout.Palette, out);
            break;
        case 4:
            DecodeIndexedRow<4>(row, layout.Width, layout.Palette, out);
            break;
        default:
            DecodeIndexedRow<8>(row, layout.Width, layout.Palette, out);
            break;
        }
    }
}

// Where run-length codes put their pixels: a position that only moves forward,
// with pixels beyond the right edge dropped.
class RleCursor {
public:
    explicit RleCursor(Bitmap& picture)
        : m_picture(picture), m_width(picture.Width()), m_height(picture.Height()) {}

    bool PastEnd() const { return m_row >= m_height; }
    // The rows not yet finished: the one in progress and all below it.
    std::int32_t RowsLeft() const {
        return static_cast<std::int32_t>(std::max<std::int64_t>(0, m_height - m_row));
    }
    void Put(const Colour& colour) {
        if (m_x < m_width) {
            if (!m_line)
                m_line = m_picture.StoredRow(static_cast<std::int32_t>(m_row));
            PutColour(m_line + 3 * m_x, colour);
        }
        ++m_x;
    }
    void EndOfLine() { Move(-m_x, 1); }
    void Move(std::int64_t dx, std::int64_t dy) {
        m_x += dx;
        if (dy != 0) {
            m_row += dy;
            m_line = nullptr;
        }
    }

private:
    Bitmap& m_picture;
    std::int64_t m_width;
    std::int64_t m_height;
    std::int64_t m_x = 0;
    std::int64_t m_row = 0;
    std::uint8_t* m_line = nullptr;
};

// BI_RLE8, BI_RLE4 and the OS/2 RLE24. Data that ends early or runs past the
// last row ends the picture; pixels no code sets stay black. Gives the rows the data
// ran out before: none when an end-of-bitmap code or the last row ended it.
std::int32_t DecodeRle(const BmpLayout& layout, ByteReader& in, Bitmap& picture) {
    const BmpPalette& palette = layout.Palette;
    const BmpCoding coding = layout.Coding;
    RleCursor cursor(picture);
    while (!cursor.PastEnd() && in.Has(2)) {
        const std::uint8_t count = in.U8();
        const std::uint8_t code = in.U8();
        if (count != 0) { // encoded run of count pixels
            if (coding == BmpCoding::Rle8) {
                for (int k = 0; k < count; ++k)
                    cursor.Put(palette[code]);
            } else if (coding == BmpCoding::Rle4) {
                for (int k = 0; k < count; ++k)
                    cursor.Put(palette[k % 2 == 0 ? code >> 4 : code & 0x0F]);
            } else {
                if (!in.Has(2))
                    return cursor.RowsLeft();
                const Colour colour{code, in.U8(), in.U8()};
                for (int k = 0; k < count; ++k)
                    cursor.Put(colour);
            }
            continue;
        }
        switch (code) {
        case 0:
            cursor.EndOfLine();
            break;
        case 1:
            return 0; // end of bitmap: pixels no code set are the file's meaning
        case 2:
            if (!in.Has(2))
                return cursor.RowsLeft();
            {
                const std::uint8_t dx = in.U8();
                const std::uint8_t dy = in.U8();
                cursor.Move(dx, dy);
            }
            break;
        default: { // absolute run of code pixels, padded to a 16-bit boundary
            std::size_t bytes = code;
            if (coding == BmpCoding::Rle4)
                bytes = (bytes + 1) / 2;
            else if (coding == BmpCoding::Rle24)
                bytes *= 3;
            const auto run = in.TakeAtMost(bytes + bytes % 2);
            if (coding == BmpCoding::Rle8) {
                for (std::size_t k = 0; k < std::min<std::size_t>(code, run.size()); ++k)
                    cursor.Put(palette[run[k]]);
            } else if (coding == BmpCoding::Rle4) {
                for (std::size_t k = 0; k < std::min<std::size_t>(code, run.size() * 2); ++k)
                    cursor.Put(palette[k % 2 == 0 ? run[k / 2] >> 4 : run[k / 2] & 0x0F]);
            } else {
                for (std::size_t k = 0; k < std::min<std::size_t>(code, run.size() / 3); ++k)
                    cursor.Put({run[3 * k], run[3 * k + 1], run[3 * k + 2]});
            }
            break;
        }
        }
    }
    return cursor.RowsLeft();
}

Bitmap CreatePicture(const BmpLayout& layout, std::size_t maxImageBytes) {
    return Bitmap::CreateBlack(layout.Width, layout.Height, layout.Order, layout.Form,
                               layout.Source, maxImageBytes);
}

// pixels: the layout's pixel bytes, already cut to what the file supplies. Gives the
// rows the data did not hold whole.
std::int32_t DecodePixels(const BmpLayout& layout, std::span<const std::uint8_t> pixels,
                          Bitmap& picture) {
    ByteReader in(pixels, &Msg::BadBitmap);
    switch (layout.Coding) {
    case BmpCoding::Rgb24: {
        // The file's rows are the picture's rows; what the file lacks stays black.
        const auto bytes = in.TakeAtMost(picture.ImageBytes());
        std::copy(bytes.begin(), bytes.end(), picture.ImageData());
        break;
    }
    case BmpCoding::Indexed:
        DecodeIndexedRows(layout, in, picture);
        break;
    case BmpCoding::BitFields:
        DecodeBitFieldRows(layout, in, picture);
        break;
    case BmpCoding::Rle4:
    case BmpCoding::Rle8:
    case BmpCoding::Rle24:
        return DecodeRle(layout, in, picture);
    }
    return MissingArrayRows(layout);
}

void Report(std::int32_t* missingRows, std::int32_t rows) {
    if (missingRows)
        *missingRows = rows;
}

} // namespace

std::int32_t MissingArrayRows(const BmpLayout& layout) {
    // A missing row's padding alone does not count.
    const std::uint64_t rowBytes =
        (static_cast<std::uint64_t>(layout.Width) * layout.Header.BitCount + 7) / 8;
    const auto height = static_cast<std::uint64_t>(layout.Height);
    const std::uint64_t whole =
        layout.PixelBytes < rowBytes || layout.FileStride == 0
            ? 0
            : std::min(height, (layout.PixelBytes - rowBytes) / layout.FileStride + 1);
    return static_cast<std::int32_t>(height - whole);
}

std::int32_t DecodeBmpPixels(const BmpLayout& layout, std::span<const std::uint8_t> pixels,
                             Bitmap& picture) {
    return DecodePixels(layout, pixels, picture);
}

Bitmap DecodeBmp(std::span<const std::uint8_t> file, std::size_t maxImageBytes,
                 std::int32_t* missingRows) {
    Report(missingRows, 0);
    if (file.empty())
        return Bitmap();
    const BmpLayout layout = ParseBmpLayout(file, file.size(), maxImageBytes);
    Bitmap picture = CreatePicture(layout, maxImageBytes);
    ByteReader in(file, &Msg::BadBitmap);
    in.Seek(static_cast<std::size_t>(layout.PixelOffset));
    Report(missingRows,
           DecodePixels(layout, in.Take(static_cast<std::size_t>(layout.PixelBytes)), picture));
    return picture;
}

Bitmap LoadBmpFile(const std::string& path) {
    return LoadBmpFile(ReadOnlyFile(path));
}

void ReadBmpFile(Bitmap& picture, const std::string& path) {
    picture = LoadBmpFile(path);
}

Bitmap LoadBmpFile(const ReadOnlyFile& file, std::size_t maxImageBytes, std::int32_t* missingRows) {
    Report(missingRows, 0);
    if (file.Size() == 0)
        return Bitmap();
    const BmpLayout layout = ReadBmpLayout(file, maxImageBytes);
    Bitmap picture = CreatePicture(layout, maxImageBytes);
    if (layout.Coding == BmpCoding::Rgb24) {
        // The common case goes from the file straight into the picture's rows.
        // The size can shrink between the header's reading and this one.
        BmpLayout read = layout;
        read.PixelBytes =
            file.ReadAt(layout.PixelOffset, std::span(picture.ImageData(),
                                                      static_cast<std::size_t>(layout.PixelBytes)));
        Report(missingRows, MissingArrayRows(read));
        return picture;
    }
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(layout.PixelBytes));
    pixels.resize(file.ReadAt(layout.PixelOffset, pixels));
    BmpLayout read = layout;
    read.PixelBytes = pixels.size();
    Report(missingRows, DecodePixels(read, pixels, picture));
    return picture;
}

} // namespace rindel
