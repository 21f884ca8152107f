#pragma once

#include "core/Bitmap.h"

#include <cstddef>
#include <cstdint>

namespace rindel {

// TIFF's and Exif's Orientation (tag 274): where the first stored row and column lie in
// the picture as it is meant to be seen. 1 is upright (row 0 at the top, column 0 at the
// left); 2 to 4 mirror it; 5 to 8 also swap rows and columns (6: row 0 at the right,
// column 0 at the top, as a camera held upright writes).
inline constexpr int kUpright = 1;

// The orientation a tag's value names; one outside 1 to 8 is taken as upright.
int OrientationOf(unsigned tagValue);
bool SwapsSides(int orientation);

// The upright picture that stored pixels are put into: stored pixel (x, y) of a raster of
// storedWidth x storedHeight lands where the orientation shows it. The picture is made
// top-down, storedHeight wide and storedWidth high when the sides swap.
class OrientedPicture {
public:
    OrientedPicture(std::int32_t storedWidth, std::int32_t storedHeight, int orientation,
                    std::size_t maxImageBytes);

    std::int32_t StoredWidth() const { return m_storedWidth; }
    std::int32_t StoredHeight() const { return m_storedHeight; }
    void AddAlpha() { m_picture.AddAlpha(); }
    // Stored pixels x0 to x0 + count - 1 of stored row y: blue, green, red a pixel, and
    // one alpha byte a pixel when alpha is given (and the picture has an alpha plane).
    // Pixels outside the stored raster are left out.
    void PutRow(std::int32_t y, std::int32_t x0, std::int32_t count, const std::uint8_t* bgr,
                const std::uint8_t* alpha = nullptr);
    // The picture's own row for stored row y when the orientation is upright: decoders
    // write into it in place.
    std::uint8_t* UprightRow(std::int32_t y) { return m_picture.PixelRow(y); }

    Bitmap& Picture() { return m_picture; }

private:
    std::int32_t m_storedWidth;
    std::int32_t m_storedHeight;
    int m_orientation;
    Bitmap m_picture;
};

} // namespace rindel
