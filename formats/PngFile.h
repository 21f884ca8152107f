#pragma once

#include "core/Bitmap.h"
#include "formats/Formats.h"
#include "formats/ParallelDeflate.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

// DecodePng and EncodePng are declared with the other formats in Formats.h. DecodePng
// is built on libspng: stored sample values, no gamma or colour-profile correction; 16-bit samples
// are rounded to 8 bits; the picture has an alpha plane only when the file has alpha
// or tRNS. EncodePng writes a palette when there are at most 256 colours (on the
// smallest pictures only when it is smaller), else RGB or RGBA, its own chunks around
// rows deflated by zlib on several threads. EncodePngIndexed writes through the same
// palette writer, with the palette it is given.

namespace rindel {

class FileReplacement;
class ReadOnlyFile;

// Whether a PNG file's first bytes (32 are enough) say its rows come one after another
// from the top: not interlaced, so that PngRowReader can read it.
bool PngRowsInOrder(std::span<const std::uint8_t> head);

// A PNG file's rows read one after another from the top, never holding the file or the
// picture, each as DecodePng gives it; not for an interlaced file.
class PngRowReader {
public:
    // Fails as DecodePng fails on the same headers.
    explicit PngRowReader(const ReadOnlyFile& file);
    ~PngRowReader();
    PngRowReader(const PngRowReader&) = delete;
    PngRowReader& operator=(const PngRowReader&) = delete;

    std::int32_t Width() const;
    std::int32_t Height() const;
    bool HasAlpha() const;

    // The next row: blue, green, red for each pixel, and its alpha when HasAlpha. After
    // the last row, the chunks that follow the rows are checked, as DecodePng checks
    // them. Fails as DecodePng fails on the same bytes.
    void ReadRow(std::uint8_t* bgr, std::uint8_t* alpha);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// The colours EncodePng would give a palette, gathered a band at a time from the top:
// at most 256 (colour and alpha), in the order first met.
class PngPaletteGatherer {
public:
    // The colours of a band's rows [from, from + count), in that band's order; false when
    // they are more than 256 alone. Any thread, any order.
    static bool Gather(const Bitmap& band, std::int32_t from, std::int32_t count,
                       std::vector<std::uint32_t>& colours);
    // A band's colours after those of every band above it; false once they are more
    // than 256 together.
    bool Add(std::span<const std::uint32_t> colours);
    const std::vector<std::uint32_t>& Colours() const { return m_colours; }

private:
    std::vector<std::uint32_t> m_colours; // 0xAARRGGBB
    std::vector<std::uint32_t> m_sorted;
};

// A PNG file written a band of rows at a time from the top through a file replacement,
// with the pixels EncodePng gives the whole picture: the palette given (the colours
// PngPaletteGatherer found), else RGB or RGBA. Each band is deflated alone, so the
// bytes of the rows' stream may differ.
class PngBandWriter {
public:
    // Writes the chunks before the rows.
    PngBandWriter(FileReplacement& file, std::int32_t width, std::int32_t height, bool alpha,
                  std::span<const std::uint32_t> palette);
    ~PngBandWriter();

    // Rows [from, from + count) of band, top-down, the picture's rows [first, first +
    // count); the row above them, when there is one, is band's row from - 1. Any thread,
    // any order.
    void Encode(const Bitmap& band, std::int32_t from, std::int32_t count, std::int32_t first,
                std::vector<std::uint8_t>& rows, DeflatedBand& deflated) const;
    // The bands' Encode results, one after another from the top.
    void Write(const DeflatedBand& deflated);
    // After the last band: the stream's end and the last chunk.
    void Finish();

private:
    void Flush(bool all);

    FileReplacement& m_file;
    std::int32_t m_width;
    std::int32_t m_height;
    bool m_alpha;
    std::vector<std::uint32_t> m_palette;
    int m_depth = 8;
    std::vector<std::uint8_t> m_pending; // of the zlib stream, not yet in a chunk
    std::uint32_t m_adler = 1;
    bool m_first = true;
};

} // namespace rindel
