#pragma once

#include "core/Bitmap.h"
#include "formats/Formats.h"
#include "formats/ParallelDeflate.h"

#include <array>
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

// Where a PNG's compressed rows wait, in the order they are appended, until the file's
// chunks are written.
class PngPieceStore {
public:
    virtual ~PngPieceStore() = default;
    // Fails as the result's own writing would.
    virtual void Append(std::span<const std::uint8_t> bytes) = 0;
    // The bytes appended from offset on, as many as fit bytes.
    virtual void ReadAt(std::uint64_t offset, std::span<std::uint8_t> bytes) const = 0;
};

// A PNG file made a band of rows at a time from the top in one pass over them, with the
// pixels, colour type, palette and chunks EncodePng gives the whole picture, though
// whether that takes a palette is known only at the end. While the colours so far fit
// a palette, each band is deflated as indices into the colours in the order first met;
// from the band that brings a 257th on, as true colour, and the bands before it are made
// true colour again from their indices at the end. A band whose indices took fewer bits
// than the last one's is packed again then. The pieces wait in the stores, so the
// picture is never held.
class PngOnePassWriter {
public:
    // A worker's band, kept from its band before.
    struct Band {
        std::vector<std::uint32_t> colours; // its own, in the order first met
        std::vector<std::uint8_t> indices;  // into colours, a pixel each
        bool gathered = false;              // colours and indices are the band's
        std::array<std::uint8_t, 256> renumber{};
        int depth = 0; // bits an index; 0: true colour
        std::vector<std::uint8_t> rows;
        DeflatedBand deflated;
    };

    // threads: the most that Finish works on at once.
    PngOnePassWriter(std::int32_t width, std::int32_t height, bool alpha, unsigned threads,
                     PngPieceStore& indexed, PngPieceStore& trueColour);
    ~PngOnePassWriter();
    PngOnePassWriter(const PngOnePassWriter&) = delete;
    PngOnePassWriter& operator=(const PngOnePassWriter&) = delete;

    // Rows [from, from + count) of band, top-down, the picture's rows [first, first +
    // count); the row above them, when there is one, is band's row from - 1. Gather and
    // Deflate: any thread, any order; Settle, then Store: one band after the other from
    // the top, Settle after that band's Gather, Store after its Deflate.
    void Gather(const Bitmap& band, std::int32_t from, std::int32_t count, Band& work) const;
    void Settle(Band& work);
    void Deflate(const Bitmap& band, std::int32_t from, std::int32_t count, std::int32_t first,
                 Band& work) const;
    void Store(std::int32_t first, std::int32_t count, const Band& work);
    // Once the result is known to take true colour, its chunks go to file as its bands
    // are stored instead of waiting for the end; Finish is then given the same file.
    void StreamTo(FileReplacement& file);
    // After the last band: the whole file, written to file.
    void Finish(FileReplacement& file);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace rindel
