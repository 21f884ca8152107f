/*
 * Builds a PNG file in memory as one growing byte vector: the signature first, then chunks that
 * each carry their length, type, data and CRC.
 */
#include "formats/PngChunks.h"

#include <zlib.h>

#include <algorithm>
#include <iterator>

namespace rindel {

namespace {

// Most significant byte first, as PNG stores integers: 258 goes out as 0, 0, 1, 2.
void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void AppendChunk(std::vector<std::uint8_t>& file, const char (&type)[5],
                 std::span<const std::uint8_t> data) {
    Put32(file, static_cast<std::uint32_t>(data.size()));
    // Taken after the length, because the CRC covers the type and the data but not the length.
    const std::size_t start = file.size();
    file.insert(file.end(), type, type + 4);
    file.insert(file.end(), data.begin(), data.end());
    const uLong crc = crc32_z(crc32_z(0, nullptr, 0), file.data() + start, file.size() - start);
    Put32(file, static_cast<std::uint32_t>(crc));
}

} // namespace

// IDAT pieces as large as readers take without a second thought.
std::vector<std::uint8_t> FramePng(const PngHeader& png, std::span<const std::uint8_t> plte,
                                   std::span<const std::uint8_t> trns,
                                   std::span<const std::uint8_t> zlibStream) {
    constexpr std::size_t kIdatBytes = std::size_t{1} << 20;
    constexpr std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> file;
    file.reserve(64 + plte.size() + trns.size() + zlibStream.size() +
                 12 * (zlibStream.size() / kIdatBytes + 1));
    file.insert(file.end(), std::begin(kSignature), std::end(kSignature));
    std::vector<std::uint8_t> header;
    Put32(header, png.width);
    Put32(header, png.height);
    // Deflate, adaptive filters, no interlace.
    header.insert(header.end(), {png.bitDepth, png.colourType, 0, 0, 0});
    AppendChunk(file, "IHDR", header);
    // PNG wants PLTE before tRNS and both before the first IDAT.
    if (!plte.empty())
        AppendChunk(file, "PLTE", plte);
    if (!trns.empty())
        AppendChunk(file, "tRNS", trns);
    // A stream of 2.5 MiB gives chunks of 1, 1 and 0.5 MiB. An empty one gives no IDAT at all, so
    // the result is then just the head and IEND.
    for (std::size_t at = 0; at < zlibStream.size(); at += kIdatBytes)
        AppendChunk(file, "IDAT",
                    zlibStream.subspan(at, std::min(kIdatBytes, zlibStream.size() - at)));
    AppendChunk(file, "IEND", {});
    return file;
}

} // namespace rindel
