/*
 * Encodes bitmaps as PNG by three routes: a whole picture into memory, bands into a file with the
 * palette given beforehand, and bands in one pass where compressed pieces wait in stores until it
 * is known whether 256 colours are enough. The routes share one small hash table for colours, pack
 * indices into 1, 2, 4 or 8 bits, filter true-colour rows, and join separately deflated bands into
 * one zlib stream. Bands must reach the writing steps in picture order, because both the stream
 * and its running checksum are built by appending.
 */
#include "formats/PngFile.h"

#include "core/Error.h"
#include "core/Messages.h"
#include "core/ParallelFor.h"
#include "files/SafeFile.h"
#include "formats/ParallelDeflate.h"
#include "formats/PictureSize.h"
#include "formats/PngChunks.h"
#include "formats/PngRowFilter.h"

#include <spng.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include <zlib.h>

namespace rindel {

namespace {

constexpr std::string_view kPng = "PNG";

// At most 256 colours (with their alpha) as a palette, or none when there are more.
struct Palette {
    // An index is a position here, so entries may be added at the end but never moved or removed
    // once indices exist.
    std::vector<std::uint32_t> colours; // 0xAARRGGBB
    std::vector<std::uint8_t> indices;  // one a pixel, rows from the top
};

// Alpha is part of the key, so the same colour at two opacities takes two entries. Blue 1, green
// 2, red 3 at alpha 255 gives 0xFF030201.
std::uint32_t Key(const std::uint8_t* bgr, std::uint8_t alpha) {
    return std::uint32_t{alpha} << 24 | std::uint32_t{bgr[2]} << 16 | std::uint32_t{bgr[1]} << 8 |
           bgr[0];
}

// Open addressing over twice a palette's room.
class ColourSlots {
public:
    // -1 marks a free slot; the indices 0 to 255 fit the signed 16-bit slots beside it.
    ColourSlots() { m_slots.fill(-1); }

    // The colour's index among colours, added when new; -1 when it would be the 257th.
    int Find(std::uint32_t key, std::vector<std::uint32_t>& colours) {
        // The product wraps at 32 bits and the shift keeps its top nine, a slot from 0 to 511: key
        // 1 lands in slot 316. The shift and kSlots must change together.
        std::size_t slot = (key * 2654435761u) >> 23;
        // Probing steps to the next slot, round the end, until the key or a free slot turns up. It
        // ends because at most 256 of the 512 slots are ever filled. Slots hold only indices, so
        // each call must pass the same colours vector.
        while (m_slots[slot] >= 0 && colours[m_slots[slot]] != key)
            slot = (slot + 1) % kSlots;
        if (m_slots[slot] < 0) {
            // Nothing is stored for the refused colour, so the table and the 256 colours found so
            // far stay usable.
            if (colours.size() == 256)
                return -1;
            m_slots[slot] = static_cast<std::int16_t>(colours.size());
            colours.push_back(key);
        }
        return m_slots[slot];
    }

