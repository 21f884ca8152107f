#pragma once

#include <cstdint>
#include <span>

namespace rindel {

class ReadOnlyFile;

// How many frames a PNG file holds, told by its chunks alone: 1 for a still picture.
// An animated PNG (acTL before the first IDAT) holds the frames its acTL declares that
// an fcTL chunk is there for, and its default image besides when no fcTL comes before
// the IDAT (an image that is not part of the animation). An acTL after the IDAT, or one
// that declares no frame, makes no animation. The walk stops at IEND, at a chunk that
// runs past the file, or once every frame declared is found: a hostile acTL costs no
// more than the file.
int PngFrameCount(std::span<const std::uint8_t> file);
// The same, read from the file a block at a time; fails with the stream-read message.
int PngFrameCount(const ReadOnlyFile& file);

} // namespace rindel
