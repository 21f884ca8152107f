/*
 * Turns PNG files into bitmaps and back. Decoding checks the header against size caps first, then
 * either inflates the whole stream at once or lets libspng hand over rows, for a file in memory or
 * one read a row at a time. Encoding gathers the colours and can write indices when at most 256
 * were met, else filtered RGB or RGBA. The band writer needs its palette before the first band;
 * the one-pass writer settles its palette as bands arrive and puts right at the end what was
 * stored too early. Both must receive bands in picture order.
 */
#include "formats/PngFile.h"

#include "core/Error.h"
#include "core/Messages.h"
#include "core/ParallelFor.h"
#include "files/ReadOnlyFile.h"
#include "files/SafeFile.h"
#include "formats/ParallelDeflate.h"
#include "formats/PictureSize.h"
#include "formats/PngChunks.h"
#include "formats/PngFrames.h"
#include "formats/PngRowFilter.h"

#include <libdeflate.h>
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
// libspng keeps ancillary chunks (text, profiles, Exif) in memory; none that we ignore
// deserves more than this, together or alone.
constexpr std::size_t kChunkLimit = std::size_t{16} << 20;
constexpr std::size_t kChunkCacheLimit = std::size_t{64} << 20;

// Lets a unique_ptr free the libspng context on every way out, thrown errors included.
struct ContextDeleter {
    void operator()(spng_ctx* context) const { spng_ctx_free(context); }
};
using SpngContext = std::unique_ptr<spng_ctx, ContextDeleter>;

// A null context means libspng had no memory, so it is thrown as bad_alloc and the callers can use
// the pointer unchecked.
SpngContext NewContext(int flags) {
    SpngContext context(spng_ctx_new(flags));
    if (!context)
        throw std::bad_alloc();
    return context;
}

// Keeps a shortage of memory apart from a bad file: SPNG_EMEM becomes bad_alloc, and other codes
// become the bad-picture message with libspng's own words.
[[noreturn]] void RefuseDecode(int code) {
    if (code == SPNG_EMEM)
        throw std::bad_alloc();
    throw Error(Msg::BadPicture(kPng, spng_strerror(code)));
}

void CheckDecode(int code) {
    if (code != SPNG_OK)
        RefuseDecode(code);
}

// spng_get_trns, with a grey or colour key below 16 bits masked to the bit depth as the
// PNG rules ask: libspng compares the whole field with the samples, so a 1-bit key
// written 0x00FF never made white transparent.
int GetTransparency(spng_ctx* ctx, const spng_ihdr& header) {
    // SPNG_ECHUNKAVAIL, the answer for a file without tRNS, goes back to the caller as it is. So
    // does the code for a 16-bit key, which fills the whole field already.
    spng_trns transparency{};
    const int code = spng_get_trns(ctx, &transparency);
    if (code != SPNG_OK || header.bit_depth >= 16)
        return code;
    // For 1 bit the mask is (1 << 1) - 1 = 1, so the key 0x00FF becomes 0x0001; for 8 bits it is
    // 0xFF.
    const auto mask = static_cast<std::uint16_t>((1u << header.bit_depth) - 1);
    spng_trns masked = transparency;
    masked.gray &= mask;
    masked.red &= mask;
    masked.green &= mask;
    masked.blue &= mask;
    const bool grey = header.color_type == SPNG_COLOR_TYPE_GRAYSCALE;
    const bool colour = header.color_type == SPNG_COLOR_TYPE_TRUECOLOR;
    // Only grey and true colour carry a key; an indexed picture's tRNS holds alphas instead and is
    // left as read. A changed key has to be in place before spng_decode_image, which both callers
    // start later.
    const bool changed =
        (grey && masked.gray != transparency.gray) ||
        (colour && (masked.red != transparency.red || masked.green != transparency.green ||
                    masked.blue != transparency.blue));
    return changed ? spng_set_trns(ctx, &masked) : code;
}

// Rounds to the nearest step: 128 gives 65407 / 65535 = 0, 129 gives 65662 / 65535 = 1, and 65535
// gives 255. The largest sum, 16744192, fits 32 bits.
std::uint8_t To8(std::uint16_t v) {
    return static_cast<std::uint8_t>((v * 255u + 32767u) / 65535u);
}

// One RGB or RGBA row as libspng gives it (8 or 16 bits a sample), into the picture's
// row.
template <typename Sample, int Channels>
void StoreRow(const Sample* rgba, std::uint8_t* bgr, std::uint8_t* alpha, std::int32_t width) {
    const auto to8 = [](Sample v) {
        if constexpr (sizeof(Sample) == 1)
            return v;
        else
            return To8(v);
    };
    for (std::int32_t x = 0; x < width; ++x, rgba += Channels, bgr += 3) {
        // PNG gives red first and the picture holds blue first, so the outer two samples change
        // places.
        bgr[0] = to8(rgba[2]);
        bgr[1] = to8(rgba[1]);
        bgr[2] = to8(rgba[0]);
        // An opaque 16-bit picture also comes with four channels; alpha is then null and the
        // fourth sample is dropped.
        if constexpr (Channels == 4)
            if (alpha)
                alpha[x] = to8(rgba[3]);
    }
}

// The reverse, for Adam-7: libspng writes only the pixels of the current pass into
// the row, so the earlier passes' pixels are put back first. 8 to 16 bits and back
// gives the same 8 bits.
template <typename Sample, int Channels>
void LoadRow(Sample* rgba, const std::uint8_t* bgr, const std::uint8_t* alpha, std::int32_t width) {
    // 257 puts a byte into both halves of 16 bits: 0x12 becomes 0x1212, and To8 brings back
    // exactly 0x12. A pixel of an earlier pass thus survives however many later passes touch its
    // row.
    constexpr Sample kScale = sizeof(Sample) == 1 ? 1 : 257;
    for (std::int32_t x = 0; x < width; ++x, rgba += Channels, bgr += 3) {
        rgba[0] = static_cast<Sample>(bgr[2] * kScale);
        rgba[1] = static_cast<Sample>(bgr[1] * kScale);
        rgba[2] = static_cast<Sample>(bgr[0] * kScale);
        // Without an alpha plane the fourth sample is made opaque, and StoreRow does not carry it
        // back into the picture.
        if constexpr (Channels == 4)
            rgba[3] = static_cast<Sample>((alpha ? alpha[x] : 255) * kScale);
    }
}

// Pulls rows until libspng says the picture is at its end, straight into a bitmap already of the
// header's size. Sample and Channels must match the output format given to spng_decode_image,
// since the row buffer is sized from them.
template <typename Sample, int Channels>
void DecodeRows(spng_ctx* context, Bitmap& picture, bool interlaced) {
    const std::int32_t width = picture.Width();
    std::vector<Sample> row(static_cast<std::size_t>(width) * Channels);
    const std::size_t rowBytes = row.size() * sizeof(Sample);
    for (;;) {
        spng_row_info info{};
        const int state = spng_get_row_info(context, &info);
        if (state == SPNG_EOI)
            return; // some interlaced pictures end on a row without saying so
        CheckDecode(state);
        // The row number is libspng's, not a counter: in an interlaced picture the same row can
        // come back in several passes.
        const auto y = static_cast<std::int32_t>(info.row_num);
        std::uint8_t* alpha = picture.HasAlpha() ? picture.AlphaRow(y) : nullptr;
        if (interlaced)
            LoadRow<Sample, Channels>(row.data(), picture.PixelRow(y), alpha, width);
        const int code = spng_decode_row(context, row.data(), rowBytes);
        // SPNG_EOI here still means a decoded row: the last one arrives with it, so it is stored
        // below before the loop ends.
        if (code != SPNG_OK && code != SPNG_EOI)
            RefuseDecode(code);
        StoreRow<Sample, Channels>(row.data(), picture.PixelRow(y), alpha, width);
        if (code == SPNG_EOI)
            return;
    }
}

