// Each writer's file read back by its reader gives the picture written, alpha included,
// at an odd size so that row padding is crossed.
#include "formats/Formats.h"

#include "formats/FormatFixtures.h"
#include "support/Fixtures.h"
#include "support/Printers.h"

#include <gtest/gtest.h>

namespace rindel {
namespace {

using test::AlphasOf;
using test::MakeAlphaPicture;
using test::PixelsOf;

using test::kMaxImage;

struct RoundTrip {
    const char* name;
    std::vector<std::uint8_t> (*encode)(const Bitmap&);
    DecodedPicture (*decode)(std::span<const std::uint8_t>, std::size_t);
    PictureFormat format;
    bool alpha;
    // GIF keeps at most 256 colours, one of them transparent, and only alpha 0 or 255.
    bool paletted;
};

class FormatsRoundTrip : public testing::TestWithParam<RoundTrip> {};

Bitmap PictureFor(const RoundTrip& trip) {
    constexpr int kWidth = 47;
    constexpr int kHeight = 33;
    const auto alphaAt = [&](int x, int y) -> int {
        const int kind = (x + 3 * y) % 5;
        if (trip.paletted)
            return kind == 0 ? 0 : 255;
        return kind == 0 ? 0 : kind == 1 ? 1 : kind == 2 ? 128 : kind == 3 ? 254 : 255;
    };
    const auto colourAt = [&](int x, int y) {
        if (trip.paletted) {
            // 200 colours; every transparent pixel shares one, the only colour kept under it.
            if (trip.alpha && alphaAt(x, y) == 0)
                return Rgb{1, 2, 3};
            const int i = (x * 7 + y * 13) % 200;
            return Rgb{i, 255 - i, (i * 3) % 256};
        }
        // Each channel different, so a swap shows; colours differ under zero alpha too.
        return Rgb{(x * 5) % 256, (y * 7 + 3) % 256, (x * y + 11) % 256};
    };
    if (trip.alpha)
        return MakeAlphaPicture(kWidth, kHeight, colourAt, alphaAt);
    return MakeAlphaPicture(kWidth, kHeight, colourAt);
}

TEST_P(FormatsRoundTrip, GivesThePictureWritten) {
    const RoundTrip& trip = GetParam();
    const Bitmap picture = PictureFor(trip);
    const std::vector<std::uint8_t> file = trip.encode(picture);
    const DecodedPicture decoded = trip.decode(file, kMaxImage);

    EXPECT_EQ(decoded.format, trip.format);
    EXPECT_EQ(decoded.frames, 1);
    ASSERT_EQ(decoded.picture.Width(), picture.Width());
    ASSERT_EQ(decoded.picture.Height(), picture.Height());
    EXPECT_EQ(decoded.picture.HasAlpha(), trip.alpha);
    EXPECT_EQ(PixelsOf(decoded.picture), PixelsOf(picture));
    EXPECT_EQ(AlphasOf(decoded.picture), AlphasOf(picture));
}

INSTANTIATE_TEST_SUITE_P(
    Formats, FormatsRoundTrip,
    testing::Values(
        RoundTrip{"GifOpaque", EncodeGif, DecodeGif, PictureFormat::Gif, false, true},
        RoundTrip{"GifTransparent", EncodeGif, DecodeGif, PictureFormat::Gif, true, true},
        RoundTrip{"WebpOpaque", EncodeWebp, DecodeWebp, PictureFormat::Webp, false, false},
        RoundTrip{"WebpAlpha", EncodeWebp, DecodeWebp, PictureFormat::Webp, true, false},
        RoundTrip{"TiffOpaque", EncodeTiff, DecodeTiff, PictureFormat::Tiff, false, false},
        RoundTrip{"TiffAlpha", EncodeTiff, DecodeTiff, PictureFormat::Tiff, true, false}),
    [](const testing::TestParamInfo<RoundTrip>& info) { return info.param.name; });

} // namespace
} // namespace rindel
