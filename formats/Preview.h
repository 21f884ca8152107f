#pragma once

#include "core/Bitmap.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace rindel {

// A picture file shown small: its picture scaled down by nearest neighbour to fit a
// square of maxSide (kept as it is when it fits), rows in the file's order, and the
// size of the picture the file holds.
struct PreviewRead {
    Bitmap Picture;
    std::int32_t Width = 0;
    std::int32_t Height = 0;
};

// Formats read whole for a preview are read so only up to this many bytes of file and
// of picture; a larger one gives no picture, its size unknown.
inline constexpr std::size_t kWholePreviewBytes = std::size_t{64} << 20;

// Reads what a preview needs, in memory and time that do not grow with the picture:
// an uncompressed BMP's headers and the sampled rows at their places, a PNG a row at
// a time keeping the sampled ones (interlaced: whole, within kWholePreviewBytes), the
// other formats and run-length BMPs whole within kWholePreviewBytes. The preview is
// the nearest-neighbour scaling of what ReadPicture gives. A name that is not a picture
// format's gives an empty result without opening the file; the rest fails as reading
// the file fails.
PreviewRead ReadPreview(const std::string& path, std::int32_t maxSide);

// The size of a preview of a width x height picture in a square of maxSide.
struct PreviewSize {
    std::int32_t Width = 0;
    std::int32_t Height = 0;
};
PreviewSize FitPreview(std::int32_t width, std::int32_t height, std::int32_t maxSide);
// The source row (or column) of a picture of size that place i of a preview of n shows:
// the one under the middle of the preview's pixel.
std::int32_t PreviewSource(std::int32_t i, std::int32_t n, std::int32_t size);

} // namespace rindel
