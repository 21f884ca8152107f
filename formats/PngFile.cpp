#include "formats/PngFile.h"

#include "core/Error.h"
#include "core/Messages.h"
#include "formats/PictureSize.h"

#include <spng.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <limits>
#include <memory>
#include <new>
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

void CheckEncode(int code) {
    if (code == SPNG_EMEM)
        throw std::bad_alloc();
    if (code != SPNG_OK)
        throw Error(Msg::CannotEncode(kPng, spng_strerror(code)));
}

std::uint8_t To8(std::uint16_t v) {
    return static_cast<std::uint8_t>((v * 255u + 32767u) / 65535u);
}

// One RGBA row as libspng gives it (8 or 16 bits a sample), into the picture's row.
template <typename Sample>
void StoreRow(const Sample* rgba, std::uint8_t* bgr, std::uint8_t* alpha, std::int32_t width) {
    const auto to8 = [](Sample v) {
        if constexpr (sizeof(Sample) == 1)
            return v;
        else
            return To8(v);
    };
    for (std::int32_t x = 0; x < width; ++x, rgba += 4, bgr += 3) {
        bgr[0] = to8(rgba[2]);
        bgr[1] = to8(rgba[1]);
        bgr[2] = to8(rgba[0]);
        if (alpha)
            alpha[x] = to8(rgba[3]);
    }
}

// The reverse, for Adam-7: libspng writes only the pixels of the current pass into
// the row, so the earlier passes' pixels are put back first. 8 to 16 bits and back
// gives the same 8 bits.
template <typename Sample>
void LoadRow(Sample* rgba, const std::uint8_t* bgr, const std::uint8_t* alpha, std::int32_t width) {
    constexpr Sample kScale = sizeof(Sample) == 1 ? 1 : 257;
    for (std::int32_t x = 0; x < width; ++x, rgba += 4, bgr += 3) {
        rgba[0] = static_cast<Sample>(bgr[2] * kScale);
        rgba[1] = static_cast<Sample>(bgr[1] * kScale);
        rgba[2] = static_cast<Sample>(bgr[0] * kScale);
        rgba[3] = static_cast<Sample>((alpha ? alpha[x] : 255) * kScale);
    }
}

template <typename Sample> void DecodeRows(spng_ctx* context, Bitmap& picture, bool interlaced) {
    const std::int32_t width = picture.Width();
    std::vector<Sample> row(static_cast<std::size_t>(width) * 4);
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
            LoadRow(row.data(), picture.PixelRow(y), alpha, width);
        const int code = spng_decode_row(context, row.data(), rowBytes);
        if (code != SPNG_OK && code != SPNG_EOI)
            RefuseDecode(code);
        StoreRow(row.data(), picture.PixelRow(y), alpha, width);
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

    spng_trns transparency{};
    const int trns = spng_get_trns(ctx, &transparency);
    if (trns != SPNG_OK && trns != SPNG_ECHUNKAVAIL)
        RefuseDecode(trns);
    const bool hasAlpha = trns == SPNG_OK || header.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA ||
                          header.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    const bool wide = header.bit_depth == 16;

    DecodedPicture decoded{Bitmap::CreateBlack(static_cast<std::int32_t>(header.width),
                                               static_cast<std::int32_t>(header.height),
                                               RowOrder::TopDown, HeaderForm::Info, BmpSource{},
                                               maxImageBytes),
                           PictureFormat::Png};
    if (hasAlpha)
        decoded.picture.AddAlpha(0); // every byte is written below; 0 costs no pages yet
    // No SPNG_DECODE_GAMMA: the stored values are what the colour table is matched to.
    CheckDecode(spng_decode_image(ctx, nullptr, 0, wide ? SPNG_FMT_RGBA16 : SPNG_FMT_RGBA8,
                                  SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE));
    const bool interlaced = header.interlace_method == SPNG_INTERLACE_ADAM7;
    if (wide)
        DecodeRows<std::uint16_t>(ctx, decoded.picture, interlaced);
    else
        DecodeRows<std::uint8_t>(ctx, decoded.picture, interlaced);
    // The chunks after the rows: the last IDAT's CRC is checked only on the way to IEND.
    CheckDecode(spng_decode_chunks(ctx));
    return decoded;
}