// Deflate expands at most 1032 times, so a file smaller than its rows' filtered bytes
// over that cannot hold them: a tiny file claiming a huge picture is refused before
// the picture is made. Every row has a filter byte, interlaced or not.
bool CouldHoldRows(const spng_ihdr& header, std::size_t fileBytes) {
    constexpr double kMaxDeflateRatio = 1032;
    const int channels = header.color_type == SPNG_COLOR_TYPE_TRUECOLOR         ? 3
                         : header.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA ? 4
                         : header.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA ? 2
                                                                                : 1;
    // Counted in double, so that sides near the 32-bit limit cannot overflow. An RGB picture of
    // 10000 by 10000 at 8 bits needs 300010000 filtered bytes, so a file below 290707 bytes is
    // refused. Below 8 bits a row's last part byte is not rounded up, which errs on the side of
    // letting the file through.
    const double pixels = double(header.width) * double(header.height);
    const double rowBytes = pixels * channels * header.bit_depth / 8 + double(header.height);
    return rowBytes <= (double(fileBytes) + 1) * kMaxDeflateRatio;
}

std::uint32_t Big32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// The rows' zlib stream, gathered from the IDAT chunks, when they follow one another
// with their CRCs right and IEND right after them; else nothing. libspng has read the
// chunks before the first IDAT already; libspng has no call that hands over the stream.
std::optional<std::vector<std::uint8_t>> IdatStream(std::span<const std::uint8_t> file) {
    std::vector<std::uint8_t> stream;
    // Past the eight signature bytes; libspng has read the header by now, so the file is longer
    // than that. From here at stands on a chunk's length field and does not pass the file's end,
    // so the subtractions below cannot wrap.
    std::size_t at = 8;
    bool inRows = false;
    for (;;) {
        if (file.size() - at < 12)
            return std::nullopt;
        const std::uint32_t length = Big32(file.data() + at);
        // The 12 bytes are length, type and CRC. The length is compared with what is left, not
        // added to at first, so a huge claim cannot overflow a sum.
        if (length > file.size() - at - 12)
            return std::nullopt;
        const std::uint8_t* type = file.data() + at + 4;
        const bool idat = std::memcmp(type, "IDAT", 4) == 0;
        // The CRC covers the type and the data, hence length + 4 bytes starting at type.
        if (idat || inRows) {
            const std::uint32_t crc = libdeflate_crc32(0, type, std::size_t{length} + 4);
            if (crc != Big32(type + 4 + length))
                return std::nullopt;
        }
        if (idat) {
            stream.insert(stream.end(), type + 4, type + 4 + length);
            inRows = true;
        } else if (inRows) {
            // After the rows nothing but an empty IEND will do; a text chunk there, for one, sends
            // the file to libspng.
            if (std::memcmp(type, "IEND", 4) != 0 || length != 0)
                return std::nullopt;
            return stream;
        }
        at += std::size_t{length} + 12;
    }
}

struct DeflaterDeleter {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

// A whole non-interlaced 8-bit picture inflated in one call and unfiltered here, the
// common case, several times faster than libspng's zlib a row at a time. Anything
// unusual (tRNS on grey or colour, chunks between or after the rows, a stream that
// does not give exactly the rows, a bad filter or palette index) gives nothing, and
// libspng reads the file instead, refusing it with its own words when it is bad.
std::optional<Bitmap> DecodeWhole(spng_ctx* ctx, std::span<const std::uint8_t> file,
                                  const spng_ihdr& header, int trns, std::size_t maxImageBytes) {
    const int type = header.color_type;
    // A grey or colour key would have to be compared with the pixels; only the palette form of
    // tRNS is handled here, through the colours table below.
    if (header.bit_depth != 8 || header.interlace_method != SPNG_INTERLACE_NONE ||
        (trns == SPNG_OK && type != SPNG_COLOR_TYPE_INDEXED))
        return std::nullopt;
    // At 8 bits a sample this is also the bytes of a pixel, the distance at which PNG's filters
    // find the pixel to the left.
    const std::size_t channels = type == SPNG_COLOR_TYPE_TRUECOLOR         ? 3
                                 : type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA ? 4
                                 : type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA ? 2
                                                                           : 1;
    const auto width = static_cast<std::size_t>(header.width);
    const auto height = static_cast<std::size_t>(header.height);
    const std::size_t rowBytes = width * channels; // below the picture's cap, checked
    // The filtered rows are held beside the picture; no more of them than one picture.
    if (rowBytes + 1 > maxImageBytes / height)
        return std::nullopt;
    // 0xAARRGGBB, for an indexed picture; an index past the palette is libspng's to judge.
    std::array<std::uint32_t, 256> colours{};
    std::size_t paletteSize = 0;
    if (type == SPNG_COLOR_TYPE_INDEXED) {
        spng_plte plte{};
        if (spng_get_plte(ctx, &plte) != SPNG_OK)
            return std::nullopt;
        spng_trns transparency{};
        const bool keyed = trns == SPNG_OK && spng_get_trns(ctx, &transparency) == SPNG_OK;
        paletteSize = std::min<std::size_t>(plte.n_entries, 256);
        for (std::size_t i = 0; i < paletteSize; ++i) {
            // tRNS may be shorter than PLTE, and the entries past its end are opaque. Pure red
            // with alpha 0x80 becomes 0x80FF0000.
            const std::uint32_t alpha =
                keyed && i < transparency.n_type3_entries ? transparency.type3_alpha[i] : 255;
            colours[i] = alpha << 24 | std::uint32_t{plte.entries[i].red} << 16 |
                         std::uint32_t{plte.entries[i].green} << 8 | plte.entries[i].blue;
        }
    }
    const std::optional<std::vector<std::uint8_t>> stream = IdatStream(file);
    if (!stream)
        return std::nullopt;

    // One filter byte goes before each row: 50 rows of 100 RGB pixels make 301 * 50 = 15050 bytes.
    // The division by height above has already kept this product within maxImageBytes.
    const std::size_t filteredBytes = (rowBytes + 1) * height;
    // Allocated without throwing, because a failure here is not final: DecodePng goes on with
    // single rows.
    const std::unique_ptr<std::uint8_t[]> rows(new (std::nothrow) std::uint8_t[filteredBytes]);
    const std::unique_ptr<libdeflate_decompressor, DeflaterDeleter> inflater(
        libdeflate_alloc_decompressor());
    if (!rows || !inflater)
        return std::nullopt; // the row reader needs far less
    // Receives how much of the input the zlib stream took. Bytes left over in the IDATs make it
    // differ from the stream's size, and the fast way is given up.
    std::size_t streamUsed = 0;
    // No actual size asked for: anything but exactly the rows' bytes fails.
    if (libdeflate_zlib_decompress_ex(inflater.get(), stream->data(), stream->size(), rows.get(),
                                      filteredBytes, &streamUsed, nullptr) != LIBDEFLATE_SUCCESS ||
        streamUsed != stream->size())
        return std::nullopt;

    // A tRNS can only be a palette's here, as the first test turned the others away.
    const bool alpha = type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA ||
                       type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA || trns == SPNG_OK;
    // Made only after inflating has succeeded, so a broken stream does not cost a bitmap here.
    Bitmap picture =
        Bitmap::CreateBlack(static_cast<std::int32_t>(width), static_cast<std::int32_t>(height),
                            RowOrder::TopDown, HeaderForm::Info, BmpSource{}, maxImageBytes);
    if (alpha)
        picture.AddAlpha(0);
    // The first row has no row above it. Rows are unfiltered in place from the top, because a
    // row's filter refers to the finished samples above it, not to filtered ones; prev therefore
    // points past the filter byte.
    const std::uint8_t* prev = nullptr;
    for (std::size_t y = 0; y < height; ++y) {
        std::uint8_t* row = rows.get() + y * (rowBytes + 1);
        if (!UnfilterPngRow(row[0], row + 1, prev, rowBytes, channels))
            return std::nullopt;
        ++row;
        prev = row;
        std::uint8_t* bgr = picture.PixelRow(static_cast<std::int32_t>(y));
        std::uint8_t* a = alpha ? picture.AlphaRow(static_cast<std::int32_t>(y)) : nullptr;
        switch (type) {
        case SPNG_COLOR_TYPE_TRUECOLOR:
            for (std::size_t x = 0; x < width; ++x, row += 3, bgr += 3) {
                bgr[0] = row[2];
                bgr[1] = row[1];
                bgr[2] = row[0];
            }
            break;
        case SPNG_COLOR_TYPE_TRUECOLOR_ALPHA:
            for (std::size_t x = 0; x < width; ++x, row += 4, bgr += 3) {
                bgr[0] = row[2];
                bgr[1] = row[1];
                bgr[2] = row[0];
                a[x] = row[3];
            }
            break;
        case SPNG_COLOR_TYPE_GRAYSCALE:
        case SPNG_COLOR_TYPE_GRAYSCALE_ALPHA:
            for (std::size_t x = 0; x < width; ++x, row += channels, bgr += 3) {
                bgr[0] = bgr[1] = bgr[2] = row[0];
                // Set only for grey with alpha, where channels is 2 and row[1] is the alpha.
                if (a)
                    a[x] = row[1];
            }
            break;
        default:
            for (std::size_t x = 0; x < width; ++x, bgr += 3) {
                // The half-filled picture is dropped, and libspng decodes the file again from its
                // first row.
                if (row[x] >= paletteSize)
                    return std::nullopt;
                const std::uint32_t c = colours[row[x]];
                bgr[0] = static_cast<std::uint8_t>(c);
                bgr[1] = static_cast<std::uint8_t>(c >> 8);
                bgr[2] = static_cast<std::uint8_t>(c >> 16);
                if (a)
                    a[x] = static_cast<std::uint8_t>(c >> 24);
            }
            break;
        }
    }
    return picture;
}

} // namespace

