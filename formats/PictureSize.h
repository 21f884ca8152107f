#pragma once

#include <cstddef>
#include <string_view>

namespace rindel {

// Refuses a size read from a file's header before any pixel memory is taken: sides
// that are not positive make the file bad, a picture whose 24-bit rows would exceed
// maxImageBytes is too large.
void CheckPictureSize(std::string_view format, long long width, long long height,
                      std::size_t maxImageBytes);

class Bitmap;
// Refuses to write an empty picture, or one with a side longer than the format's
// fields hold.
void CheckEncodable(std::string_view format, const Bitmap& picture, long long maxSide);

} // namespace rindel
