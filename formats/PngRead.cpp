#include "formats/PngFile.h"

#include "core/Error.h"
#include "core/Messages.h"
#include "files/ReadOnlyFile.h"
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

namespace rindel {

namespace {

constexpr std::string_view kPng = "PNG";
// libspng keeps ancillary chunks (text, profiles, Exif) in memory; none that we ignore
// deserves more than this, together or alone.
constexpr std::size_t kChunkLimit = std::size_t{16} << 20;
constexpr std::size_t kChunkCacheLimit = std::size_t{64} << 20;

struct ContextDeleter {
    void operator()(spng_ctx* context) const { spng_ctx_free(context); }
};
using SpngContext = std::unique_ptr<spng_ctx, ContextDeleter>;

SpngContext NewContext(int flags) {
    SpngContext context(spng_ctx_new(flags));
    if (!context)
        throw std::bad_alloc();
    return context;
}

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
    spng_trns transparency{};
    const int code = spng_get_trns(ctx, &transparency);
    if (code != SPNG_OK || header.bit_depth >= 16)
        return code;
    const auto mask = static_cast<std::uint16_t>((1u << header.bit_depth) - 1);
    spng_trns masked = transparency;
    masked.gray &= mask;
    masked.red &= mask;
    masked.green &= mask;
    masked.blue &= mask;
    const bool grey = header.color_type == SPNG_COLOR_TYPE_GRAYSCALE;
    const bool colour = header.color_type == SPNG_COLOR_TYPE_TRUECOLOR;
    const bool changed =
        (grey && masked.gray != transparency.gray) ||
        (colour && (masked.red != transparency.red || masked.green != transparency.green ||
                    masked.blue != transparency.blue));
    return changed ? spng_set_trns(ctx, &masked) : code;
}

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
        bgr[0] = to8(rgba[2]);
        bgr[1] = to8(rgba[1]);
        bgr[2] = to8(rgba[0]);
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
    constexpr Sample kScale = sizeof(Sample) == 1 ? 1 : 257;
    for (std::int32_t x = 0; x < width; ++x, rgba += Channels, bgr += 3) {
        rgba[0] = static_cast<Sample>(bgr[2] * kScale);
        rgba[1] = static_cast<Sample>(bgr[1] * kScale);
        rgba[2] = static_cast<Sample>(bgr[0] * kScale);
        if constexpr (Channels == 4)
            rgba[3] = static_cast<Sample>((alpha ? alpha[x] : 255) * kScale);
    }
}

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
        const auto y = static_cast<std::int32_t>(info.row_num);
        std::uint8_t* alpha = picture.HasAlpha() ? picture.AlphaRow(y) : nullptr;
        if (interlaced)
            LoadRow<Sample, Channels>(row.data(), picture.PixelRow(y), alpha, width);
        const int code = spng_decode_row(context, row.data(), rowBytes);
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
    std::size_t at = 8;
    bool inRows = false;
    for (;;) {
        if (file.size() - at < 12)
            return std::nullopt;
        const std::uint32_t length = Big32(file.data() + at);
        if (length > file.size() - at - 12)
            return std::nullopt;
        const std::uint8_t* type = file.data() + at + 4;
        const bool idat = std::memcmp(type, "IDAT", 4) == 0;
        if (idat || inRows) {
            const std::uint32_t crc = libdeflate_crc32(0, type, std::size_t{length} + 4);
            if (crc != Big32(type + 4 + length))
                return std::nullopt;
        }
        if (idat) {
            stream.insert(stream.end(), type + 4, type + 4 + length);
            inRows = true;
        } else if (inRows) {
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
    if (header.bit_depth != 8 || header.interlace_method != SPNG_INTERLACE_NONE ||
        (trns == SPNG_OK && type != SPNG_COLOR_TYPE_INDEXED))
        return std::nullopt;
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
            const std::uint32_t alpha =
                keyed && i < transparency.n_type3_entries ? transparency.type3_alpha[i] : 255;
            colours[i] = alpha << 24 | std::uint32_t{plte.entries[i].red} << 16 |
                         std::uint32_t{plte.entries[i].green} << 8 | plte.entries[i].blue;
        }
    }
    const std::optional<std::vector<std::uint8_t>> stream = IdatStream(file);
    if (!stream)
        return std::nullopt;

    const std::size_t filteredBytes = (rowBytes + 1) * height;
    const std::unique_ptr<std::uint8_t[]> rows(new (std::nothrow) std::uint8_t[filteredBytes]);
    const std::unique_ptr<libdeflate_decompressor, DeflaterDeleter> inflater(
        libdeflate_alloc_decompressor());
    if (!rows || !inflater)
        return std::nullopt; // the row reader needs far less
    std::size_t streamUsed = 0;
    // No actual size asked for: anything but exactly the rows' bytes fails.
    if (libdeflate_zlib_decompress_ex(inflater.get(), stream->data(), stream->size(), rows.get(),
                                      filteredBytes, &streamUsed, nullptr) != LIBDEFLATE_SUCCESS ||
        streamUsed != stream->size())
        return std::nullopt;

    const bool alpha = type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA ||
                       type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA || trns == SPNG_OK;
    Bitmap picture =
        Bitmap::CreateBlack(static_cast<std::int32_t>(width), static_cast<std::int32_t>(height),
                            RowOrder::TopDown, HeaderForm::Info, BmpSource{}, maxImageBytes);
    if (alpha)
        picture.AddAlpha(0);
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
                if (a)
                    a[x] = row[1];
            }
            break;
        default:
            for (std::size_t x = 0; x < width; ++x, bgr += 3) {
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

DecodedPicture DecodePng(std::span<const std::uint8_t> file, std::size_t maxImageBytes) {
    const SpngContext context = NewContext(0);
    spng_ctx* ctx = context.get();
    // Nothing wider or taller than our own cap allows gets as far as the header check.
    const auto maxWidth = static_cast<std::uint32_t>(
        std::min<std::size_t>(maxImageBytes / 3, std::numeric_limits<std::int32_t>::max()));
    const auto maxHeight = static_cast<std::uint32_t>(
        std::min<std::size_t>(maxImageBytes / 4, std::numeric_limits<std::int32_t>::max()));
    CheckDecode(spng_set_image_limits(ctx, std::max(maxWidth, 1u), std::max(maxHeight, 1u)));
    CheckDecode(spng_set_chunk_limits(ctx, kChunkLimit, kChunkCacheLimit));
    CheckDecode(spng_set_png_buffer(ctx, file.data(), file.size()));

    spng_ihdr header{};
    CheckDecode(spng_get_ihdr(ctx, &header));
    CheckPictureSize(kPng, header.width, header.height, maxImageBytes);
    if (!CouldHoldRows(header, file.size()))
        RefuseDecode(SPNG_EIDAT_TOO_SHORT);

    const int trns = GetTransparency(ctx, header);
    if (trns != SPNG_OK && trns != SPNG_ECHUNKAVAIL)
        RefuseDecode(trns);
    const bool hasAlpha = trns == SPNG_OK || header.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA ||
                          header.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    const bool wide = header.bit_depth == 16;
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
    CheckDecode(
        spng_decode_image(ctx, nullptr, 0, format, SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE));
    const bool interlaced = header.interlace_method == SPNG_INTERLACE_ADAM7;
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

} // namespace rindel

namespace rindel {

bool PngRowsInOrder(std::span<const std::uint8_t> head) {
    constexpr std::array<std::uint8_t, 4> kIhdr{'I', 'H', 'D', 'R'};
    return head.size() >= 29 && std::equal(kIhdr.begin(), kIhdr.end(), head.begin() + 12) &&
           head[28] == 0; // interlace method: none
}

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
        if (failure)
            std::rethrow_exception(failure);
        CheckDecode(code);
    }

    const ReadOnlyFile& file;
    SpngContext context;
    std::uint64_t offset = 0;
    std::exception_ptr failure;
    spng_ihdr header{};
    bool alpha = false;
    bool wide = false;
    bool ended = false; // the rows said to end before the last
    std::int32_t done = 0;
    std::vector<std::uint8_t> row;
};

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
    const std::size_t channels = s.wide || s.alpha ? 4 : 3;
    s.row.resize(std::size_t{s.header.width} * channels * (s.wide ? 2 : 1));
}

PngRowReader::~PngRowReader() = default;

std::int32_t PngRowReader::Width() const {
    return static_cast<std::int32_t>(m_state->header.width);
}

std::int32_t PngRowReader::Height() const {
    return static_cast<std::int32_t>(m_state->header.height);
}

bool PngRowReader::HasAlpha() const {
    return m_state->alpha;
}

void PngRowReader::ReadRow(std::uint8_t* bgr, std::uint8_t* alpha) {
    State& s = *m_state;
    spng_ctx* ctx = s.context.get();
    const std::int32_t width = Width();
    std::uint8_t* rowAlpha = s.alpha ? alpha : nullptr;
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

} // namespace rindel