// Sets the limits, reads and checks the header, and only then lets a bitmap be made. DecodeWhole
// asks the context for the palette and tRNS but decodes no row with it, so when it gives nothing
// the same context goes on row by row. Both ways count the frames from the file's bytes.
DecodedPicture DecodePng(std::span<const std::uint8_t> file, std::size_t maxImageBytes) {
    const SpngContext context = NewContext(0);
    spng_ctx* ctx = context.get();
    // Nothing wider or taller than our own cap allows gets as far as the header check.
    const auto maxWidth = static_cast<std::uint32_t>(
        std::min<std::size_t>(maxImageBytes / 3, std::numeric_limits<std::int32_t>::max()));
    const auto maxHeight = static_cast<std::uint32_t>(
        std::min<std::size_t>(maxImageBytes / 4, std::numeric_limits<std::int32_t>::max()));
    // Width is bounded by 3 bytes a pixel and height by 4 bytes a row. A cap too small for even
    // one gives 0, which is raised to 1, so that CheckPictureSize has the last word.
    CheckDecode(spng_set_image_limits(ctx, std::max(maxWidth, 1u), std::max(maxHeight, 1u)));
    // Both limits have to be set before the first call that reads chunks.
    CheckDecode(spng_set_chunk_limits(ctx, kChunkLimit, kChunkCacheLimit));
    CheckDecode(spng_set_png_buffer(ctx, file.data(), file.size()));

    spng_ihdr header{};
    CheckDecode(spng_get_ihdr(ctx, &header));
    // The sides are still only claims here: this check and CouldHoldRows come before memory is
    // taken for pixels.
    CheckPictureSize(kPng, header.width, header.height, maxImageBytes);
    if (!CouldHoldRows(header, file.size()))
        RefuseDecode(SPNG_EIDAT_TOO_SHORT);

    const int trns = GetTransparency(ctx, header);
    // SPNG_ECHUNKAVAIL only says that the file has no tRNS; other codes mean a bad file.
    if (trns != SPNG_OK && trns != SPNG_ECHUNKAVAIL)
        RefuseDecode(trns);
    const bool hasAlpha = trns == SPNG_OK || header.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA ||
                          header.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    const bool wide = header.bit_depth == 16;
    // Channels as the file stores them, for bitsPerPixel: 16-bit RGBA gives 64, 1-bit grey or
    // palette gives 1. The rows decoded below have three or four whatever this says.
    const int channels = header.color_type == SPNG_COLOR_TYPE_TRUECOLOR         ? 3
                         : header.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA ? 4
                         : header.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA ? 2
                                                                                : 1;
    if (std::optional<Bitmap> whole = DecodeWhole(ctx, file, header, trns, maxImageBytes)) {
        DecodedPicture decoded{std::move(*whole), PictureFormat::Png};
        decoded.bitsPerPixel = channels * header.bit_depth;
        decoded.frames = PngFrameCount(file);
        return decoded;
    }

    DecodedPicture decoded{Bitmap::CreateBlack(static_cast<std::int32_t>(header.width),
                                               static_cast<std::int32_t>(header.height),
                                               RowOrder::TopDown, HeaderForm::Info, BmpSource{},
                                               maxImageBytes),
                           PictureFormat::Png};
    decoded.bitsPerPixel = channels * header.bit_depth;
    if (hasAlpha)
        decoded.picture.AddAlpha(0); // every byte is written below; 0 costs no pages yet
    // No SPNG_DECODE_GAMMA: the stored values are what the colour table is matched to.
    // An opaque 8-bit picture comes as RGB, a quarter less to convert.
    const int format = wide ? SPNG_FMT_RGBA16 : hasAlpha ? SPNG_FMT_RGBA8 : SPNG_FMT_RGB8;
    // Progressive, with no output buffer: this call sets the decoder up, and the rows are pulled
    // by DecodeRows.
    CheckDecode(
        spng_decode_image(ctx, nullptr, 0, format, SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE));
    const bool interlaced = header.interlace_method == SPNG_INTERLACE_ADAM7;
    // The branches repeat the choice made for format above and must change with it. A 16-bit
    // picture takes four channels even when it is opaque.
    if (wide)
        DecodeRows<std::uint16_t, 4>(ctx, decoded.picture, interlaced);
    else if (hasAlpha)
        DecodeRows<std::uint8_t, 4>(ctx, decoded.picture, interlaced);
    else
        DecodeRows<std::uint8_t, 3>(ctx, decoded.picture, interlaced);
    // The chunks after the rows: the last IDAT's CRC is checked only on the way to IEND.
    CheckDecode(spng_decode_chunks(ctx));
    // libspng reads an animated PNG's default image and passes over its other frames.
    decoded.frames = PngFrameCount(file);
    return decoded;
}

// The file's own palette in its own order, duplicates kept and alpha left out; empty for a file
// that is not indexed. No pixel is decoded, so a file with bad rows can still give its colours.
std::vector<Rgb> PngPalette(std::span<const std::uint8_t> file) {
    const SpngContext context = NewContext(0);
    spng_ctx* ctx = context.get();
    CheckDecode(spng_set_chunk_limits(ctx, kChunkLimit, kChunkCacheLimit));
    CheckDecode(spng_set_png_buffer(ctx, file.data(), file.size()));
    spng_ihdr header{};
    CheckDecode(spng_get_ihdr(ctx, &header));
    // A true-colour file's PLTE only suggests colours for a display that has few.
    if (header.color_type != SPNG_COLOR_TYPE_INDEXED)
        return {};
    spng_plte plte{};
    CheckDecode(spng_get_plte(ctx, &plte));
    std::vector<Rgb> colours;
    for (std::uint32_t i = 0; i < plte.n_entries && i < 256; ++i)
        colours.push_back({plte.entries[i].red, plte.entries[i].green, plte.entries[i].blue});
    return colours;
}

namespace {

// At most 256 colours (with their alpha) as a palette, or none when there are more.
struct Palette {
    std::vector<std::uint32_t> colours; // 0xAARRGGBB
    std::vector<std::uint8_t> indices;  // one a pixel, rows from the top
};

// Alpha is part of the key, so opaque red, 0xFFFF0000, and the same red half transparent are two
// colours and take two palette entries.
std::uint32_t Key(const std::uint8_t* bgr, std::uint8_t alpha) {
    return std::uint32_t{alpha} << 24 | std::uint32_t{bgr[2]} << 16 | std::uint32_t{bgr[1]} << 8 |
           bgr[0];
}

// Open addressing over twice a palette's room.
class ColourSlots {
public:
    // -1 marks a free slot. A used one holds an index into the caller's colours, so one table must
    // be given the same vector on each call, and that vector may only grow.
    ColourSlots() { m_slots.fill(-1); }

