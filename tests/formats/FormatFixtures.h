#pragma once

#include "core/Bitmap.h"
#include "core/Rgb.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace rindel::test {

// The decoders' cap in these tests: room for every fixture, far below a forged header.
inline constexpr std::size_t kMaxImage = std::size_t{64} << 20;

// MakePicture's picture with, when alphaAt is given, an alpha plane.
Bitmap MakeAlphaPicture(int width, int height, const std::function<Rgb(int x, int y)>& colourAt,
                        const std::function<int(int x, int y)>& alphaAt = {});

// Alpha row by row from the top; 255 for every pixel of a picture without a plane.
std::vector<int> AlphasOf(const Bitmap& picture);

// The message of the Error the call raised; fails the test when it raised none.
std::string RefusalOf(const std::function<void()>& call);

// Where stored pixel (x, y) of a storedWidth x storedHeight raster is shown under a TIFF
// or Exif orientation (1 to 8), by the orientation's definition: the side of the
// upright picture the stored row 0 lies on, and the side its column 0 lies on.
std::pair<int, int> ShownAt(int orientation, int storedWidth, int storedHeight, int x, int y);

// A JPEG of one flat grey, whose loss is nil: for the refusals of lossy files.
std::vector<std::uint8_t> FlatGreyJpeg(int width, int height, std::uint8_t grey, int quality);

// A progressive grey JPEG of scans scans, every coefficient zero, so every pixel 128:
// the DC scan spends one bit a block, and each later scan (one coefficient, one bit of
// it, in the order libjpeg accepts) covers every block with a few end-of-band runs of
// 32767 blocks, two bytes each. Many scans over little data; at most 1 + 63 x 14.
std::vector<std::uint8_t> ManyScanJpeg(int width, int height, int scans);

// Every prefix of a file up to its last byte given to the decoder: each must be refused
// with a message starting with expectedStart, never crash or give a picture; cuts that
// a format allows (a GIF without its trailer) are excused by allowed.
void ExpectTruncationsRefused(std::span<const std::uint8_t> file,
                              const std::function<void(std::span<const std::uint8_t>)>& decode,
                              const std::string& expectedStart,
                              const std::function<bool(std::size_t cut)>& allowed = {});

} // namespace rindel::test
