/*
 * Makes and alters PNG files at the byte level. MakePng leaves the encoding to libspng, while
 * MakeApng writes its chunks by hand, with AppendChunk framing them and FlatRows compressing
 * single-colour images through zlib. FixPngCrc and SpoilPngPixels instead walk the chunks of an
 * existing file. Both sides rest on the same frame: a 4-byte length, a 4-byte type, the data and a
 * 4-byte CRC, with numbers stored highest byte first.
 */
#include "support/PngBytes.h"

#include <spng.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>

namespace rindel::test {

// The CRC-32 that PNG uses, worked out bit by bit without a table.
std::uint32_t Crc32(std::span<const std::uint8_t> bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const std::uint8_t byte : bytes) {
        crc ^= byte;
        // 0u - (crc & 1) is all ones when the low bit is set and zero otherwise, so the polynomial
        // is applied only for a set bit.
        for (int bit = 0; bit < 8; ++bit)
            crc = crc >> 1 ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

namespace {

// Reads four bytes without a bounds check; callers first make sure that at + 4 is within the
// vector.
std::uint32_t Be32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 |
           std::uint32_t{bytes[at + 2]} << 8 | bytes[at + 3];
}

void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// The type is four letters and a terminator, which is not written. The length counts only the
// data, while the CRC covers type and data, hence start is taken after the length.
void AppendChunk(std::vector<std::uint8_t>& file, const char (&type)[5],
                 const std::vector<std::uint8_t>& data) {
    Put32(file, static_cast<std::uint32_t>(data.size()));
    const std::size_t start = file.size();
    file.insert(file.end(), type, type + 4);
    file.insert(file.end(), data.begin(), data.end());
    Put32(file, Crc32(std::span(file).subspan(start)));
}

// The zlib stream of width x height pixels of one colour, unfiltered.
std::vector<std::uint8_t> FlatRows(std::uint32_t width, std::uint32_t height, Rgb colour) {
    std::vector<std::uint8_t> rows;
    for (std::uint32_t y = 0; y < height; ++y) {
        // Each row begins with its filter type, 0 for none. A picture 2 wide and 3 high gives 3 *
        // (1 + 6) = 21 bytes.
        rows.push_back(0);
        for (std::uint32_t x = 0; x < width; ++x)
            rows.insert(rows.end(), {static_cast<std::uint8_t>(colour.Red),
                                     static_cast<std::uint8_t>(colour.Green),
                                     static_cast<std::uint8_t>(colour.Blue)});
    }
    // compress needs room for the worst case and then sets size to what it used, to which the
    // stream is cut.
    uLongf size = compressBound(static_cast<uLong>(rows.size()));
    std::vector<std::uint8_t> stream(size);
    if (compress(stream.data(), &size, rows.data(), static_cast<uLong>(rows.size())) != Z_OK)
        throw std::runtime_error("zlib compress");
    stream.resize(size);
    return stream;
}

void Check(int code) {
    if (code != SPNG_OK)
        throw std::runtime_error(std::string("libspng: ") + spng_strerror(code));
}

} // namespace

void FixPngCrc(std::vector<std::uint8_t>& bytes, std::size_t changed) {
    // Starts after the 8-byte signature. 12 is what a chunk takes besides its data, so a shorter
    // tail ends the walk.
    for (std::size_t at = 8; at + 12 <= bytes.size();) {
        const std::size_t length = Be32(bytes, at);
        // The loop condition keeps this subtraction from going below zero. A length running past
        // the end stops the walk with the bytes untouched.
        if (length > bytes.size() - at - 12)
            return;
        // For an IHDR at 8 with 13 data bytes this accepts offsets 12 to 28; its CRC is at 29 and
        // the next chunk at 33. A change in a length or CRC field rewrites nothing.
        if (changed >= at + 4 && changed < at + 8 + length) {
            const std::uint32_t crc = Crc32(std::span(bytes).subspan(at + 4, length + 4));
            for (std::size_t i = 0; i < 4; ++i)
                bytes[at + 8 + length + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
            return;
        }
        at += length + 12;
    }
}

std::vector<std::uint8_t> SpoilPngPixels(std::vector<std::uint8_t> png) {
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const std::size_t length = Be32(png, at);
        if (length > png.size() - at - 12)
            break;
        // The zlib header takes two bytes, so an IDAT too short to hold it is passed over.
        if (length >= 2 && std::equal(png.begin() + static_cast<std::ptrdiff_t>(at + 4),
                                      png.begin() + static_cast<std::ptrdiff_t>(at + 8), "IDAT")) {
            // A zlib header of no compression method.
            png[at + 8] = 0;
            FixPngCrc(png, at + 8);
            return png;
        }
        at += length + 12;
    }
    throw std::runtime_error("no IDAT to spoil");
}

std::vector<std::uint8_t> MakePng(std::uint32_t width, std::uint32_t height, int colourType,
                                  int bitDepth, std::span<const std::uint8_t> image,
                                  const spng_trns* transparency) {
    // The context is freed on every way out, also when Check throws.
    const std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> context(
        spng_ctx_new(SPNG_CTX_ENCODER), &spng_ctx_free);
    spng_ctx* ctx = context.get();
    // Must be set before encoding, or there is no buffer to fetch afterwards.
    Check(spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1));
    spng_ihdr header{};
    header.width = width;
    header.height = height;
    header.color_type = static_cast<std::uint8_t>(colourType);
    header.bit_depth = static_cast<std::uint8_t>(bitDepth);
    Check(spng_set_ihdr(ctx, &header));
    if (transparency) {
        // spng_set_trns takes a non-const pointer, so it gets a copy.
        spng_trns copy = *transparency;
        Check(spng_set_trns(ctx, &copy));
    }
    Check(spng_encode_image(ctx, image.data(), image.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE));
    std::size_t size = 0;
    int code = SPNG_OK;
    // The caller owns the buffer from libspng and releases it with free; it is held before Check
    // so that a throw does not leak it.
    const std::unique_ptr<std::uint8_t, decltype(&std::free)> buffer(
        static_cast<std::uint8_t*>(spng_get_png_buffer(ctx, &size, &code)), &std::free);
    Check(code);
    return {buffer.get(), buffer.get() + size};
}