namespace {

// At most 256 colours (with their alpha) as a palette, or none when there are more.
struct Palette {
    std::vector<std::uint32_t> colours; // 0xAARRGGBB
    std::vector<std::uint8_t> indices;  // one a pixel, rows from the top
};

std::uint32_t Key(const std::uint8_t* bgr, std::uint8_t alpha) {
    return std::uint32_t{alpha} << 24 | std::uint32_t{bgr[2]} << 16 | std::uint32_t{bgr[1]} << 8 |
           bgr[0];
}

bool CollectPalette(const Bitmap& picture, Palette& palette) {
    // Open addressing over twice the palette's room; a hit on the last colour skips it.
    constexpr std::size_t kSlots = 512;
    std::array<std::int16_t, kSlots> slots;
    slots.fill(-1);
    const std::int32_t width = picture.Width();
    palette.indices.resize(static_cast<std::size_t>(width) *
                           static_cast<std::size_t>(picture.Height()));
    std::uint8_t* index = palette.indices.data();
    std::uint32_t lastKey = 0;
    int lastIndex = -1;
    for (std::int32_t y = 0; y < picture.Height(); ++y) {
        const std::uint8_t* bgr = picture.PixelRow(y);
        const std::uint8_t* alpha = picture.HasAlpha() ? picture.AlphaRow(y) : nullptr;
        for (std::int32_t x = 0; x < width; ++x, bgr += 3) {
            const std::uint32_t key = Key(bgr, alpha ? alpha[x] : 255);
            if (key != lastKey || lastIndex < 0) {
                std::size_t slot = (key * 2654435761u) >> 23;
                while (slots[slot] >= 0 && palette.colours[slots[slot]] != key)
                    slot = (slot + 1) % kSlots;
                if (slots[slot] < 0) {
                    if (palette.colours.size() == 256)
                        return false;
                    slots[slot] = static_cast<std::int16_t>(palette.colours.size());
                    palette.colours.push_back(key);
                }
                lastKey = key;
                lastIndex = slots[slot];
            }
            *index++ = static_cast<std::uint8_t>(lastIndex);
        }
    }
    return true;
}

// The header is set first: libspng takes PLTE and tRNS only after it.
class Encoder {
public:
    Encoder(const Bitmap& picture, std::uint8_t colourType, std::uint8_t bitDepth)
        : m_context(NewContext(SPNG_CTX_ENCODER)) {
        spng_ctx* ctx = m_context.get();
        CheckEncode(spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1));
        CheckEncode(spng_set_option(ctx, SPNG_IMG_COMPRESSION_LEVEL, 6));
        m_header.width = static_cast<std::uint32_t>(picture.Width());
        m_header.height = static_cast<std::uint32_t>(picture.Height());
        m_header.color_type = colourType;
        m_header.bit_depth = bitDepth;
        CheckEncode(spng_set_ihdr(ctx, &m_header));
    }

    spng_ctx* Context() { return m_context.get(); }

    // Writes the chunks set so far, then takes the rows one by one.
    template <typename MakeRow> std::vector<std::uint8_t> Encode(int filters, MakeRow makeRow) {
        spng_ctx* ctx = m_context.get();
        CheckEncode(spng_set_option(ctx, SPNG_FILTER_CHOICE, filters));
        CheckEncode(spng_encode_image(ctx, nullptr, 0, SPNG_FMT_PNG,
                                      SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE));
        std::vector<std::uint8_t> row;
        for (std::uint32_t y = 0; y < m_header.height; ++y) {
            makeRow(static_cast<std::int32_t>(y), row);
            const int code = spng_encode_row(ctx, row.data(), row.size());
            if (code != SPNG_EOI)
                CheckEncode(code);
        }
        std::size_t size = 0;
        int code = SPNG_OK;
        std::unique_ptr<std::uint8_t, decltype(&std::free)> buffer(
            static_cast<std::uint8_t*>(spng_get_png_buffer(ctx, &size, &code)), &std::free);
        CheckEncode(code);
        return std::vector<std::uint8_t>(buffer.get(), buffer.get() + size);
    }

private:
    SpngContext m_context;
    spng_ihdr m_header{};
};