    // The colour's index among colours, -1 when it is not there.
    int Lookup(std::uint32_t key, const std::vector<std::uint32_t>& colours) const {
        std::size_t slot = (key * 2654435761u) >> 23;
        while (m_slots[slot] >= 0 && colours[m_slots[slot]] != key)
            slot = (slot + 1) % kSlots;
        // A free slot holds -1, which is the answer for a missing colour.
        return m_slots[slot];
    }

private:
    static constexpr std::size_t kSlots = 512;
    std::array<std::int16_t, kSlots> m_slots;
};

// One band's colours and its indices into them; false when it has more than 256.
bool CollectBand(const Bitmap& picture, std::int32_t first, std::int32_t last,
                 std::vector<std::uint32_t>& colours, std::uint8_t* index,
                 const std::atomic<bool>& tooMany) {
    // The table belongs to this call, so bands on different threads share only the flag.
    ColourSlots slots;
    const std::int32_t width = picture.Width();
    std::uint32_t lastKey = 0;
    int lastIndex = -1; // a hit on the last colour skips the search
    // The flag is looked at once a row, so a band gives up soon after another band has failed.
    for (std::int32_t y = first; y < last && !tooMany; ++y) {
        const std::uint8_t* bgr = picture.PixelRow(y);
        const std::uint8_t* alpha = picture.HasAlpha() ? picture.AlphaRow(y) : nullptr;
        for (std::int32_t x = 0; x < width; ++x, bgr += 3) {
            const std::uint32_t key = Key(bgr, alpha ? alpha[x] : 255);
            if (key != lastKey || lastIndex < 0) {
                lastIndex = slots.Find(key, colours);
                if (lastIndex < 0)
                    return false;
                lastKey = key;
            }
            *index++ = static_cast<std::uint8_t>(lastIndex);
        }
    }
    // A band stopped by the flag has unfinished indices, so it reports failure as well.
    return !tooMany;
}

// Bands collected on several threads, then their palettes merged and their indices
// renumbered into the whole picture's.
bool CollectPalette(const Bitmap& picture, Palette& palette) {
    // A band is worth a thread from 262144 pixels up: 1920 x 1080 is 2073600 pixels and gives 7
    // bands, or fewer if there are fewer cores. The clamp needs an upper bound of at least 1; the
    // height gives that because EncodePng refuses empty pictures first.
    constexpr std::size_t kMinBandPixels = std::size_t{1} << 18;
    const auto width = static_cast<std::size_t>(picture.Width());
    const auto height = static_cast<std::size_t>(picture.Height());
    const std::size_t bandCount =
        std::clamp<std::size_t>(width * height / kMinBandPixels, 1, std::min(CoreCount(), height));
    // Rounded up so that the bands cover every row. Five rows in four bands make bands of 2, 2, 1
    // and 0 rows; the min calls in band keep that last one empty instead of running past the
    // picture.
    const std::size_t bandRows = (height + bandCount - 1) / bandCount;
    palette.indices.resize(width * height);
    std::vector<std::vector<std::uint32_t>> colours(bandCount);
    std::atomic<bool> tooMany{false};
    const auto band = [&](std::size_t b) {
        return std::pair{std::min(height, b * bandRows), std::min(height, (b + 1) * bandRows)};
    };
    ParallelFor(bandCount, bandCount, [&](std::size_t b) {
        const auto [first, last] = band(b);
        if (!CollectBand(picture, static_cast<std::int32_t>(first), static_cast<std::int32_t>(last),
                         colours[b], palette.indices.data() + first * width, tooMany))
            tooMany = true;
    });
    if (tooMany)
        return false;

    // Merging runs on one thread in band order, so the palette lists colours in the order they
    // first appear from the top, whatever the number of bands or the timing of the threads.
    ColourSlots slots;
    std::vector<std::array<std::uint8_t, 256>> renumber(bandCount);
    // Neighbouring elements of a vector<bool> share bytes, so it is filled in this serial loop and
    // only read in the parallel one below.
    std::vector<bool> same(bandCount, true);
    for (std::size_t b = 0; b < bandCount; ++b) {
        for (std::size_t i = 0; i < colours[b].size(); ++i) {
            // This can fail although every band passed: two bands of 200 different colours each
            // make 400.
            const int index = slots.Find(colours[b][i], palette.colours);
            if (index < 0)
                return false;
            renumber[b][i] = static_cast<std::uint8_t>(index);
            // A band whose numbering already agrees with the picture's is left alone below. The
            // first band always is, since its colours go into an empty palette in their own order.
            same[b] = same[b] && index == static_cast<int>(i);
        }
    }
    ParallelFor(bandCount, bandCount, [&](std::size_t b) {
        if (same[b])
            return;
        const auto [first, last] = band(b);
        for (std::uint8_t *index = palette.indices.data() + first * width,
                          *end = palette.indices.data() + last * width;
             index != end; ++index)
            *index = renumber[b][*index];
    });
    return true;
}

// An Error passes through with its own message, and any other runtime_error is reworded as a
// failure to encode. std::bad_alloc is not a runtime_error and leaves unchanged.
std::vector<std::uint8_t> Deflate(std::size_t rows, std::size_t rowBytes,
                                  const BandWriter& writeBand, Effort effort = Effort::Usual) {
    try {
        return DeflateRows(rows, rowBytes, writeBand, effort);
    } catch (const Error&) {
        throw;
    } catch (const std::runtime_error& e) {
        throw Error(Msg::CannotEncode(kPng, e.what()));
    }
}

// The parameters come as colour type, then bit depth, while the fields take the depth first.
PngHeader Header(const Bitmap& picture, std::uint8_t colourType, std::uint8_t bitDepth) {
    return {static_cast<std::uint32_t>(picture.Width()),
            static_cast<std::uint32_t>(picture.Height()), bitDepth, colourType};
}

// Turns the bitmap's BGR and separate alpha row into RGB or RGBA samples. It writes three or four
// bytes a pixel according to the picture's HasAlpha, so the caller's buffer must be sized for the
// same answer.
void LoadTrueColourRow(const Bitmap& picture, std::int32_t y, std::uint8_t* out) {
    const std::uint8_t* bgr = picture.PixelRow(y);
    const std::uint8_t* a = picture.HasAlpha() ? picture.AlphaRow(y) : nullptr;
    for (std::int32_t x = 0; x < picture.Width(); ++x, bgr += 3) {
        *out++ = bgr[2];
        *out++ = bgr[1];
        *out++ = bgr[0];
        if (a)
            *out++ = a[x];
    }
}

std::vector<std::uint8_t> EncodeTrueColour(const Bitmap& picture) {
    const bool alpha = picture.HasAlpha();
    const std::size_t bpp = alpha ? 4 : 3;
    const std::size_t rowBytes = static_cast<std::size_t>(picture.Width()) * bpp;
    const std::vector<std::uint8_t> stream = Deflate(
        static_cast<std::size_t>(picture.Height()), rowBytes + 1,
        [&](std::size_t first, std::size_t last, std::vector<std::uint8_t>& out) {
            out.reserve((last - first) * (rowBytes + 1));
            // The filter and both row buffers are made anew for each band, because Append
            // overwrites the filter's buffers and bands must not share them.
            PngRowFilter filter(rowBytes, bpp);
            std::vector<std::uint8_t> prev(rowBytes, 0), row(rowBytes);
            // A band's first row is filtered against the row above it, as in one stream.
            if (first > 0)
                LoadTrueColourRow(picture, static_cast<std::int32_t>(first - 1), prev.data());
            for (std::size_t y = first; y < last; ++y) {
                LoadTrueColourRow(picture, static_cast<std::int32_t>(y), row.data());
                filter.Append(row.data(), prev.data(), out);
                // Filters predict from unfiltered samples, so the plain row becomes prev; the old
                // prev is only a buffer for the next load to overwrite.
                std::swap(row, prev);
            }
        });
    return FramePng(
        Header(picture, alpha ? SPNG_COLOR_TYPE_TRUECOLOR_ALPHA : SPNG_COLOR_TYPE_TRUECOLOR, 8), {},
        {}, stream);
}

// Expects 1 to 256 colours and one index a pixel, each below the number of colours.
std::vector<std::uint8_t> EncodeIndexed(const Bitmap& picture, const Palette& palette) {
    const std::size_t count = palette.colours.size();
    // The fewest bits that can number the entries: 2 colours take 1 bit, 3 take 2, 5 take 4 and 17
    // take 8.
    const int depth = count <= 2 ? 1 : count <= 4 ? 2 : count <= 16 ? 4 : 8;
    std::vector<std::uint8_t> plte, trns;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t colour = palette.colours[i];
        plte.insert(plte.end(),
                    {std::uint8_t(colour >> 16), std::uint8_t(colour >> 8), std::uint8_t(colour)});
        // Every entry gets its alpha first and the opaque tail goes afterwards: alphas 255, 0, 255
        // leave 255, 0. The inner 255 must stay, because tRNS matches palette entries by position.
        trns.push_back(std::uint8_t(colour >> 24));
    }
    // tRNS ends at the last entry that is not opaque, and is left out when all are.
    while (!trns.empty() && trns.back() == 255)
        trns.pop_back();

