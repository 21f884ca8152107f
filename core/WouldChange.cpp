/*
 * Copies the picture band by band into a scratch bitmap, paints that and compares it with the
 * picture, which is only read. Each pass overwrites every row of the scratch bitmap, so nothing
 * painted in one pass reaches the next.
 */
#include "core/WouldChange.h"

#include <algorithm>
#include <cstring>

namespace rindel {

namespace {

// Large enough that the fills share a band between their threads, small enough that
// the band beside the picture costs little.
constexpr std::size_t kBandBytes = std::size_t{2} << 20;

} // namespace

bool WouldChange(const Bitmap& picture, const std::function<void(Bitmap&)>& paint,
                 std::int32_t bandRows) {
    // paint still runs once here, so that what it raises or adds to an empty picture is noticed.
    if (picture.IsEmpty()) {
        Bitmap copy = picture;
        paint(copy);
        return !SamePicture(copy, picture);
    }
    const std::int32_t width = picture.Width(), height = picture.Height();
    const auto rowBytes = 3 * static_cast<std::size_t>(width);
    const std::int32_t rows =
        bandRows > 0 ? bandRows
                     : static_cast<std::int32_t>(std::clamp<std::size_t>(
                           kBandBytes / Bitmap::StrideFor(width), 1, std::size_t(height)));
    Bitmap band;
    for (std::int32_t first = 0; first < height; first += rows) {
        const std::int32_t count = std::min(rows, height - first);
        // In a picture of 10 rows with 4 to a band, the passes copy rows 0-4, 3-8 and 7-9 and
        // compare rows 0-3, 4-7 and 8-9.
        const std::int32_t from = std::max(0, first - 1);
        const std::int32_t to = std::min(height, first + count + 1);
        // A band painted before is the copy's own still: it is written over, not made again.
        if (band.IsEmpty() || band.Height() != to - from || band.HasAlpha() != picture.HasAlpha()) {
            band = Bitmap::CreateBlack(width, to - from, RowOrder::TopDown, picture.Form(),
                                       picture.Source());
            if (picture.HasAlpha())
                band.AddAlpha();
        }
        for (std::int32_t y = from; y < to; ++y) {
            std::memcpy(band.PixelRow(y - from), picture.PixelRow(y), rowBytes);
            if (picture.HasAlpha())
                std::memcpy(band.AlphaRow(y - from), picture.AlphaRow(y),
                            static_cast<std::size_t>(width));
        }
        paint(band);
        // Checked before the comparison, which would otherwise read rows or alpha the painted band
        // may no longer have.
        if (band.Width() != width || band.Height() != to - from ||
            band.HasAlpha() != picture.HasAlpha())
            return true;
        // The extra rows on either side are left out: they may lack a neighbour in this band and
        // so come out differently. Each is compared in its own band.
        for (std::int32_t y = first; y < first + count; ++y) {
            if (std::memcmp(band.PixelRow(y - from), picture.PixelRow(y), rowBytes) != 0)
                return true;
            if (picture.HasAlpha() && std::memcmp(band.AlphaRow(y - from), picture.AlphaRow(y),
                                                  static_cast<std::size_t>(width)) != 0)
                return true;
        }
    }
    return false;
}

} // namespace rindel