    // The colour's index among colours, added when new; -1 when it would be the 257th.
    int Find(std::uint32_t key, std::vector<std::uint32_t>& colours) {
        // The product wraps at 32 bits and the shift keeps its top 9 bits, a slot from 0 to 511.
        // The 23 and kSlots belong together: change one and the other must follow.
        std::size_t slot = (key * 2654435761u) >> 23;
        // A collision moves on to the next slot, from 511 back to 0. The walk ends because at most
        // 256 of the 512 slots are taken.
        while (m_slots[slot] >= 0 && colours[m_slots[slot]] != key)
            slot = (slot + 1) % kSlots;
        if (m_slots[slot] < 0) {
            // Refused before anything is written, so the table and colours still hold the 256
            // already there.
            if (colours.size() == 256)
                return -1;
            m_slots[slot] = static_cast<std::int16_t>(colours.size());
            colours.push_back(key);
        }
        return m_slots[slot];
    }

    // The colour's index among colours, -1 when it is not there.
    int Lookup(std::uint32_t key, const std::vector<std::uint32_t>& colours) const {
        // The same walk as Find's, without adding. It changes nothing, so several threads may look
        // up at once while no Find runs.
        std::size_t slot = (key * 2654435761u) >> 23;
        while (m_slots[slot] >= 0 && colours[m_slots[slot]] != key)
            slot = (slot + 1) % kSlots;
        return m_slots[slot];
    }

private:
    static constexpr std::size_t kSlots = 512;
    // Sixteen bits, since a byte has no room for both 0..255 and the free mark.
    std::array<std::int16_t, kSlots> m_slots;
};

// One band's colours and its indices into them; false when it has more than 256.
bool CollectBand(const Bitmap& picture, std::int32_t first, std::int32_t last,
                 std::vector<std::uint32_t>& colours, std::uint8_t* index,
                 const std::atomic<bool>& tooMany) {
    // Writes one index a pixel, row after row, so index needs width * (last - first) bytes. The
    // colours keep the order in which they are met, which the merging of bands relies on.
    ColourSlots slots;
    const std::int32_t width = picture.Width();
    std::uint32_t lastKey = 0;
    int lastIndex = -1; // a hit on the last colour skips the search
    // The flag is looked at once a row: a band elsewhere that found too many colours ends this one
    // early, and the false returned then means stopped, not counted.
    for (std::int32_t y = first; y < last && !tooMany; ++y) {
        const std::uint8_t* bgr = picture.PixelRow(y);
        const std::uint8_t* alpha = picture.HasAlpha() ? picture.AlphaRow(y) : nullptr;
        for (std::int32_t x = 0; x < width; ++x, bgr += 3) {
            const std::uint32_t key = Key(bgr, alpha ? alpha[x] : 255);
            // lastIndex is tested as well, because the starting lastKey of 0 is also the key of
            // fully transparent black.
            if (key != lastKey || lastIndex < 0) {
                lastIndex = slots.Find(key, colours);
                if (lastIndex < 0)
                    return false;
                lastKey = key;
            }
            *index++ = static_cast<std::uint8_t>(lastIndex);
        }
    }
    return !tooMany;
}

// Bands collected on several threads, then their palettes merged and their indices
// renumbered into the whole picture's.
bool CollectPalette(const Bitmap& picture, Palette& palette) {
    // One band for about every 262144 pixels, but no more than cores or rows: 4000 by 3000 pixels
    // would make 45 bands, and on 8 cores make 8 of 375 rows. The height is at least 1, as
    // EncodePng has refused empty pictures.
    constexpr std::size_t kMinBandPixels = std::size_t{1} << 18;
    const auto width = static_cast<std::size_t>(picture.Width());
    const auto height = static_cast<std::size_t>(picture.Height());
    const std::size_t bandCount =
        std::clamp<std::size_t>(width * height / kMinBandPixels, 1, std::min(CoreCount(), height));
    // Rounded up, so trailing bands can be short or empty: 5 rows in 4 bands give 2, 2, 1 and 0.
    // The minimums in band keep those inside the picture.
    const std::size_t bandRows = (height + bandCount - 1) / bandCount;
    palette.indices.resize(width * height);
    std::vector<std::vector<std::uint32_t>> colours(bandCount);
    std::atomic<bool> tooMany{false};
    const auto band = [&](std::size_t b) {
        return std::pair{std::min(height, b * bandRows), std::min(height, (b + 1) * bandRows)};
    };
    // Bands share only the flag: each fills its own colours and its own stretch of the indices.
    ParallelFor(bandCount, bandCount, [&](std::size_t b) {
        const auto [first, last] = band(b);
        if (!CollectBand(picture, static_cast<std::int32_t>(first), static_cast<std::int32_t>(last),
                         colours[b], palette.indices.data() + first * width, tooMany))
            tooMany = true;
    });
    if (tooMany)
        return false;

    // Merged one band after another from the top, so the palette has the order in which a single
    // pass would meet the colours and does not depend on the number of cores.
    ColourSlots slots;
    std::vector<std::array<std::uint8_t, 256>> renumber(bandCount);
    std::vector<bool> same(bandCount, true);
    for (std::size_t b = 0; b < bandCount; ++b) {
        for (std::size_t i = 0; i < colours[b].size(); ++i) {
            const int index = slots.Find(colours[b][i], palette.colours);
            if (index < 0)
                return false;
            renumber[b][i] = static_cast<std::uint8_t>(index);
            // A band whose numbers are right already is left alone below. The first band is one,
            // as its colours go into an empty palette.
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

// Runs writeBand over the rows and gives their zlib stream. An Error goes through as it is; other
// runtime errors are put into the cannot-encode message.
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

PngHeader Header(const Bitmap& picture, std::uint8_t colourType, std::uint8_t bitDepth) {
    return {static_cast<std::uint32_t>(picture.Width()),
            static_cast<std::uint32_t>(picture.Height()), bitDepth, colourType};
}

// Turns a BGR row and its alpha plane into PNG's sample order. out needs 4 bytes a pixel with
// alpha and 3 without, the same count as bpp in the callers.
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
            // Filter and buffers belong to one band, so no band waits for another. prev starts as
            // zeros, which is what PNG takes for the row above the first.
            PngRowFilter filter(rowBytes, bpp);
            std::vector<std::uint8_t> prev(rowBytes, 0), row(rowBytes);
            // A band's first row is filtered against the row above it, as in one stream.
            if (first > 0)
                LoadTrueColourRow(picture, static_cast<std::int32_t>(first - 1), prev.data());
            for (std::size_t y = first; y < last; ++y) {
                LoadTrueColourRow(picture, static_cast<std::int32_t>(y), row.data());
                filter.Append(row.data(), prev.data(), out);
                // The row just written becomes the one above the next, without a copy; the other
                // buffer is filled anew.
                std::swap(row, prev);
            }
        });
    return FramePng(
        Header(picture, alpha ? SPNG_COLOR_TYPE_TRUECOLOR_ALPHA : SPNG_COLOR_TYPE_TRUECOLOR, 8), {},
        {}, stream);
}

std::vector<std::uint8_t> EncodeIndexed(const Bitmap& picture, const Palette& palette) {
    const std::size_t count = palette.colours.size();
    // The smallest depth PNG offers that can number the colours: 3 need 2 bits, 5 need 4, and 17
    // need 8.
    const int depth = count <= 2 ? 1 : count <= 4 ? 2 : count <= 16 ? 4 : 8;
    std::vector<std::uint8_t> plte, trns;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t colour = palette.colours[i];
        plte.insert(plte.end(),
                    {std::uint8_t(colour >> 16), std::uint8_t(colour >> 8), std::uint8_t(colour)});
        trns.push_back(std::uint8_t(colour >> 24));
    }
    // tRNS ends at the last entry that is not opaque, and is left out when all are.
    while (!trns.empty() && trns.back() == 255)
        trns.pop_back();

