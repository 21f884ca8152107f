#pragma once

#include "core/Bitmap.h"

#include <cstdint>
#include <string>
#include <vector>

namespace rindel {

// The file header and info or core header that precede the rows of a picture.
std::vector<std::uint8_t> EncodeBmpHeaders(const Bitmap& picture);

// Writes the picture as a 24-bit BMP file, replacing the target only when the
// new file is complete. An empty picture gives a file of zero length.
void SaveBmpFile(const Bitmap& picture, const std::string& path);

} // namespace rindel