    const auto width = static_cast<std::size_t>(picture.Width());
    // Each row starts on a byte boundary, so its bits are rounded up: 5 pixels of 4 bits are 20
    // bits and take 3 bytes.
    const std::size_t rowBytes = (width * depth + 7) / 8;
    const int perByte = 8 / depth;
    const std::vector<std::uint8_t> stream = Deflate(
        static_cast<std::size_t>(picture.Height()), rowBytes + 1,
        [&](std::size_t first, std::size_t last, std::vector<std::uint8_t>& out) {
            out.reserve((last - first) * (rowBytes + 1));
            for (std::size_t y = first; y < last; ++y) {
                const std::uint8_t* index = palette.indices.data() + y * width;
                // Indices are not filtered: their differences mean nothing.
                out.push_back(0);
                if (depth == 8) {
                    out.insert(out.end(), index, index + width);
                    continue;
                }
                // The row's bytes start at zero because the pixels are OR-ed into them; this also
                // leaves the unused bits of the last byte at 0.
                const std::size_t start = out.size();
                out.resize(start + rowBytes, 0);
                for (std::size_t x = 0; x < width; ++x) {
                    // The leftmost pixel takes the highest bits. At depth 2 the pixels of a byte
                    // shift by 6, 4, 2 and 0. An index too large for the depth would spill into
                    // its neighbour, which choosing the depth from the palette's size rules out.
                    const int shift = 8 - depth * (1 + static_cast<int>(x % perByte));
                    out[start + x / perByte] |= static_cast<std::uint8_t>(index[x] << shift);
                }
            }
        },
        Effort::Harder);
    return FramePng(Header(picture, SPNG_COLOR_TYPE_INDEXED, static_cast<std::uint8_t>(depth)),
                    plte, trns, stream);
}

} // namespace

// Keeps every pixel exactly, by palette when colour and alpha together have at most 256
// combinations and as true colour otherwise. An empty picture is refused here, before the band
// arithmetic that needs at least one row.
std::vector<std::uint8_t> EncodePng(const Bitmap& picture) {
    if (picture.IsEmpty())
        throw Error(Msg::CannotEncode(kPng));
    Palette palette;
    if (!CollectPalette(picture, palette))
        return EncodeTrueColour(picture);
    // A palette's chunks outweigh what it saves only on the smallest pictures, where
    // trying both costs nothing.
    constexpr std::int64_t kBothBelowPixels = 1024;
    // The product is taken in 64 bits, as two 32-bit sides could overflow. A 32 x 32 picture has
    // exactly 1024 pixels and is already written by palette alone.
    if (std::int64_t{picture.Width()} * picture.Height() >= kBothBelowPixels)
        return EncodeIndexed(picture, palette);
    std::vector<std::uint8_t> trueColour = EncodeTrueColour(picture);
    std::vector<std::uint8_t> indexed = EncodeIndexed(picture, palette);
    // On equal sizes the true-colour file is returned.
    return indexed.size() < trueColour.size() ? std::move(indexed) : std::move(trueColour);
}

namespace {

// The palette and indices EncodePngIndexed writes, with its failures.
Palette IndexedPalette(const Bitmap& picture, std::span<const Rgb> palette) {
    if (picture.IsEmpty())
        throw Error(Msg::CannotEncode(kPng));
    constexpr int kMaxEntries = 256;
    Palette indexed;
    ColourSlots slots;
    // A colour given twice takes one entry, so later ones move down: red, red, blue gives blue
    // index 1, not 2. The limit of 256 therefore counts different colours, not the length of the
    // caller's list.
    for (const Rgb& colour : palette) {
        // The components are ints, checked before they are narrowed; otherwise 256 would quietly
        // turn into 0.
        for (const int c : {colour.Red, colour.Green, colour.Blue})
            if (c < 0 || c > 255)
                throw Error(Msg::ComponentRange());
        const std::uint8_t bgr[3] = {std::uint8_t(colour.Blue), std::uint8_t(colour.Green),
                                     std::uint8_t(colour.Red)};
        if (slots.Find(Key(bgr, 255), indexed.colours) < 0)
            throw Error(Msg::TooManyPaletteColours(kMaxEntries));
    }
    // Transparent pixels take the entry after the palette's, whether or not it fits:
    // that is known only once they are counted.
    const auto transparentIndex = static_cast<std::uint8_t>(indexed.colours.size() & 0xFF);

    const auto width = static_cast<std::size_t>(picture.Width());
    const auto height = static_cast<std::size_t>(picture.Height());
    indexed.indices.resize(width * height);
    // Each band counts into its own element, so no locking is needed. Faults are counted through
    // to the end rather than thrown at once, so that the message can give the number for the whole
    // picture.
    struct Counts {
        long long missing = 0, partial = 0, transparent = 0;
    };
    // Bands are 64 rows whatever the width, and each writes its own stretch of indices: 200 rows
    // make 4 bands, the last of 8 rows.
    constexpr std::size_t kBandRows = 64;
    const std::size_t bandCount = (height + kBandRows - 1) / kBandRows;
    std::vector<Counts> counts(bandCount);
    ParallelFor(bandCount, CoreCount(), [&](std::size_t b) {
        Counts& count = counts[b];
        std::uint8_t* index = indexed.indices.data() + b * kBandRows * width;
        std::uint32_t lastKey = 0;
        int lastIndex = -1;
        // The threads share one colour table here, which works because Lookup, unlike Find,
        // changes nothing.
        for (std::size_t y = b * kBandRows; y < std::min(height, (b + 1) * kBandRows); ++y) {
            const std::uint8_t* bgr = picture.PixelRow(static_cast<std::int32_t>(y));
            const std::uint8_t* alpha =
                picture.HasAlpha() ? picture.AlphaRow(static_cast<std::int32_t>(y)) : nullptr;
            for (std::size_t x = 0; x < width; ++x, bgr += 3, ++index) {
                const std::uint8_t a = alpha ? alpha[x] : 255;
                // Tested before the colour, so a fully transparent pixel is accepted even when the
                // colour stored under it is not in the palette.
                if (a == 0) {
                    ++count.transparent;
                    *index = transparentIndex;
                    continue;
                }
                if (a != 255) {
                    // The index keeps the 0 it got from resize; the picture is refused below, so
                    // that value is never used.
                    ++count.partial;
                    continue;
                }
                const std::uint32_t key = Key(bgr, 255);
                // The first pixel is looked up even if its key equals the initial lastKey, because
                // lastIndex starts at -1. A missing colour leaves -1 behind, so a run of it is
                // searched and counted pixel by pixel.
                if (key != lastKey || lastIndex < 0) {
                    lastIndex = slots.Lookup(key, indexed.colours);
                    lastKey = key;
                }
                if (lastIndex < 0)
                    ++count.missing;
                else
                    *index = static_cast<std::uint8_t>(lastIndex);
            }
        }
    });
    Counts total;
    for (const Counts& count : counts) {
        total.missing += count.missing;
        total.partial += count.partial;
        total.transparent += count.transparent;
    }
    // When a picture has both faults, missing colours are the ones reported.
    if (total.missing > 0)
        throw Error(Msg::NotInPalette(total.missing));
    if (total.partial > 0)
        throw Error(Msg::PartlyTransparentInPalette(total.partial));
    if (total.transparent > 0) {
        // With 256 entries taken, transparentIndex wrapped to 0 and the transparent pixels point
        // at a real colour; throwing discards those indices.
        if (indexed.colours.size() == kMaxEntries)
            throw Error(Msg::TooManyPaletteColours(kMaxEntries));
        // This entry lands at the position transparentIndex named earlier. All fully transparent
        // pixels share it, so the colours stored under them are lost.
        indexed.colours.push_back(0); // black, alpha 0
    }
    return indexed;
}

} // namespace