    const auto width = static_cast<std::size_t>(picture.Width());
    // Rounded up to whole bytes: 10 pixels of 2 bits are 20 bits, so 3 bytes.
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
                const std::size_t start = out.size();
                // Zeroed, since the pixels are put in with |= and the spare bits of the last byte
                // are to stay 0.
                out.resize(start + rowBytes, 0);
                for (std::size_t x = 0; x < width; ++x) {
                    // The leftmost pixel takes the highest bits: at 2 bits the shifts run 6, 4, 2,
                    // 0, then start again in the next byte.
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

// Chooses the form by what CollectPalette finds: more than 256 colours, alpha counted as part of a
// colour, leave only true colour. An empty picture is refused first, as the banding needs at least
// one row.
std::vector<std::uint8_t> EncodePng(const Bitmap& picture) {
    if (picture.IsEmpty())
        throw Error(Msg::CannotEncode(kPng));
    Palette palette;
    if (!CollectPalette(picture, palette))
        return EncodeTrueColour(picture);
    // A palette's chunks outweigh what it saves only on the smallest pictures, where
    // trying both costs nothing.
    constexpr std::int64_t kBothBelowPixels = 1024;
    // Multiplied in 64 bits, as the product of two sides can exceed 32. From 1024 pixels on, 32 by
    // 32 say, the palette form is taken without trying the other; below that the smaller file
    // wins, and true colour on a tie.
    if (std::int64_t{picture.Width()} * picture.Height() >= kBothBelowPixels)
        return EncodeIndexed(picture, palette);
    std::vector<std::uint8_t> trueColour = EncodeTrueColour(picture);
    std::vector<std::uint8_t> indexed = EncodeIndexed(picture, palette);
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
    // A colour given twice finds its first entry, so only distinct colours count towards the 256,
    // and the result can be shorter than the palette given.
    for (const Rgb& colour : palette) {
        // Checked before the casts to a byte, which would turn 256 into 0.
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
    // One set of counts a band, so that no two threads add to the same number; they are summed
    // when all bands are done.
    struct Counts {
        long long missing = 0, partial = 0, transparent = 0;
    };
    constexpr std::size_t kBandRows = 64;
    // 100 rows make two bands, of 64 and 36. Each writes only its own rows of the indices, and
    // slots is no longer added to, so the bands need no lock.
    const std::size_t bandCount = (height + kBandRows - 1) / kBandRows;
    std::vector<Counts> counts(bandCount);
    ParallelFor(bandCount, CoreCount(), [&](std::size_t b) {
        Counts& count = counts[b];
        std::uint8_t* index = indexed.indices.data() + b * kBandRows * width;
        std::uint32_t lastKey = 0;
        int lastIndex = -1;
        for (std::size_t y = b * kBandRows; y < std::min(height, (b + 1) * kBandRows); ++y) {
            const std::uint8_t* bgr = picture.PixelRow(static_cast<std::int32_t>(y));
            const std::uint8_t* alpha =
                picture.HasAlpha() ? picture.AlphaRow(static_cast<std::int32_t>(y)) : nullptr;
            for (std::size_t x = 0; x < width; ++x, bgr += 3, ++index) {
                const std::uint8_t a = alpha ? alpha[x] : 255;
                // The colour under a fully transparent pixel is ignored: all such pixels share one
                // entry and need no match in the palette.
                if (a == 0) {
                    ++count.transparent;
                    *index = transparentIndex;
                    continue;
                }
                if (a != 255) {
                    // The index keeps the 0 it was made with and is not used, as a single such
                    // pixel makes the whole call throw.
                    ++count.partial;
                    continue;
                }
                const std::uint32_t key = Key(bgr, 255);
                // A missing colour leaves lastIndex at -1, so its next pixel is looked up and
                // counted again: the number reported is of pixels, not of colours.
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
    // Thrown here and not in the bands, so that the message carries the count for the whole
    // picture. Missing colours are reported before partly transparent pixels.
    if (total.missing > 0)
        throw Error(Msg::NotInPalette(total.missing));
    if (total.partial > 0)
        throw Error(Msg::PartlyTransparentInPalette(total.partial));
    if (total.transparent > 0) {
        // With 256 colours transparentIndex has wrapped to 0 and no entry is left, so the indices
        // are given up. With fewer, the entry pushed below lands exactly at transparentIndex.
        if (indexed.colours.size() == kMaxEntries)
            throw Error(Msg::TooManyPaletteColours(kMaxEntries));
        indexed.colours.push_back(0); // black, alpha 0
    }
    return indexed;
}

} // namespace

// The palette and indices without a file around them. Alpha is dropped from the colours, so the
// entry added for transparent pixels comes out as a last, black one.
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

// Writes the palette given, in its order and with its unused entries, even where true colour would
// be smaller.
std::vector<std::uint8_t> EncodePngIndexed(const Bitmap& picture, std::span<const Rgb> palette) {
    return EncodeIndexed(picture, IndexedPalette(picture, palette));
}

// The signature takes 8 bytes and IHDR's length 4, so its type is at 12 and its 13 bytes of data
// start at 16, the last of them at 28. A head shorter than 29 bytes gives false.
bool PngRowsInOrder(std::span<const std::uint8_t> head) {
    constexpr std::array<std::uint8_t, 4> kIhdr{'I', 'H', 'D', 'R'};
    return head.size() >= 29 && std::equal(kIhdr.begin(), kIhdr.end(), head.begin() + 12) &&
           head[28] == 0; // interlace method: none
}

// Kept on the heap because libspng holds this object's address for its reads, so it must not move
// while the context lives.
struct PngRowReader::State {
    explicit State(const ReadOnlyFile& f) : file(f), context(NewContext(0)) {}

    // libspng reads through this; it cannot take an exception, so one waits here.
    static int Read(spng_ctx*, void* user, void* target, std::size_t length) {
        State& state = *static_cast<State*>(user);
        try {
            const std::size_t got = state.file.ReadAt(
                state.offset, std::span(static_cast<std::uint8_t*>(target), length));
            state.offset += got;
            return got == length ? 0 : SPNG_IO_EOF;
        } catch (...) {
            state.failure = std::current_exception();
            return SPNG_IO_ERROR;
        }
    }

    // As DecodePng's checks; a failed read of the file is its own message.
    void Check(int code) {
        // Looked at first: the code libspng returns after a failed read says only that reading
        // failed, while the waiting exception says why.
        if (failure)
            std::rethrow_exception(failure);
        CheckDecode(code);
    }

    // Not owned: the file has to outlive the reader.
    const ReadOnlyFile& file;
    SpngContext context;
    std::uint64_t offset = 0;
    std::exception_ptr failure;
    spng_ihdr header{};
    bool alpha = false;
    bool wide = false;
    bool ended = false; // the rows said to end before the last
    // Rows handed out so far, including those filled with black after an early end.
    std::int32_t done = 0;
    // One row as libspng gives it, kept as bytes even when the samples are 16 bits.
    std::vector<std::uint8_t> row;
};

// Makes DecodePng's checks in the same order, so that a file with bad headers is refused before
// the caller makes its bitmap. Interlaced files are refused too: ReadRow gives each row once and
// finished, while Adam7 comes back to rows.
PngRowReader::PngRowReader(const ReadOnlyFile& file) : m_state(std::make_unique<State>(file)) {
    State& s = *m_state;
    spng_ctx* ctx = s.context.get();
    constexpr std::size_t kMax = kMaxPixelImageBytes;
    const auto maxWidth = static_cast<std::uint32_t>(
        std::min<std::size_t>(kMax / 3, std::numeric_limits<std::int32_t>::max()));
    const auto maxHeight = static_cast<std::uint32_t>(
        std::min<std::size_t>(kMax / 4, std::numeric_limits<std::int32_t>::max()));
    s.Check(spng_set_image_limits(ctx, maxWidth, maxHeight));
    s.Check(spng_set_chunk_limits(ctx, kChunkLimit, kChunkCacheLimit));
    s.Check(spng_set_png_stream(ctx, &State::Read, &s));
    s.Check(spng_get_ihdr(ctx, &s.header));
    CheckPictureSize(kPng, s.header.width, s.header.height, kMax);
    if (!CouldHoldRows(s.header, static_cast<std::size_t>(file.Size())))
        RefuseDecode(SPNG_EIDAT_TOO_SHORT);
    if (s.header.interlace_method != SPNG_INTERLACE_NONE)
        throw Error(Msg::BadPicture(kPng));
    const int trns = GetTransparency(ctx, s.header);
    if (trns != SPNG_OK && trns != SPNG_ECHUNKAVAIL)
        s.Check(trns);
    s.alpha = trns == SPNG_OK || s.header.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA ||
              s.header.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    s.wide = s.header.bit_depth == 16;
    const int format = s.wide ? SPNG_FMT_RGBA16 : s.alpha ? SPNG_FMT_RGBA8 : SPNG_FMT_RGB8;
    s.Check(spng_decode_image(ctx, nullptr, 0, format, SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE));
    // The buffer must fit the format asked for above: 100 pixels take 300 bytes as RGB8, 400 as
    // RGBA8 and 800 as RGBA16, which serves opaque 16-bit files too.
    const std::size_t channels = s.wide || s.alpha ? 4 : 3;
    s.row.resize(std::size_t{s.header.width} * channels * (s.wide ? 2 : 1));
}

// Defined here, where State is complete, as the unique_ptr needs in order to delete it.
PngRowReader::~PngRowReader() = default;

std::int32_t PngRowReader::Width() const {
    return static_cast<std::int32_t>(m_state->header.width);
}

std::int32_t PngRowReader::Height() const {
    return static_cast<std::int32_t>(m_state->header.height);
}

// True for a tRNS key or a palette's alphas as well as for an alpha channel. When false, ReadRow
// leaves the alpha row it is given alone.
bool PngRowReader::HasAlpha() const {
    return m_state->alpha;
}

// Gives the next row from the top. It has to be called Height() times, because the last call also
// reads the chunks up to IEND and so checks the last IDAT's CRC. A file bad at its end therefore
// fails on the last row, after the earlier ones were handed out.
void PngRowReader::ReadRow(std::uint8_t* bgr, std::uint8_t* alpha) {
    State& s = *m_state;
    spng_ctx* ctx = s.context.get();
    const std::int32_t width = Width();
    std::uint8_t* rowAlpha = s.alpha ? alpha : nullptr;
    // Once ended is set, libspng is not asked for rows again, and the remaining calls fill theirs
    // with black.
    if (!s.ended) {
        spng_row_info info{};
        const int state = spng_get_row_info(ctx, &info);
        s.ended = state == SPNG_EOI;
        if (!s.ended)
            s.Check(state);
    }
    int code = SPNG_EOI;
    if (s.ended) {
        // Rows the file never gave stay as DecodePng leaves them: black, transparent.
        std::memset(bgr, 0, 3 * static_cast<std::size_t>(width));
        if (rowAlpha)
            std::memset(rowAlpha, 0, static_cast<std::size_t>(width));
    } else {
        code = spng_decode_row(ctx, s.row.data(), s.row.size());
        if (code != SPNG_OK && code != SPNG_EOI)
            s.Check(code);
        if (s.wide)
            StoreRow<std::uint16_t, 4>(reinterpret_cast<const std::uint16_t*>(s.row.data()), bgr,
                                       rowAlpha, width);
        else if (s.alpha)
            StoreRow<std::uint8_t, 4>(s.row.data(), bgr, rowAlpha, width);
        else
            StoreRow<std::uint8_t, 3>(s.row.data(), bgr, rowAlpha, width);
        s.ended = code == SPNG_EOI;
    }
    if (++s.done == Height())
        s.Check(spng_decode_chunks(ctx));
}

// Only the colours are wanted: the indices CollectBand writes are thrown away, and the flag it
// watches stays false. It touches no member, so it can run on several bands at once, each with its
// own colours.
bool PngPaletteGatherer::Gather(const Bitmap& band, std::int32_t from, std::int32_t count,
                                std::vector<std::uint32_t>& colours) {
    colours.clear();
    const std::atomic<bool> never{false};
    std::vector<std::uint8_t> index(static_cast<std::size_t>(band.Width()) *
                                    static_cast<std::size_t>(count));
    return CollectBand(band, from, from + count, colours, index.data(), never);
}

// Merges one band's colours. m_sorted serves the search and m_colours keeps the order first met,
// so bands must be added from the top to give EncodePng's palette. Returns false at the 257th
// colour, with the first 256 kept.
bool PngPaletteGatherer::Add(std::span<const std::uint32_t> colours) {
    for (const std::uint32_t colour : colours) {
        const auto at = std::lower_bound(m_sorted.begin(), m_sorted.end(), colour);
        if (at != m_sorted.end() && *at == colour)
            continue;
        if (m_colours.size() == 256)
            return false;
        m_sorted.insert(at, colour);
        m_colours.push_back(colour);
    }
    return true;
}

namespace {

// Serves chunk lengths and CRCs, and also the Adler-32 that ends a zlib stream, which is stored in
// the same byte order.
void PutBig32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// Writes a chunk in three parts, so its data need not be copied into one buffer first. The CRC
// starts past the four length bytes in head.
void WriteChunk(FileReplacement& file, const char (&type)[5], std::span<const std::uint8_t> data) {
    std::vector<std::uint8_t> head;
    PutBig32(head, static_cast<std::uint32_t>(data.size()));
    head.insert(head.end(), type, type + 4);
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

} // namespace

// An empty palette stands for true colour, here and in Encode and Write. The head goes out at
// once, so the palette has to be final before the first band.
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
            trns.push_back(std::uint8_t(colour >> 24));
        }
        // tRNS may stop early, as entries without one are opaque: the alphas 0, 255, 255 are
        // written as a single 0.
        while (!trns.empty() && trns.back() == 255)
            trns.pop_back();
    }
    // Given no stream, FramePng writes no IDAT, so its result is the head followed at once by
    // IEND.
    const std::vector<std::uint8_t> head =
        FramePng({static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                  static_cast<std::uint8_t>(m_depth), colourType},
                 plte, trns, {});
    // FramePng's chunks before the rows: all but IEND.
    constexpr std::size_t kIendBytes = 12;
    // IEND's 12 bytes are a length of 0, the type and the CRC. Finish writes it after the rows.
    m_file.Write(std::as_bytes(std::span(head).first(head.size() - kIendBytes)));
}

PngBandWriter::~PngBandWriter() = default;

// from is a row of the bitmap given, first the same row's place in the whole picture. When first
// is above 0, a true-colour band also needs the row above it, at from - 1 in the same bitmap. No
// member changes, so it can run on several threads, each with its own rows and deflated, before
// Write takes the results in order.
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
        // Built anew in each call from the palette in its order. As long as that has no
        // duplicates, an index found is the entry's place in PLTE.
        ColourSlots slots;
        std::vector<std::uint32_t> colours;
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
                // The palette is in the file already, so a colour outside it can only be refused.
                if (index < 0)
                    throw Error(Msg::CannotEncode(kPng));
                const int shift = 8 - m_depth * (1 + static_cast<int>(x % perByte));
                rows[start + x / perByte] |= static_cast<std::uint8_t>(index << shift);
            }
        }
    }
    try {
        // The band that ends at the picture's height is the last, and the deflater is told that
        // the stream ends with it.
        DeflateBandAlone(rows, first + count == m_height, deflated,
                         m_palette.empty() ? Effort::Usual : Effort::Harder);
    } catch (const std::runtime_error& e) {
        throw Error(Msg::CannotEncode(kPng, e.what()));
    }
}

