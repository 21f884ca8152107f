/*
 * Repairs a chunk checksum in altered PNG bytes and builds whole PNG files in memory. The repair
 * walks the chunks by their big-endian lengths and recomputes one CRC in place. The builder takes
 * a libspng encoder context through option, header, transparency and pixels in that order, and
 * turns error codes into exceptions.
 */
#include "support/PngBytes.h"

#include <spng.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

namespace rindel::test {

std::uint32_t Crc32(std::span<const std::uint8_t> bytes) {
    // Starting from all ones and inverting at the end are part of PNG's CRC-32; an empty span
    // gives 0.
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const std::uint8_t byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit)
            crc = crc >> 1 ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

namespace {

std::uint32_t Be32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 |
           std::uint32_t{bytes[at + 2]} << 8 | bytes[at + 3];
}

void Check(int code) {
    if (code != SPNG_OK)
        throw std::runtime_error(std::string("libspng: ") + spng_strerror(code));
}

} // namespace

void FixPngCrc(std::vector<std::uint8_t>& bytes, std::size_t changed) {
    // The first chunk follows the 8-byte signature. Besides its data a chunk takes 12 bytes:
    // length, type and CRC.
    for (std::size_t at = 8; at + 12 <= bytes.size();) {
        const std::size_t length = Be32(bytes, at);
        // The loop condition keeps this subtraction from wrapping. A length running past the end
        // stops the walk with nothing changed.
        if (length > bytes.size() - at - 12)
            return;
        // For a chunk at 8 with 13 data bytes, changes at 12 to 28 match and the CRC goes to 29 to
        // 32.
        if (changed >= at + 4 && changed < at + 8 + length) {
            const std::uint32_t crc = Crc32(std::span(bytes).subspan(at + 4, length + 4));
            for (std::size_t i = 0; i < 4; ++i)
                bytes[at + 8 + length + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
            return;
        }
        at += length + 12;
    }
}

std::vector<std::uint8_t> MakePng(std::uint32_t width, std::uint32_t height, int colourType,
                                  int bitDepth, std::span<const std::uint8_t> image,
                                  const spng_trns* transparency) {
    const std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> context(
        spng_ctx_new(SPNG_CTX_ENCODER), &spng_ctx_free);
    spng_ctx* ctx = context.get();
    Check(spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1));
    spng_ihdr header{};
    header.width = width;
    header.height = height;
    header.color_type = static_cast<std::uint8_t>(colourType);
    header.bit_depth = static_cast<std::uint8_t>(bitDepth);
    Check(spng_set_ihdr(ctx, &header));
    if (transparency) {
        spng_trns copy = *transparency;
        Check(spng_set_trns(ctx, &copy));
    }
    Check(spng_encode_image(ctx, image.data(), image.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE));
    std::size_t size = 0;
    int code = SPNG_OK;
    // The caller owns this buffer and must free it, so it is wrapped before the check below can
    // throw.
    const std::unique_ptr<std::uint8_t, decltype(&std::free)> buffer(
        static_cast<std::uint8_t*>(spng_get_png_buffer(ctx, &size, &code)), &std::free);
    Check(code);
    return {buffer.get(), buffer.get() + size};
}

} // namespace rindel::test
