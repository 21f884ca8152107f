/*
 * Gates a picture's sides on the way in and out: one check runs on a header's numbers, the other
 * on a finished bitmap before it is encoded.
 */
#include "formats/PictureSize.h"

#include "core/Bitmap.h"
#include "core/Error.h"
#include "core/Messages.h"

#include <cstdint>
#include <limits>

namespace rindel {

void CheckPictureSize(std::string_view format, long long width, long long height,
                      std::size_t maxImageBytes) {
    // Zero must be refused here, since the height divides the byte cap below.
    if (width <= 0 || height <= 0)
        throw Error(Msg::BadPicture(format));
    constexpr long long kMaxSide = std::numeric_limits<std::int32_t>::max();
    // Either side alone above the cap would overflow the product below.
    if (width > kMaxSide || height > kMaxSide ||
        Bitmap::StrideFor(static_cast<std::int32_t>(width)) >
            maxImageBytes / static_cast<std::size_t>(height))
        throw Error(Msg::PictureTooLarge(format, width, height));
}

void CheckEncodable(std::string_view format, const Bitmap& picture, long long maxSide) {
    if (picture.IsEmpty())
        throw Error(Msg::CannotEncode(format));
    // A side equal to maxSide still passes.
    if (picture.Width() > maxSide || picture.Height() > maxSide)
        throw Error(Msg::SideTooLongForFormat(format, static_cast<int>(maxSide)));
}

} // namespace rindel
