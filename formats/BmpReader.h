#pragma once

#include "core/Bitmap.h"
#include "formats/BmpLayout.h"

#include <cstdint>
#include <span>
#include <string>

namespace rindel {

class ReadOnlyFile;

// Decodes a whole BMP file held in memory into a 24-bit picture. A zero-length
// input gives an empty bitmap. Raises Error with the system's message on refusal.
// A file cut short still gives its picture, the rows it lacks black; missingRows,
// when given, gets how many rows the data did not hold whole (0 for a whole file).
Bitmap DecodeBmp(std::span<const std::uint8_t> file,
                 std::size_t maxImageBytes = kMaxPixelImageBytes,
                 std::int32_t* missingRows = nullptr);

// Decodes pixels, the pixel bytes of a layout's uncompressed or run-length rows as
// far as the file supplies them, into picture, made black at the layout's width: the
// file's first rows, as many as picture has. A band of rows is decoded as the rows
// of a layout whose Height is the band's. Alpha is dropped when every value is 0.
// Gives the rows the bytes did not hold whole.
std::int32_t DecodeBmpPixels(const BmpLayout& layout, std::span<const std::uint8_t> pixels,
                             Bitmap& picture);

// The rows of a pixel array of no run-length codes whose pixels the layout's bytes
// (PixelBytes, cut to what the file supplies) do not hold whole: what decoding gives.
std::int32_t MissingArrayRows(const BmpLayout& layout);

// Reads a BMP file from disk, raising the file-open message when it cannot be opened.
Bitmap LoadBmpFile(const std::string& path);
// The same from a file already open, so that what was read can be copied byte for byte.
Bitmap LoadBmpFile(const ReadOnlyFile& file, std::size_t maxImageBytes = kMaxPixelImageBytes,
                   std::int32_t* missingRows = nullptr);

// The bitmap's own read: its picture replaced by the file's, left as it was on failure.
// Here rather than on Bitmap, which does no file I/O.
void ReadBmpFile(Bitmap& picture, const std::string& path);

} // namespace rindel
