#pragma once

#include "core/Bitmap.h"
#include "files/SafeFile.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace rindel {

// What the headers of a picture's file depend on, for writing one that is never
// held whole.
struct BmpShape {
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    RowOrder Order = RowOrder::BottomUp;
    HeaderForm Form = HeaderForm::Info;
    BmpSource Source;
    bool Alpha = false;
};
BmpShape BmpShapeOf(const Bitmap& picture);
// Whether the rows of such a file go bottom-up: 32-bit BGRA rows with alpha, else the
// picture's own rows.
bool BmpWritesBottomUp(const BmpShape& picture);

// The file header and info or core header that precede the rows of a picture.
std::vector<std::uint8_t> EncodeBmpHeaders(const Bitmap& picture);
std::vector<std::uint8_t> EncodeBmpHeaders(const BmpShape& picture);

// A picture's BMP file as pieces in file order, the headers then the rows. 24-bit
// rows are not copied: the pieces point into the picture, which must outlive them.
// A picture with alpha has its 32-bit rows built here. An empty picture has no piece.
class EncodedBmp {
public:
    explicit EncodedBmp(const Bitmap& picture);
    EncodedBmp(const EncodedBmp&) = delete;
    EncodedBmp& operator=(const EncodedBmp&) = delete;

    std::span<const std::span<const std::byte>> Parts() const { return m_parts; }

private:
    std::vector<std::uint8_t> m_headers;
    std::vector<std::uint8_t> m_rows; // a picture with alpha: its 32-bit rows
    std::vector<std::span<const std::byte>> m_parts;
};

// The bytes SaveBmpFile writes, in one piece.
std::vector<std::uint8_t> EncodeBmp(const Bitmap& picture);

// Writes the picture as a 24-bit BMP file (32-bit with an alpha mask when it has
// alpha), replacing the target only when the new file is complete. An empty picture
// gives a file of zero length. role: what the file is to the picture read (FileRole).
void SaveBmpFile(const Bitmap& picture, const std::string& path, const FileRole& role = {});

// The bitmap's own write: SaveBmpFile of a named file. Here rather than on Bitmap, which
// does no file I/O.
void WriteBmpFile(const Bitmap& picture, const std::string& path);

} // namespace rindel