// The result has no alpha: if the picture has transparent pixels, their entry is the last one and
// reads as plain black.
IndexedColours IndexColours(const Bitmap& picture, std::span<const Rgb> palette) {
    Palette indexed = IndexedPalette(picture, palette);
    IndexedColours result;
    for (const std::uint32_t colour : indexed.colours)
        result.colours.push_back({static_cast<int>(colour >> 16 & 0xFF),
                                  static_cast<int>(colour >> 8 & 0xFF),
                                  static_cast<int>(colour & 0xFF)});
    result.indices = std::move(indexed.indices);
    return result;
}

// The depth follows the final number of entries: 16 different colours take 4 bits a pixel, but one
// transparent pixel adds a 17th entry and makes it 8.
std::vector<std::uint8_t> EncodePngIndexed(const Bitmap& picture, std::span<const Rgb> palette) {
    return EncodeIndexed(picture, IndexedPalette(picture, palette));
}

// Collects the colours of rows from to from + count, counted within band, in the order first met.
// The flag handed on stays false, so a false result can only mean more than 256 colours. The
// indices are scratch that CollectBand has to write somewhere.
bool PngPaletteGatherer::Gather(const Bitmap& band, std::int32_t from, std::int32_t count,
                                std::vector<std::uint32_t>& colours) {
    colours.clear();
    const std::atomic<bool> never{false};
    std::vector<std::uint8_t> index(static_cast<std::size_t>(band.Width()) *
                                    static_cast<std::size_t>(count));
    return CollectBand(band, from, from + count, colours, index.data(), never);
}

// Merges one band's colours into the picture's. m_sorted serves the binary search and m_colours
// keeps the order of arrival; both hold the same set. On the 257th colour it returns false with
// the earlier ones already added.
bool PngPaletteGatherer::Add(std::span<const std::uint32_t> colours) {
    for (const std::uint32_t colour : colours) {
        const auto at = std::lower_bound(m_sorted.begin(), m_sorted.end(), colour);
        if (at != m_sorted.end() && *at == colour)
            continue;
        if (m_colours.size() == 256)
            return false;
        // Inserting at the place lower_bound found keeps the list sorted, which the next search
        // depends on.
        m_sorted.insert(at, colour);
        m_colours.push_back(colour);
    }
    return true;
}

namespace {

// Highest byte first, as PNG and zlib store numbers: 0x01020304 goes out as 1, 2, 3, 4.
void PutBig32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// Writes length, type, data and CRC. The length counts the data alone, while the CRC covers type
// and data but not the length. The type is a literal of four letters, whose closing zero byte is
// not written.
void WriteChunk(FileReplacement& file, const char (&type)[5], std::span<const std::uint8_t> data) {
    std::vector<std::uint8_t> head;
    PutBig32(head, static_cast<std::uint32_t>(data.size()));
    head.insert(head.end(), type, type + 4);
    // The inner call returns the CRC's starting value; head + 4 skips the length.
    uLong crc = crc32_z(crc32_z(0, nullptr, 0), head.data() + 4, 4);
    if (!data.empty()) // zlib takes no data at all as a request for crc32's start
        crc = crc32_z(crc, data.data(), data.size());
    std::vector<std::uint8_t> tail;
    PutBig32(tail, static_cast<std::uint32_t>(crc));
    file.Write(std::as_bytes(std::span(head)));
    file.Write(std::as_bytes(data));
    file.Write(std::as_bytes(std::span(tail)));
}

// As FramePng cuts the rows' stream.
constexpr std::size_t kIdatBytes = std::size_t{1} << 20;

// Writes pending's whole IDAT chunks (all: the rest too) and keeps what is left.
void WriteIdat(FileReplacement& file, std::vector<std::uint8_t>& pending, bool all) {
    // Marks how much of pending has gone out; the written part is erased once at the end, so what
    // remains is moved only once however many chunks are cut.
    std::size_t at = 0;
    // With 2.5 MiB pending, two chunks of 1 MiB go out and half a MiB waits for more data; with
    // all set it follows as a shorter third chunk. An empty pending writes no chunk.
    for (; pending.size() - at >= kIdatBytes || (all && at < pending.size());) {
        const std::size_t size = std::min(kIdatBytes, pending.size() - at);
        WriteChunk(file, "IDAT", std::span(pending).subspan(at, size));
        at += size;
    }
    pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(at));
}

} // namespace

// Writes everything that precedes the rows at once, so the palette must be complete before the
// first band. An empty palette means true colour. The file is kept by reference and must outlive
// the writer.
PngBandWriter::PngBandWriter(FileReplacement& file, std::int32_t width, std::int32_t height,
                             bool alpha, std::span<const std::uint32_t> palette)
    : m_file(file), m_width(width), m_height(height), m_alpha(alpha),
      m_palette(palette.begin(), palette.end()) {
    std::vector<std::uint8_t> plte, trns;
    std::uint8_t colourType = alpha ? SPNG_COLOR_TYPE_TRUECOLOR_ALPHA : SPNG_COLOR_TYPE_TRUECOLOR;
    if (!m_palette.empty()) {
        const std::size_t count = m_palette.size();
        m_depth = count <= 2 ? 1 : count <= 4 ? 2 : count <= 16 ? 4 : 8;
        colourType = SPNG_COLOR_TYPE_INDEXED;
        for (const std::uint32_t colour : m_palette) {
            plte.insert(plte.end(), {std::uint8_t(colour >> 16), std::uint8_t(colour >> 8),
                                     std::uint8_t(colour)});
            // tRNS matches PLTE by position, so alphas are gathered for every entry and only the
            // opaque tail is cut.
            trns.push_back(std::uint8_t(colour >> 24));
        }
        while (!trns.empty() && trns.back() == 255)
            trns.pop_back();
    }
    const std::vector<std::uint8_t> head =
        FramePng({static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                  static_cast<std::uint8_t>(m_depth), colourType},
                 plte, trns, {});
    // FramePng's chunks before the rows: all but IEND.
    constexpr std::size_t kIendBytes = 12;
    // The 12 bytes left off are IEND's length, type and CRC of 4 bytes each, with no data. Finish
    // writes that chunk after the rows.
    m_file.Write(std::as_bytes(std::span(head).first(head.size() - kIendBytes)));
}

