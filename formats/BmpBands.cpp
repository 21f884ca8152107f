#include "formats/BmpBands.h"

#include "files/ReadOnlyFile.h"
#include "files/SafeFile.h"
#include "formats/BmpReader.h"

#include <algorithm>
#include <cstring>

namespace rindel {

namespace {

// Rows looked at a time while the alpha of a file is checked.
constexpr std::int32_t kScanRows = 256;

} // namespace

bool BmpBandReader::Takes(const BmpLayout& layout) {
    return layout.Coding == BmpCoding::Rgb24 || layout.Coding == BmpCoding::Indexed ||
           layout.Coding == BmpCoding::BitFields;
}

BmpBandReader::BmpBandReader(const ReadOnlyFile& file, const BmpLayout& layout)
    : m_file(file), m_layout(layout) {
    m_shape = {layout.Width, layout.Height, layout.Order, layout.Form, layout.Source, false};
    if (layout.Header.AlphaMask == 0)
        return;
    // A band decoded alone drops an alpha of zeros; the whole file says whether it has one.
    Bitmap band;
    std::vector<std::uint8_t> scratch;
    for (std::int32_t first = 0; first < layout.Height && !m_shape.Alpha; first += kScanRows) {
        Decode(first, std::min(kScanRows, layout.Height - first), band, scratch);
        m_shape.Alpha = band.HasAlpha();
    }
}

void BmpBandReader::Decode(std::int32_t first, std::int32_t count, Bitmap& band,
                           std::vector<std::uint8_t>& scratch) const {
    const bool fresh = band.IsEmpty() || band.Height() != count;
    if (fresh)
        band = Bitmap::CreateBlack(m_layout.Width, count, m_layout.Order, m_layout.Form,
                                   m_layout.Source);
    const std::uint64_t start = static_cast<std::uint64_t>(first) * m_layout.FileStride;
    const std::uint64_t wanted = static_cast<std::uint64_t>(count) * m_layout.FileStride;
    const std::uint64_t supplied =
        start < m_layout.PixelBytes ? std::min(wanted, m_layout.PixelBytes - start) : 0;
    if (m_layout.Coding == BmpCoding::Rgb24) {
        // The file's rows are the picture's rows: read straight into them.
        const std::size_t got =
            m_file.ReadAt(m_layout.PixelOffset + start,
                          std::span(band.ImageData(), static_cast<std::size_t>(supplied)));
        if (!fresh)
            std::memset(band.ImageData() + got, 0, band.ImageBytes() - got);
        return;
    }
    scratch.resize(static_cast<std::size_t>(supplied));
    scratch.resize(m_file.ReadAt(m_layout.PixelOffset + start, scratch));
    if (!fresh) {
        std::memset(band.ImageData(), 0, band.ImageBytes());
        band.DropAlpha();
    }
    BmpLayout rows = m_layout;
    rows.Height = count;
    rows.PixelBytes = scratch.size();
    DecodeBmpPixels(rows, scratch, band);
}

void BmpBandReader::Read(std::int32_t first, std::int32_t count, Bitmap& band,
                         std::vector<std::uint8_t>& scratch) const {
    Decode(first, count, band, scratch);
    // A band of zeros in a file that has alpha elsewhere keeps its zeros.
    if (m_shape.Alpha && !band.HasAlpha())
        band.AddAlpha(0);
}

BmpBandWriter::BmpBandWriter(FileReplacement& file, const BmpShape& shape)
    : m_file(file), m_shape(shape) {
    const std::vector<std::uint8_t> headers = EncodeBmpHeaders(shape);
    m_rowsAt = headers.size();
    m_rowBytes =
        shape.Alpha ? 4 * static_cast<std::uint64_t>(shape.Width) : Bitmap::StrideFor(shape.Width);
    // Room found once for the whole picture is cheaper than at every band's write.
    m_file.Reserve(m_rowsAt + static_cast<std::uint64_t>(shape.Height) * m_rowBytes);
    m_file.Write(std::as_bytes(std::span(headers)));
    m_reversed = (shape.Order == RowOrder::BottomUp) != BmpWritesBottomUp(shape);
}

void BmpBandWriter::Write(const Bitmap& band, std::int32_t from, std::int32_t count,
                          std::int32_t first, std::vector<std::uint8_t>& out) {
    if (count <= 0)
        return;
    // The file row of the lowest file offset among these.
    const std::int32_t lowest = m_reversed ? m_shape.Height - (first + count) : first;
    const std::uint64_t at = m_rowsAt + static_cast<std::uint64_t>(lowest) * m_rowBytes;
    const auto rowIndex = [&](std::int32_t k) { // k-th row written, in file order
        return m_reversed ? from + count - 1 - k : from + k;
    };
    if (!m_shape.Alpha && !m_reversed) {
        const std::uint8_t* rows = band.StoredRow(from);
        m_file.WriteAt(
            at, std::as_bytes(std::span(rows, static_cast<std::size_t>(count) * band.Stride())));
        return;
    }
    out.resize(static_cast<std::size_t>(count) * m_rowBytes);
    const auto width = static_cast<std::size_t>(m_shape.Width);
    for (std::int32_t k = 0; k < count; ++k) {
        std::uint8_t* row = out.data() + static_cast<std::size_t>(k) * m_rowBytes;
        const std::uint8_t* colour = band.StoredRow(rowIndex(k));
        if (!m_shape.Alpha) {
            std::memcpy(row, colour, band.Stride());
            continue;
        }
        // Blue, green, red, alpha, as EncodedBmp builds them.
        const std::uint8_t* alpha = band.StoredAlphaRow(rowIndex(k));
        for (std::size_t x = 0; x < width; ++x, row += 4) {
            row[0] = colour[3 * x];
            row[1] = colour[3 * x + 1];
            row[2] = colour[3 * x + 2];
            row[3] = alpha[x];
        }
    }
    m_file.WriteAt(at, std::as_bytes(std::span(out)));
}

} // namespace rindel