// Filters chosen per row among those cheap to try; Paeth and Average seldom pay for
// their time on the pictures this program fills.
constexpr int kTrueColourFilters =
    SPNG_FILTER_CHOICE_NONE | SPNG_FILTER_CHOICE_SUB | SPNG_FILTER_CHOICE_UP;

std::vector<std::uint8_t> EncodeTrueColour(const Bitmap& picture) {
    const bool alpha = picture.HasAlpha();
    Encoder encoder(picture, alpha ? SPNG_COLOR_TYPE_TRUECOLOR_ALPHA : SPNG_COLOR_TYPE_TRUECOLOR,
                    8);
    const std::int32_t width = picture.Width();
    return encoder.Encode(kTrueColourFilters, [&](std::int32_t y, std::vector<std::uint8_t>& row) {
        row.resize(static_cast<std::size_t>(width) * (alpha ? 4 : 3));
        const std::uint8_t* bgr = picture.PixelRow(y);
        const std::uint8_t* a = alpha ? picture.AlphaRow(y) : nullptr;
        std::uint8_t* out = row.data();
        for (std::int32_t x = 0; x < width; ++x, bgr += 3) {
            *out++ = bgr[2];
            *out++ = bgr[1];
            *out++ = bgr[0];
            if (a)
                *out++ = a[x];
        }
    });
}

std::vector<std::uint8_t> EncodeIndexed(const Bitmap& picture, const Palette& palette) {
    const std::size_t count = palette.colours.size();
    const std::uint8_t depth = count <= 2 ? 1 : count <= 4 ? 2 : count <= 16 ? 4 : 8;
    Encoder encoder(picture, SPNG_COLOR_TYPE_INDEXED, depth);

    spng_plte plte{};
    spng_trns trns{};
    plte.n_entries = static_cast<std::uint32_t>(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t colour = palette.colours[i];
        plte.entries[i] = {std::uint8_t(colour >> 16), std::uint8_t(colour >> 8),
                           std::uint8_t(colour), 255};
        trns.type3_alpha[i] = std::uint8_t(colour >> 24);
        if (trns.type3_alpha[i] != 255)
            trns.n_type3_entries = static_cast<std::uint32_t>(i + 1);
    }
    CheckEncode(spng_set_plte(encoder.Context(), &plte));
    if (trns.n_type3_entries > 0)
        CheckEncode(spng_set_trns(encoder.Context(), &trns));

    const auto width = static_cast<std::size_t>(picture.Width());
    const int perByte = 8 / depth;
    // Indices are not filtered: their differences mean nothing.
    return encoder.Encode(SPNG_DISABLE_FILTERING, [&](std::int32_t y,
                                                      std::vector<std::uint8_t>& row) {
        row.assign((width * depth + 7) / 8, 0);
        const std::uint8_t* index = palette.indices.data() + static_cast<std::size_t>(y) * width;
        for (std::size_t x = 0; x < width; ++x) {
            const int shift = 8 - depth * (1 + static_cast<int>(x) % perByte);
            row[x / perByte] |= static_cast<std::uint8_t>(index[x] << shift);
        }
    });
}

} // namespace

std::vector<std::uint8_t> EncodePng(const Bitmap& picture) {
    if (picture.IsEmpty())
        throw Error(Msg::CannotEncode(kPng));
    std::vector<std::uint8_t> trueColour = EncodeTrueColour(picture);
    Palette palette;
    if (!CollectPalette(picture, palette))
        return trueColour;
    std::vector<std::uint8_t> indexed = EncodeIndexed(picture, palette);
    return indexed.size() < trueColour.size() ? std::move(indexed) : std::move(trueColour);
}

} // namespace rindel