PngBandWriter::~PngBandWriter() = default;

// Filters or packs count rows, then deflates them into the caller's buffers without changing the
// writer. from counts rows within band, first within the picture. For true colour with first above
// 0, band must also hold the row before from, since the filter reads it.
void PngBandWriter::Encode(const Bitmap& band, std::int32_t from, std::int32_t count,
                           std::int32_t first, std::vector<std::uint8_t>& rows,
                           DeflatedBand& deflated) const {
    rows.clear();
    const auto width = static_cast<std::size_t>(m_width);
    if (m_palette.empty()) {
        const std::size_t bpp = m_alpha ? 4 : 3;
        const std::size_t rowBytes = width * bpp;
        rows.reserve(static_cast<std::size_t>(count) * (rowBytes + 1));
        PngRowFilter filter(rowBytes, bpp);
        std::vector<std::uint8_t> prev(rowBytes, 0), row(rowBytes);
        // A band's first row is filtered against the row above it, as in one stream.
        if (first > 0)
            LoadTrueColourRow(band, from - 1, prev.data());
        for (std::int32_t y = from; y < from + count; ++y) {
            LoadTrueColourRow(band, y, row.data());
            filter.Append(row.data(), prev.data(), rows);
            std::swap(row, prev);
        }
    } else {
        ColourSlots slots;
        std::vector<std::uint32_t> colours;
        // Rebuilds the table from the palette. Its indices match the positions in PLTE only if the
        // palette has no colour twice, because Find gives a repeated colour its first index.
        for (const std::uint32_t colour : m_palette)
            slots.Find(colour, colours);
        const std::size_t rowBytes = (width * static_cast<std::size_t>(m_depth) + 7) / 8;
        const int perByte = 8 / m_depth;
        for (std::int32_t y = from; y < from + count; ++y) {
            const std::uint8_t* bgr = band.PixelRow(y);
            const std::uint8_t* alpha = band.HasAlpha() ? band.AlphaRow(y) : nullptr;
            rows.push_back(0); // indices are not filtered
            const std::size_t start = rows.size();
            rows.resize(start + rowBytes, 0);
            for (std::size_t x = 0; x < width; ++x, bgr += 3) {
                const int index = slots.Lookup(Key(bgr, alpha ? alpha[x] : 255), colours);
                // PLTE is already in the file and cannot grow, so a colour missing from it ends
                // the encoding.
                if (index < 0)
                    throw Error(Msg::CannotEncode(kPng));
                const int shift = 8 - m_depth * (1 + static_cast<int>(x % perByte));
                rows[start + x / perByte] |= static_cast<std::uint8_t>(index << shift);
            }
        }
    }
    try {
        // The second argument is true only for the band that reaches the picture's last row, the
        // one that has to close the deflate stream.
        DeflateBandAlone(rows, first + count == m_height, deflated,
                         m_palette.empty() ? Effort::Usual : Effort::Harder);
    } catch (const std::runtime_error& e) {
        throw Error(Msg::CannotEncode(kPng, e.what()));
    }
}

// Appends one encoded band to the stream. Bands must come once each and in picture order, because
// neither the bytes nor the checksum can be rearranged afterwards.
void PngBandWriter::Write(const DeflatedBand& deflated) {
    if (m_first) {
        // CMF: deflate with a 32 KiB window; FLG: the level, its check bits.
        m_pending = {0x78, ZlibFlags(m_palette.empty() ? Effort::Usual : Effort::Harder)};
        // The first band's checksum stands as it is; later ones are combined with the total so
        // far.
        m_adler = deflated.adler;
        m_first = false;
    } else {
        // Joins two Adler-32 sums without reading the rows again. This needs the length of the
        // later band's input, before compression, not the number of compressed bytes.
        m_adler = CombineAdler(m_adler, deflated.adler, deflated.length);
    }
    m_pending.insert(m_pending.end(), deflated.bytes.begin(), deflated.bytes.end());
    Flush(false);
}

void PngBandWriter::Flush(bool all) {
    WriteIdat(m_file, m_pending, all);
}

// To be called once, after the last band. The zlib stream ends with the checksum of all
// uncompressed rows, high byte first; only then can the remaining bytes go out and IEND close the
// file.
void PngBandWriter::Finish() {
    PutBig32(m_pending, m_adler);
    Flush(true);
    WriteChunk(m_file, "IEND", {});
}

} // namespace rindel

