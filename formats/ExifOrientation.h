#pragma once

#include <cstdint>
#include <span>

namespace rindel {

// The Orientation (tag 274) of a JPEG's Exif block: the body of an APP1 segment, from its
// "Exif\0\0" on, whose TIFF structure's first directory holds the tag. 1 (upright) when
// the body is no Exif block, has no such tag, or anything in it lies outside the body.
int ExifOrientation(std::span<const std::uint8_t> app1);

} // namespace rindel
