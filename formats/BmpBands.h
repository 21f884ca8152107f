#pragma once

#include "core/Bitmap.h"
#include "formats/BmpLayout.h"
#include "formats/BmpWriter.h"

#include <cstdint>
#include <vector>

namespace rindel {

class FileReplacement;
class ReadOnlyFile;

// A BMP file read a band of rows at a time, each band as LoadBmpFile would decode
// those rows: for pictures never held whole. Bands may be read on several threads at
// once.
class BmpBandReader {
public:
    // Uncompressed rows only; run-length codes cannot be entered part-way.
    static bool Takes(const BmpLayout& layout);

    // Reads the file through once when its alpha mask may hold only zeros, which
    // mean no alpha (as LoadBmpFile tells). Fails with the stream-read message.
    BmpBandReader(const ReadOnlyFile& file, const BmpLayout& layout);

    // The shape LoadBmpFile's picture would have.
    const BmpShape& Shape() const { return m_shape; }

    // The stored rows [first, first + count), the first in the file being 0, into band
    // as a picture of count rows in the file's row order; rows the file lacks are
    // black. A band of that size is reused, so that its memory is not made anew for
    // every band; scratch is for the file's rows.
    void Read(std::int32_t first, std::int32_t count, Bitmap& band,
              std::vector<std::uint8_t>& scratch) const;

private:
    void Decode(std::int32_t first, std::int32_t count, Bitmap& band,
                std::vector<std::uint8_t>& scratch) const;

    const ReadOnlyFile& m_file;
    BmpLayout m_layout;
    BmpShape m_shape;
};

// The rows of a BMP file written a band at a time, at their place in the file, as
// SaveBmpFile would write the whole picture of that shape. Bands may be written on
// several threads at once, in any order.
class BmpBandWriter {
public:
    // Writes the headers.
    BmpBandWriter(FileReplacement& file, const BmpShape& shape);

    // Writes rows [from, from + count) of band (stored rows as the reader gives them)
    // as the stored rows [first, first + count) of the picture; scratch is for rows
    // that are not written where they lie.
    void Write(const Bitmap& band, std::int32_t from, std::int32_t count, std::int32_t first,
               std::vector<std::uint8_t>& scratch);

private:
    FileReplacement& m_file;
    BmpShape m_shape;
    std::uint64_t m_rowsAt = 0;
    std::uint64_t m_rowBytes = 0;
    bool m_reversed = false; // rows go to the file in the other order than stored
};

} // namespace rindel