namespace rindel {

namespace {

// Never falls as colours are added: 2 colours give 1 bit, 3 give 2, 16 give 4 and 17 give 8. The
// one-pass writer relies on that.
int DepthFor(std::size_t colours) {
    return colours <= 2 ? 1 : colours <= 4 ? 2 : colours <= 16 ? 4 : 8;
}

// Indices of one byte each, packed depth bits each after a filter byte of none:
// indices are not filtered, their differences mean nothing.
void AppendIndexRow(const std::uint8_t* index, std::size_t width, int depth,
                    std::vector<std::uint8_t>& out) {
    // The filter byte comes first, so the row's data starts one byte later.
    out.push_back(0);
    if (depth == 8) {
        out.insert(out.end(), index, index + width);
        return;
    }
    const std::size_t start = out.size();
    // Rounded up to whole bytes and zeroed for the OR below: 3 pixels of 2 bits are 6 bits and
    // take one byte.
    out.resize(start + (width * static_cast<std::size_t>(depth) + 7) / 8, 0);
    const int perByte = 8 / depth;
    for (std::size_t x = 0; x < width; ++x) {
        // At depth 4 the even pixels shift by 4 and the odd ones by 0.
        const int shift = 8 - depth * (1 + static_cast<int>(x % perByte));
        out[start + x / perByte] |= static_cast<std::uint8_t>(index[x] << shift);
    }
}

// The reverse of AppendIndexRow for one row, with packed pointing past the filter byte. At depth 2
// the byte 0x1B, bits 00 01 10 11, gives 0, 1, 2, 3. At depth 8 the shift is 0 and the mask 255,
// so bytes are copied.
void UnpackIndexRow(const std::uint8_t* packed, std::size_t width, int depth, std::uint8_t* index) {
    const int perByte = 8 / depth;
    const unsigned mask = (1u << depth) - 1;
    for (std::size_t x = 0; x < width; ++x) {
        const int shift = 8 - depth * (1 + static_cast<int>(x % perByte));
        index[x] = static_cast<std::uint8_t>((packed[x / perByte] >> shift) & mask);
    }
}

// The rows' zlib stream, cut into IDAT chunks as FramePng cuts it.
class IdatChunks {
public:
    // The two zlib header bytes are queued from the start, so they lead the first IDAT chunk.
    IdatChunks(FileReplacement& file, Effort effort)
        : m_file(file), m_pending{0x78, ZlibFlags(effort)} {}
    // Takes compressed bytes. A piece may come in several calls, followed by a single Took for the
    // whole of it, and pieces must come in picture order.
    void Add(std::span<const std::uint8_t> bytes) {
        m_pending.insert(m_pending.end(), bytes.begin(), bytes.end());
        Flush(false);
    }
    // The input of the piece just added, for the stream's checksum.
    void Took(std::uint32_t adler, std::size_t length) {
        m_adler = CombineAdler(m_adler, adler, length);
    }
    // The checksum can only go in once every piece has had its Took.
    void Finish() {
        PutBig32(m_pending, m_adler);
        Flush(true);
        WriteChunk(m_file, "IEND", {});
    }

private:
    void Flush(bool all) { WriteIdat(m_file, m_pending, all); }

    FileReplacement& m_file;
    std::vector<std::uint8_t> m_pending;
    // Adler-32 starts at 1, so the first piece is combined like any other and needs no special
    // case.
    std::uint32_t m_adler = 1; // of no bytes
};

void DeflateForPng(const std::vector<std::uint8_t>& rows, bool last, DeflatedBand& deflated,
                   Effort effort) {
    try {
        DeflateBandAlone(rows, last, deflated, effort);
    } catch (const std::runtime_error& e) {
        throw Error(Msg::CannotEncode(kPng, e.what()));
    }
}

// Rows [from, from + count) filtered as true colour, the first against the row above
// it in the picture (prev, none above the first); load(y, out) gives row y's samples.
template <typename Load>
void FilterTrueColour(std::size_t width, bool alpha, std::int32_t from, std::int32_t count,
                      const Load& load, bool above, std::vector<std::uint8_t>& rows) {
    // load has to write exactly rowBytes bytes for the same alpha flag.
    const std::size_t bpp = alpha ? 4 : 3;
    const std::size_t rowBytes = width * bpp;
    rows.clear();
    rows.reserve(static_cast<std::size_t>(count) * (rowBytes + 1));
    PngRowFilter filter(rowBytes, bpp);
    std::vector<std::uint8_t> prev(rowBytes, 0), row(rowBytes);
    // Without a row above, prev stays all zeros. With one, load is asked for from - 1, which is -1
    // when from is 0, so a load used that way has to handle it.
    if (above)
        load(from - 1, prev.data());
    for (std::int32_t y = from; y < from + count; ++y) {
        load(y, row.data());
        filter.Append(row.data(), prev.data(), rows);
        std::swap(row, prev);
    }
}

} // namespace

// What the bands share. Settle alone adds colours and sets tooMany, which never goes back to
// false. Colours are only appended, so indices in pieces stored earlier stay valid however far the
// palette grows.
struct PngOnePassWriter::State {
    // A thread count of 0 becomes 1: WritePieces advances by this number and would otherwise never
    // move on.
    State(std::int32_t w, std::int32_t h, bool a, unsigned t, PngPieceStore& i, PngPieceStore& c)
        : width(w), height(h), alpha(a), threads(std::max(t, 1u)), indexed(i), trueColour(c) {}

    // One stored band. offset and bytes locate its compressed data, in the indexed store when
    // depth is not 0 and in the true-colour store otherwise. adler and length describe the rows
    // before compression. first is its row in the picture.
    struct Piece {
        int depth; // 0: true colour
        std::uint64_t offset;
        std::size_t bytes;
        std::uint32_t adler;
        std::size_t length;
        std::int32_t first, count;
    };

    // A piece's rows as indices of a byte each, read back from its store.
    void Indices(const Piece& piece, std::vector<std::uint8_t>& index) const {
        // Only for pieces stored with a depth other than 0. They are unpacked at the depth they
        // were stored with, which may be lower than the final one.
        std::vector<std::uint8_t> deflated(piece.bytes), rows;
        indexed.ReadAt(piece.offset, deflated);
        if (!InflateBandAlone(deflated, piece.length, rows))
            throw Error(Msg::CannotEncode(kPng));
        const auto w = static_cast<std::size_t>(width);
        // One more byte for the filter byte, which the unpacking below skips.
        const std::size_t rowBytes = (w * static_cast<std::size_t>(piece.depth) + 7) / 8 + 1;
        index.resize(w * static_cast<std::size_t>(piece.count));
        for (std::int32_t y = 0; y < piece.count; ++y)
            UnpackIndexRow(rows.data() + static_cast<std::size_t>(y) * rowBytes + 1, w, piece.depth,
                           index.data() + static_cast<std::size_t>(y) * w);
    }

    std::int32_t width, height;
    bool alpha;
    unsigned threads;
    // The stores are held by reference and must outlive the writer.
    PngPieceStore& indexed;
    PngPieceStore& trueColour;
    ColourSlots slots;
    std::vector<std::uint32_t> colours; // 0xAARRGGBB, in the order first met
    // Atomic because Gather, which may run on other threads, reads it while Settle may be setting
    // it.
    std::atomic<bool> tooMany{false};
    // In picture order, as Store adds them; WritePieces writes them out in the same order.
    std::vector<Piece> pieces;
    // The bytes appended to each store so far, which is the next piece's offset. Both count from
    // 0, so the stores must start out empty.
    std::uint64_t indexedBytes = 0, trueColourBytes = 0;
    // Where a true-colour result goes as soon as it is known to be one, and its IDAT
    // chunks once begun.
    FileReplacement* file = nullptr;
    // Null until the first true-colour band is streamed; afterwards it tells Store and Finish that
    // the head is already written.
    std::unique_ptr<IdatChunks> idat;