// Bands must come from the top, one at a time: their bytes are joined into one zlib stream and
// their checksums combined in the same order. The first one brings the stream's two header bytes
// along.
void PngBandWriter::Write(const DeflatedBand& deflated) {
    if (m_first) {
        // CMF: deflate with a 32 KiB window; FLG: the level, its check bits.
        m_pending = {0x78, ZlibFlags(m_palette.empty() ? Effort::Usual : Effort::Harder)};
        m_adler = deflated.adler;
        m_first = false;
    } else {
        // Joining two checksums takes the length of the later band's rows before deflating, not of
        // its deflated bytes.
        m_adler = CombineAdler(m_adler, deflated.adler, deflated.length);
    }
    m_pending.insert(m_pending.end(), deflated.bytes.begin(), deflated.bytes.end());
    Flush(false);
}

// Cuts chunks of 1 MiB off the front of m_pending: with 2.5 MiB waiting, two go out and 0.5 MiB
// stays for the next band. With all set the rest goes too, as a shorter chunk.
void PngBandWriter::Flush(bool all) {
    std::size_t at = 0;
    for (; m_pending.size() - at >= kIdatBytes || (all && at < m_pending.size());) {
        const std::size_t size = std::min(kIdatBytes, m_pending.size() - at);
        WriteChunk(m_file, "IDAT", std::span(m_pending).subspan(at, size));
        at += size;
    }
    m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(at));
}