std::vector<std::uint8_t> MakeApng(std::uint32_t width, std::uint32_t height,
                                   std::span<const ApngChunk> chunks,
                                   std::span<const Rgb> colours) {
    constexpr std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> file(std::begin(kSignature), std::end(kSignature));
    std::vector<std::uint8_t> header;
    Put32(header, width);
    Put32(header, height);
    // Bit depth 8, colour type 2 (RGB), then standard compression and filtering, and no
    // interlacing.
    header.insert(header.end(), {8, 2, 0, 0, 0});
    AppendChunk(file, "IHDR", header);
    // One counter serves fcTL and fdAT together; IDAT carries no number. Fctl, Idat, Fctl, Fdat
    // are thus numbered 0, none, 1, 2.
    std::uint32_t sequence = 0;
    // Counts images, not fcTL chunks. Colours wrap round, so with two colours the third image
    // takes colours[0]; colours must not be empty if there is an image.
    std::size_t frame = 0;
    for (const ApngChunk& chunk : chunks) {
        std::vector<std::uint8_t> data;
        switch (chunk.What) {
        case ApngChunk::Kind::Actl:
            // The frame count is written as given and not compared with the frames that follow.
            Put32(data, chunk.Value);
            Put32(data, 0); // plays for ever
            AppendChunk(file, "acTL", data);
            break;
        case ApngChunk::Kind::Fctl:
            Put32(data, sequence++);
            Put32(data, width);
            Put32(data, height);
            Put32(data, 0);                               // x offset
            Put32(data, 0);                               // y offset
            data.insert(data.end(), {0, 1, 0, 10, 0, 0}); // 1/10 s, no disposal, source
            AppendChunk(file, "fcTL", data);
            break;
        case ApngChunk::Kind::Idat:
            AppendChunk(file, "IDAT", FlatRows(width, height, colours[frame++ % colours.size()]));
            break;
        case ApngChunk::Kind::Fdat: {
            Put32(data, sequence++);
            const std::vector<std::uint8_t> rows =
                FlatRows(width, height, colours[frame++ % colours.size()]);
            data.insert(data.end(), rows.begin(), rows.end());
            AppendChunk(file, "fdAT", data);
            break;
        }
        case ApngChunk::Kind::Text:
            // The zero byte ends the keyword; Value counts only the letters after it.
            data.assign({'C', 'o', 'm', 'm', 'e', 'n', 't', 0});
            data.resize(data.size() + chunk.Value, 'x');
            AppendChunk(file, "tEXt", data);
            break;
        }
    }
    AppendChunk(file, "IEND", {});
    return file;
}

std::vector<std::uint8_t> MakeAnimatedPng(std::uint32_t width, std::uint32_t height,
                                          std::span<const Rgb> colours) {
    using Kind = ApngChunk::Kind;
    // The fcTL before the IDAT makes the default image the first frame. Three colours give acTL,
    // fcTL, IDAT, then fcTL and fdAT twice. At least one colour is needed, as the IDAT is always
    // there.
    std::vector<ApngChunk> chunks{
        {Kind::Actl, static_cast<std::uint32_t>(colours.size())}, {Kind::Fctl}, {Kind::Idat}};
    for (std::size_t i = 1; i < colours.size(); ++i)
        chunks.insert(chunks.end(), {{Kind::Fctl}, {Kind::Fdat}});
    return MakeApng(width, height, chunks, colours);
}

} // namespace rindel::test