    // The file's chunks before the IDAT: IHDR, and for a palette (depth not 0) PLTE and
    // tRNS.
    void WriteHead(FileReplacement& file, int depth) const;
    // The pieces stored, as IDAT data of depth: those stored otherwise made again.
    void WritePieces(IdatChunks& idat, int depth);
};

// For a palette this may run only after the last band is settled, as colours may still be added
// until then. For true colour the colours are not used, so it can run as soon as tooMany is known.
void PngOnePassWriter::State::WriteHead(FileReplacement& file, int depth) const {
    const State& s = *this;
    const bool palette = depth != 0;
    std::vector<std::uint8_t> plte, trns;
    if (palette) {
        for (const std::uint32_t colour : s.colours) {
            plte.insert(plte.end(), {std::uint8_t(colour >> 16), std::uint8_t(colour >> 8),
                                     std::uint8_t(colour)});
            trns.push_back(std::uint8_t(colour >> 24));
        }
        while (!trns.empty() && trns.back() == 255)
            trns.pop_back();
    }
    const std::uint8_t colourType = palette   ? SPNG_COLOR_TYPE_INDEXED
                                    : s.alpha ? SPNG_COLOR_TYPE_TRUECOLOR_ALPHA
                                              : SPNG_COLOR_TYPE_TRUECOLOR;
    const std::vector<std::uint8_t> head =
        FramePng({static_cast<std::uint32_t>(s.width), static_cast<std::uint32_t>(s.height),
                  static_cast<std::uint8_t>(palette ? depth : 8), colourType},
                 plte, trns, {});
    constexpr std::size_t kIendBytes = 12;
    // Leaves off IEND, 12 bytes without data, which IdatChunks::Finish writes at the end.
    file.Write(std::as_bytes(std::span(head).first(head.size() - kIendBytes)));
}

PngOnePassWriter::PngOnePassWriter(std::int32_t width, std::int32_t height, bool alpha,
                                   unsigned threads, PngPieceStore& indexed,
                                   PngPieceStore& trueColour)
    : m_state(std::make_unique<State>(width, height, alpha, threads, indexed, trueColour)) {}

PngOnePassWriter::~PngOnePassWriter() = default;

// First step for a band: finds its colours and its indices into them, touching only work and
// reading tooMany. Bands can therefore be gathered side by side, each with its own Band.
void PngOnePassWriter::Gather(const Bitmap& band, std::int32_t from, std::int32_t count,
                              Band& work) const {
    work.gathered = false;
    // Once a palette is out of the question its colours need no gathering.
    if (m_state->tooMany)
        return;
    work.colours.clear();
    work.indices.resize(static_cast<std::size_t>(band.Width()) * static_cast<std::size_t>(count));
    const std::atomic<bool> never{false};
    // The flag passed never turns true, so gathered is false only for a band with more than 256
    // colours of its own, or for one skipped above.
    work.gathered = CollectBand(band, from, from + count, work.colours, work.indices.data(), never);
}

// Second step, one band at a time in picture order: maps the band's own indices to the picture's
// and fixes the depth it is stored at. Depth 0, true colour, is set first so that every early
// return leaves it in place.
void PngOnePassWriter::Settle(Band& work) {
    State& s = *m_state;
    work.depth = 0;
    if (s.tooMany)
        return;
    // Not gathered means either too many colours in the band or that the palette was given up;
    // both lead to true colour.
    if (!work.gathered) {
        s.tooMany = true;
        return;
    }
    for (std::size_t i = 0; i < work.colours.size(); ++i) {
        const int index = s.slots.Find(work.colours[i], s.colours);
        if (index < 0) {
            s.tooMany = true;
            return;
        }
        work.renumber[i] = static_cast<std::uint8_t>(index);
    }
    // The depth suits the colours met so far, not the final count. A first band with 2 colours is
    // stored at 1 bit; if a later one raises the total to 5 it is stored at 4, and the first is
    // made again at the end.
    work.depth = DepthFor(s.colours.size());
}

// Third step, which compresses the band in the form Settle chose. It changes only work. A
// true-colour band with first above 0 also needs the row before from in the bitmap.
void PngOnePassWriter::Deflate(const Bitmap& band, std::int32_t from, std::int32_t count,
                               std::int32_t first, Band& work) const {
    const State& s = *m_state;
    const auto width = static_cast<std::size_t>(s.width);
    if (work.depth == 0) {
        FilterTrueColour(
            width, s.alpha, from, count,
            [&](std::int32_t y, std::uint8_t* out) { LoadTrueColourRow(band, y, out); }, first > 0,
            work.rows);
    } else {
        work.rows.clear();
        std::vector<std::uint8_t> row(width);
        // Counts from 0 because work.indices holds only this band's rows, while the true-colour
        // branch reads the bitmap from row from.
        for (std::int32_t y = 0; y < count; ++y) {
            const std::uint8_t* local = work.indices.data() + static_cast<std::size_t>(y) * width;
            for (std::size_t x = 0; x < width; ++x)
                row[x] = work.renumber[local[x]];
            AppendIndexRow(row.data(), width, work.depth, work.rows);
        }
    }
    DeflateForPng(work.rows, first + count == s.height, work.deflated,
                  work.depth == 0 ? Effort::Usual : Effort::Harder);
}

// Optional: without it, true-colour pieces wait in their store until Finish. Only the address is
// kept, so the file must live until Finish is done.
void PngOnePassWriter::StreamTo(FileReplacement& file) {
    m_state->file = &file;
}

// Last step for a band, in picture order. A band settled as indexed just before the limit was
// passed still goes to its store and is made again when the first true-colour band arrives. As
// bands are settled in order too, no indexed one follows after that.
void PngOnePassWriter::Store(std::int32_t first, std::int32_t count, const Band& work) {
    State& s = *m_state;
    const bool indexed = work.depth != 0;
    if (!indexed && s.tooMany && s.file) {
        // True colour from here on: the head and the bands before, made again, are
        // written now, and every band after goes straight to the file.
        if (!s.idat) {
            // The order is fixed by the file: head, then the zlib header queued by IdatChunks,
            // then the earlier bands, and only then the current one.
            s.WriteHead(*s.file, 0);
            s.idat = std::make_unique<IdatChunks>(*s.file, Effort::Usual);
            s.WritePieces(*s.idat, 0);
            // These pieces are in the file now; nothing reads their records again.
            s.pieces.clear();
        }
        s.idat->Add(work.deflated.bytes);
        s.idat->Took(work.deflated.adler, work.deflated.length);
        return;
    }
    // A reference, so that the addition at the end advances the count of the store that was used.
    std::uint64_t& offset = indexed ? s.indexedBytes : s.trueColourBytes;
    (indexed ? s.indexed : s.trueColour).Append(work.deflated.bytes);
    // The offset is copied before it is advanced, so it marks where this piece begins.
    s.pieces.push_back({work.depth, offset, work.deflated.bytes.size(), work.deflated.adler,
                        work.deflated.length, first, count});
    offset += work.deflated.bytes.size();
}

// Call once, after the last band is stored. Only here is the final number of colours known for a
// palette picture.
void PngOnePassWriter::Finish(FileReplacement& file) {
    State& s = *m_state;
    // The head and all rows have already gone to the file given to StreamTo, so only the checksum,
    // the last bytes and IEND remain. The file passed here is not touched, so it should be that
    // same one.
    if (s.idat) {
        s.idat->Finish();
        return;
    }
    const int depth = s.tooMany ? 0 : DepthFor(s.colours.size());
    s.WriteHead(file, depth);
    IdatChunks idat(file, depth != 0 ? Effort::Harder : Effort::Usual);
    s.WritePieces(idat, depth);
    idat.Finish();
}

// Pieces already stored at the wanted depth are copied as compressed; the others are inflated and
// encoded anew. With a final depth of 4, pieces of depth 1 and 2 are redone and those of depth 4
// copied. Depth only grows until true colour takes over, so the pieces to redo always come before
// the ones to copy.
void PngOnePassWriter::State::WritePieces(IdatChunks& idat, int depth) {
    State& s = *this;
    const auto width = static_cast<std::size_t>(s.width);
    // Also bounds the memory: no more than this many pieces are held unpacked at a time.
    const std::size_t window = s.threads;
    // Made again a window of pieces at a time, on as many threads: their indices, then
    // their rows deflated, then written in order.
    std::vector<std::vector<std::uint8_t>> indices(window), rows(window);
    std::vector<DeflatedBand> remade(window);
    // Carries the row above from one window to the next, as the buffers in indices are used again.
    std::vector<std::uint8_t> above; // the indices of the last row made again
    std::vector<std::uint8_t> copied;
    for (std::size_t start = 0; start < s.pieces.size(); start += window) {
        const std::size_t count = std::min(window, s.pieces.size() - start);
        const auto again = [&](std::size_t i) { return s.pieces[start + i].depth != depth; };
        bool any = false;
        for (std::size_t i = 0; i < count; ++i)
            any = any || again(i);
        // All indices of the window are loaded before any piece is encoded, because the next loop
        // also reads the piece before its own. Both stay separate loops for that reason. Several
        // threads read the store at once here, so its ReadAt has to allow that.
        if (any)
            ParallelFor(count, window, [&](std::size_t i) {
                if (again(i))
                    s.Indices(s.pieces[start + i], indices[i]);
            });
        ParallelFor(any ? count : 0, window, [&](std::size_t i) {
            if (!again(i))
                return;
            const State::Piece& piece = s.pieces[start + i];
            const std::vector<std::uint8_t>& index = indices[i];
            // Index rows do not depend on the row above, so repacking them needs this piece alone.
            if (depth != 0) {
                rows[i].clear();
                for (std::int32_t y = 0; y < piece.count; ++y)
                    AppendIndexRow(index.data() + static_cast<std::size_t>(y) * width, width, depth,
                                   rows[i]);
            } else {
                // The row above a piece's first is the last of the piece before, made
                // again too: those made again are the first ones.
                const std::uint8_t* lastAbove =
                    i > 0 ? indices[i - 1].data() + indices[i - 1].size() - width : above.data();
                // Row -1 stands for the row above the piece. FilterTrueColour asks for it only
                // when piece.first is above 0, so the empty above of the very first piece is never
                // read.
                const auto load = [&](std::int32_t y, std::uint8_t* out) {
                    const std::uint8_t* at =
                        y < 0 ? lastAbove : index.data() + static_cast<std::size_t>(y) * width;
                    for (std::size_t x = 0; x < width; ++x) {
                        // The entry holds the pixel's exact colour and alpha, so the rows come out
                        // as they were in the bitmap, which is no longer needed.
                        const std::uint32_t c = s.colours[at[x]];
                        *out++ = static_cast<std::uint8_t>(c >> 16);
                        *out++ = static_cast<std::uint8_t>(c >> 8);
                        *out++ = static_cast<std::uint8_t>(c);
                        if (s.alpha)
                            *out++ = static_cast<std::uint8_t>(c >> 24);
                    }
                };
                // Rows are numbered within the piece from 0; piece.first only tells whether there
                // is a row above.
                FilterTrueColour(width, s.alpha, 0, piece.count, load, piece.first > 0, rows[i]);
            }
            DeflateForPng(rows[i], piece.first + piece.count == s.height, remade[i],
                          depth == 0 ? Effort::Usual : Effort::Harder);
        });
        // Back on one thread, since the stream and its checksum grow in picture order.
        for (std::size_t i = 0; i < count; ++i) {
            const State::Piece& piece = s.pieces[start + i];
            if (again(i)) {
                idat.Add(remade[i].bytes);
                idat.Took(remade[i].adler, remade[i].length);
                // The last row is copied out now, before the next window overwrites these indices.
                above.assign(indices[i].end() - static_cast<std::ptrdiff_t>(width),
                             indices[i].end());
                continue;
            }
            const PngPieceStore& store = piece.depth != 0 ? s.indexed : s.trueColour;
            // Copied at most 1 MiB at a time, so even a large piece never has to be in memory
            // whole.
            for (std::size_t at = 0; at < piece.bytes; at += kIdatBytes) {
                copied.resize(std::min(kIdatBytes, piece.bytes - at));
                store.ReadAt(piece.offset + at, copied);
                idat.Add(copied);
            }
            // Once for the whole piece, after all its bytes, with the checksum and length recorded
            // when it was stored.
            idat.Took(piece.adler, piece.length);
        }
    }
}

} // namespace rindel