// To be called once, after the last band: the checksum of all rows closes the zlib stream, and
// what is pending goes out before IEND.
void PngBandWriter::Finish() {
    PutBig32(m_pending, m_adler);
    Flush(true);
    WriteChunk(m_file, "IEND", {});
}

} // namespace rindel

namespace rindel {

namespace {

// Settle and Finish both take their depth from here and Finish compares the two, so they must
// agree. The result can only stay or rise as colours are added.
int DepthFor(std::size_t colours) {
    return colours <= 2 ? 1 : colours <= 4 ? 2 : colours <= 16 ? 4 : 8;
}

// Indices of one byte each, packed depth bits each after a filter byte of none:
// indices are not filtered, their differences mean nothing.
void AppendIndexRow(const std::uint8_t* index, std::size_t width, int depth,
                    std::vector<std::uint8_t>& out) {
    out.push_back(0);
    if (depth == 8) {
        out.insert(out.end(), index, index + width);
        return;
    }
    const std::size_t start = out.size();
    out.resize(start + (width * static_cast<std::size_t>(depth) + 7) / 8, 0);
    const int perByte = 8 / depth;
    for (std::size_t x = 0; x < width; ++x) {
        // At 4 bits the indices 5 and 9 get the shifts 4 and 0 and become the byte 0x59.
        const int shift = 8 - depth * (1 + static_cast<int>(x % perByte));
        out[start + x / perByte] |= static_cast<std::uint8_t>(index[x] << shift);
    }
}

// Undoes AppendIndexRow's packing; packed points past the filter byte. At 4 bits 0x59 gives 5 and
// 9 again, and spare bits at the row's end are not read.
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
    // The two bytes of the zlib header wait in m_pending from the start and go out with the first
    // chunk.
    IdatChunks(FileReplacement& file, Effort effort)
        : m_file(file), m_pending{0x78, ZlibFlags(effort)} {}
    // Takes a whole piece or a part of one. The checksum is handled apart, by Took, so that a
    // piece can arrive in several portions.
    void Add(std::span<const std::uint8_t> bytes) {
        m_pending.insert(m_pending.end(), bytes.begin(), bytes.end());
        Flush(false);
    }
    // The input of the piece just added, for the stream's checksum.
    void Took(std::uint32_t adler, std::size_t length) {
        // To be told once a piece and in the order of the bytes added; swapped pieces would give
        // another checksum.
        m_adler = CombineAdler(m_adler, adler, length);
    }
    // The Adler-32 goes in before the last flush, since it ends the zlib stream and so belongs in
    // an IDAT.
    void Finish() {
        PutBig32(m_pending, m_adler);
        Flush(true);
        WriteChunk(m_file, "IEND", {});
    }

private:
    void Flush(bool all) {
        std::size_t at = 0;
        for (; m_pending.size() - at >= kIdatBytes || (all && at < m_pending.size());) {
            const std::size_t size = std::min(kIdatBytes, m_pending.size() - at);
            WriteChunk(m_file, "IDAT", std::span(m_pending).subspan(at, size));
            at += size;
        }
        m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(at));
    }

    FileReplacement& m_file;
    std::vector<std::uint8_t> m_pending;
    std::uint32_t m_adler = 1; // of no bytes
};

// Gives the deflater's failures the cannot-encode message. The rows go in filtered already, and
// last marks the piece that ends the picture.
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
    const std::size_t bpp = alpha ? 4 : 3;
    const std::size_t rowBytes = width * bpp;
    rows.clear();
    rows.reserve(static_cast<std::size_t>(count) * (rowBytes + 1));
    PngRowFilter filter(rowBytes, bpp);
    std::vector<std::uint8_t> prev(rowBytes, 0), row(rowBytes);
    // Without a row above, prev stays zeros, as PNG has it for the first row, and load is not
    // asked for a row that does not exist.
    if (above)
        load(from - 1, prev.data());
    for (std::int32_t y = from; y < from + count; ++y) {
        load(y, row.data());
        filter.Append(row.data(), prev.data(), rows);
        std::swap(row, prev);
    }
}

} // namespace

// What the writer remembers between bands. A band goes through Gather, Settle, Deflate and Store,
// and Finish follows the last. Gather and Deflate leave this state as it is, so different bands
// can be in them at once; Settle and Store change it and take one band at a time, from the top.
struct PngOnePassWriter::State {
    // At least one thread, because Finish steps through the pieces by this number and would not
    // get on with 0.
    State(std::int32_t w, std::int32_t h, bool a, unsigned t, PngPieceStore& i, PngPieceStore& c)
        : width(w), height(h), alpha(a), threads(std::max(t, 1u)), indexed(i), trueColour(c) {}

    // One stored band: where its deflated bytes lie and how many there are, the checksum and
    // length of its rows before deflating, and its place in the picture. The depth also tells
    // which of the two stores holds it.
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
        // For indexed pieces only, as it reads that store. A piece was deflated on its own, so it
        // can be inflated without the ones before it.
        std::vector<std::uint8_t> deflated(piece.bytes), rows;
        indexed.ReadAt(piece.offset, deflated);
        if (!InflateBandAlone(deflated, piece.length, rows))
            throw Error(Msg::CannotEncode(kPng));
        const auto w = static_cast<std::size_t>(width);
        // The filter byte is counted in, and passed over by the + 1 below: 10 pixels of 2 bits
        // make rows of 3 + 1 bytes.
        const std::size_t rowBytes = (w * static_cast<std::size_t>(piece.depth) + 7) / 8 + 1;
        index.resize(w * static_cast<std::size_t>(piece.count));
        for (std::int32_t y = 0; y < piece.count; ++y)
            UnpackIndexRow(rows.data() + static_cast<std::size_t>(y) * rowBytes + 1, w, piece.depth,
                           index.data() + static_cast<std::size_t>(y) * w);
    }

    std::int32_t width, height;
    bool alpha;
    unsigned threads;
    PngPieceStore& indexed;
    PngPieceStore& trueColour;
    ColourSlots slots;
    std::vector<std::uint32_t> colours; // 0xAARRGGBB, in the order first met
    // Atomic, because Gather may read it on other threads while Settle sets it. Once true it stays
    // so.
    std::atomic<bool> tooMany{false};
    std::vector<Piece> pieces;
    // Where the next piece will begin in each store.
    std::uint64_t indexedBytes = 0, trueColourBytes = 0;
};

PngOnePassWriter::PngOnePassWriter(std::int32_t width, std::int32_t height, bool alpha,
                                   unsigned threads, PngPieceStore& indexed,
                                   PngPieceStore& trueColour)
    : m_state(std::make_unique<State>(width, height, alpha, threads, indexed, trueColour)) {}

