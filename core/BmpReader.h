#pragma once

#include "core/Bitmap.h"

#include <cstdint>
#include <span>
#include <string>

namespace rindel {

class ReadOnlyFile;

// Decodes a whole BMP file held in memory into a 24-bit picture. A zero-length
// input gives an empty bitmap. Raises Error with the system's message on refusal.
Bitmap DecodeBmp(std::span<const std::uint8_t> file,
                 std::size_t maxImageBytes = kMaxPixelImageBytes);

// Reads a BMP file from disk (what Bitmap::ReadBmpFile does), raising the
// file-open message when it cannot be opened.
Bitmap LoadBmpFile(const std::string& path);
// The same from a file already open, so that what was read can be copied byte for byte.
Bitmap LoadBmpFile(const ReadOnlyFile& file, std::size_t maxImageBytes = kMaxPixelImageBytes);

} // namespace rindel
