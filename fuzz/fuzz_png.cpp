// The PNG decoder over any bytes, and over the same bytes with every chunk's CRC made
// right, so that changes inside the rows' stream reach the inflate and the unfiltering
// instead of stopping at a checksum.
#include "formats/Formats.h"
#include "fuzz/DecoderTarget.h"

#include <zlib.h>

#include <vector>

namespace {

std::vector<std::uint8_t> WithRightCrcs(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> bytes(data, data + size);
    std::size_t at = 8;
    while (at <= bytes.size() && bytes.size() - at >= 12) {
        const std::uint8_t* p = bytes.data() + at;
        const std::uint32_t length =
            std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
        if (length > bytes.size() - at - 12)
            break;
        const auto crc = static_cast<std::uint32_t>(crc32_z(0, p + 4, std::size_t{length} + 4));
        std::uint8_t* end = bytes.data() + at + 8 + length;
        for (int i = 0; i < 4; ++i)
            end[i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
        at += std::size_t{length} + 12;
    }
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    rindel::fuzz::DecodeAnyBytes<&rindel::DecodePng>(data, size);
    const std::vector<std::uint8_t> fixed = WithRightCrcs(data, size);
    return rindel::fuzz::DecodeAnyBytes<&rindel::DecodePng>(fixed.data(), fixed.size());
}