PngOnePassWriter::~PngOnePassWriter() = default;

// Numbers the band's pixels with colours of the band's own, as the picture's palette may still be
// growing; Settle then maps those numbers to the common palette.
void PngOnePassWriter::Gather(const Bitmap& band, std::int32_t from, std::int32_t count,
                              Band& work) const {
    // Set first, as work may come from an earlier band. If it is still false at the end while
    // tooMany is not set, Settle takes the band as one of more than 256 colours.
    work.gathered = false;
    // Once a palette is out of the question its colours need no gathering.
    if (m_state->tooMany)
        return;
    work.colours.clear();
    work.indices.resize(static_cast<std::size_t>(band.Width()) * static_cast<std::size_t>(count));
    const std::atomic<bool> never{false};
    work.gathered = CollectBand(band, from, from + count, work.colours, work.indices.data(), never);
}

// Gives the band's colours their numbers in the picture's palette and fixes the depth the band is
// written with. The numbers follow the order of the calls, so bands must come from the top. The
// palette only grows, so the numbers given to earlier bands keep their meaning.
void PngOnePassWriter::Settle(Band& work) {
    State& s = *m_state;
    work.depth = 0;
    if (s.tooMany)
        return;
    if (!work.gathered) {
        s.tooMany = true;
        return;
    }
    for (std::size_t i = 0; i < work.colours.size(); ++i) {
        const int index = s.slots.Find(work.colours[i], s.colours);
        // This would be the 257th colour. The 256 before it stay in colours, because Finish needs
        // them to turn the pieces stored as indices into true colour.
        if (index < 0) {
            s.tooMany = true;
            return;
        }
        work.renumber[i] = static_cast<std::uint8_t>(index);
    }
    // The depth fits the colours met so far: a first band with 2 gets 1 bit, a later one that
    // brings the count to 5 gets 4, and Finish then makes the first one again.
    work.depth = DepthFor(s.colours.size());
}

// Follows the depth Settle chose, so it must come after it. A true-colour band that is not the
// picture's first is filtered against the real row above, at from - 1 in the bitmap, even when
// that row was stored as indices; the piece then fits whatever Finish makes of the one before.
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
        for (std::int32_t y = 0; y < count; ++y) {
            // The band's own numbers, which renumber turns into the picture's before they are
            // packed.
            const std::uint8_t* local = work.indices.data() + static_cast<std::size_t>(y) * width;
            for (std::size_t x = 0; x < width; ++x)
                row[x] = work.renumber[local[x]];
            AppendIndexRow(row.data(), width, work.depth, work.rows);
        }
    }
    DeflateForPng(work.rows, first + count == s.height, work.deflated,
                  work.depth == 0 ? Effort::Usual : Effort::Harder);
}

// Called in picture order, because Finish writes the pieces in the order they were pushed here.
// Indexed and true-colour pieces go to separate stores, each with its own running offset.
void PngOnePassWriter::Store(std::int32_t first, std::int32_t count, const Band& work) {
    State& s = *m_state;
    const bool indexed = work.depth != 0;
    std::uint64_t& offset = indexed ? s.indexedBytes : s.trueColourBytes;
    (indexed ? s.indexed : s.trueColour).Append(work.deflated.bytes);
    s.pieces.push_back({work.depth, offset, work.deflated.bytes.size(), work.deflated.adler,
                        work.deflated.length, first, count});
    // offset refers to the running total itself, so it moves on only after the piece has noted
    // where it begins.
    offset += work.deflated.bytes.size();
}

// Only now is the form known: a palette at its final depth, or true colour. Pieces already in that
// form are copied from their store; the others are inflated, changed and deflated again. All of
// them end up in one zlib stream, in picture order.
void PngOnePassWriter::Finish(FileReplacement& file) {
    State& s = *m_state;
    const bool palette = !s.tooMany;
    const int depth = palette ? DepthFor(s.colours.size()) : 0;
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
    // The head has to wait until now, since PLTE comes before the rows and a new colour may have
    // come with the last band.
    const std::vector<std::uint8_t> head =
        FramePng({static_cast<std::uint32_t>(s.width), static_cast<std::uint32_t>(s.height),
                  static_cast<std::uint8_t>(palette ? depth : 8), colourType},
                 plte, trns, {});
    constexpr std::size_t kIendBytes = 12;
    file.Write(std::as_bytes(std::span(head).first(head.size() - kIendBytes)));

    IdatChunks idat(file, palette ? Effort::Harder : Effort::Usual);
    const auto width = static_cast<std::size_t>(s.width);
    // A window is as many pieces as there are threads, so the buffers for remade pieces grow with
    // the threads and not with the picture.
    const std::size_t window = s.threads;
    // Made again a window of pieces at a time, on as many threads: their indices, then
    // their rows deflated, then written in order.
    std::vector<std::vector<std::uint8_t>> indices(window), rows(window);
    std::vector<DeflatedBand> remade(window);
    std::vector<std::uint8_t> above; // the indices of the last row made again
    std::vector<std::uint8_t> copied;
    for (std::size_t start = 0; start < s.pieces.size(); start += window) {
        const std::size_t count = std::min(window, s.pieces.size() - start);
        // With a palette these are the pieces of fewer bits, stored before it grew; without one,
        // the pieces stored as indices. Either way they precede all the others, as the depth only
        // rises until tooMany makes it 0 for good.
        const auto again = [&](std::size_t i) { return s.pieces[start + i].depth != depth; };
        bool any = false;
        for (std::size_t i = 0; i < count; ++i)
            any = any || again(i);
        // A pass of its own, finished before the next one starts, because there a piece may read
        // the last row of its neighbour's indices.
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
            // The indices keep their values and only get more bits: the pixels 1, 0 were the byte
            // 0x80 at 1 bit and are 0x10 at 4.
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
                // y counts from the piece's first row, so -1 is the row above it. That is asked
                // for only when the piece is not the picture's first, so lastAbove is not read
                // while above is still empty.
                const auto load = [&](std::int32_t y, std::uint8_t* out) {
                    const std::uint8_t* at =
                        y < 0 ? lastAbove : index.data() + static_cast<std::size_t>(y) * width;
                    for (std::size_t x = 0; x < width; ++x) {
                        const std::uint32_t c = s.colours[at[x]];
                        *out++ = static_cast<std::uint8_t>(c >> 16);
                        *out++ = static_cast<std::uint8_t>(c >> 8);
                        *out++ = static_cast<std::uint8_t>(c);
                        if (s.alpha)
                            *out++ = static_cast<std::uint8_t>(c >> 24);
                    }
                };
                FilterTrueColour(width, s.alpha, 0, piece.count, load, piece.first > 0, rows[i]);
            }
            DeflateForPng(rows[i], piece.first + piece.count == s.height, remade[i],
                          depth == 0 ? Effort::Usual : Effort::Harder);
        });
        // Back on one thread, since the stream and its checksum depend on the order of the pieces.
        for (std::size_t i = 0; i < count; ++i) {
            const State::Piece& piece = s.pieces[start + i];
            if (again(i)) {
                idat.Add(remade[i].bytes);
                idat.Took(remade[i].adler, remade[i].length);
                // Kept for the next window, whose first piece has no neighbour in indices to look
                // at.
                above.assign(indices[i].end() - static_cast<std::ptrdiff_t>(width),
                             indices[i].end());
                continue;
            }
            const PngPieceStore& store = piece.depth != 0 ? s.indexed : s.trueColour;
            // Read in portions of at most 1 MiB, so that a large piece is not held whole. The
            // checksum noted by Store still holds, and is taken once after the last portion.
            for (std::size_t at = 0; at < piece.bytes; at += kIdatBytes) {
                copied.resize(std::min(kIdatBytes, piece.bytes - at));
                store.ReadAt(piece.offset + at, copied);
                idat.Add(copied);
            }
            idat.Took(piece.adler, piece.length);
        }
    }
    idat.Finish();
}

} // namespace rindel
