#pragma once

#include "formats/Formats.h"

#include <cstdint>
#include <string_view>

namespace rindel {

class ReadOnlyFile;

// What a picture file's headers say, read without decoding a pixel.
struct PictureHead {
    PictureFormat Format = PictureFormat::Unknown;
    std::int32_t Width = 0; // 0 x 0 for a zero-length .bmp, the empty picture
    std::int32_t Height = 0;
    int Frames = 1;
};

// The headers of a picture file as its reader begins on them: the format by its content
// (ContentFormat, so path's extension counts only for bytes without a signature), the
// picture's size, and the frames a GIF, TIFF, WebP or PNG holds, counted from the records
// that introduce them. The file is read a small block at a time, at most once over: a
// GIF's frames are found only by passing over each frame's data blocks, the other
// formats' by their chunks' or directories' links. Fails where the reader would fail on
// the same headers (the format's bad-picture message, a picture too large); a file that
// passes may still fail on its pixels. A JPEG's size is read when its markers give it, and
// is 0 x 0 otherwise: its file is never written over, whatever it holds.
PictureHead ReadPictureHead(const ReadOnlyFile& file, std::string_view path);

} // namespace rindel
