#pragma once

#include "formats/Codecs.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace rindel {

// The format whose signature the first bytes of a file carry; 12 bytes are enough.
PictureFormat SniffFormat(std::span<const std::uint8_t> head);
// The format a path's extension names, case-insensitive; only a "." in the file name
// counts.
PictureFormat FormatForExtension(std::string_view path);
// The format a file is read as: its content decides, whatever the name says. Bytes with
// no signature go to the BMP reader, whose messages a .bmp has always had, unless the
// name is another format's: that file is refused as empty or of unknown content.
PictureFormat ContentFormat(std::span<const std::uint8_t> head, std::string_view path);

// Decodes a file by its content, whatever its name says. Raises Error when the file is
// empty, its format is not recognised or the file is refused, std::bad_alloc when memory
// runs out.
DecodedPicture DecodePicture(std::span<const std::uint8_t> file,
                             std::size_t maxImageBytes = kMaxPixelImageBytes);
// The file bytes of a picture in the given format; Error when it cannot be written so.
std::vector<std::uint8_t> EncodePicture(const Bitmap& picture, PictureFormat format);

} // namespace rindel
