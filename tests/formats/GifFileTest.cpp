// GIF files built with giflib's own writer: frames placed over the screen, transparency,
// interlacing, animations counted; the writer's palette limit and alpha rule.
#include "formats/Formats.h"

#include "core/Messages.h"
#include "formats/FormatFixtures.h"
#include "support/Fixtures.h"
#include "support/GifBuilder.h"
#include "support/Printers.h"

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace rindel {
namespace {

using test::AlphasOf;
using test::MakeAlphaPicture;
using test::PixelsOf;
using test::RefusalOf;

using test::kMaxImage;

using Frame = test::GifFrame;
using test::MakeGif;
constexpr auto& kColours = test::kGifColours;

// Rows two apart differ, so that a wrong interlacing pass shows.
int IndexAt(int x, int y) {
    return (x + y + y / 4) % 4;
}

std::vector<GifPixelType> Indices(int width, int height) {
    std::vector<GifPixelType> indices;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            indices.push_back(static_cast<GifPixelType>(IndexAt(x, y)));
    return indices;
}

Rgb IndexColour(int x, int y) {
    return kColours[IndexAt(x, y)];
}

struct Placement {
    const char* name;
    int transparent;
    bool interlaced;
};

class GifFramePlacement : public testing::TestWithParam<Placement> {};

// A 5 x 11 first frame at (2, 1) on a 9 x 14 screen whose background is white (3); the
// second frame, all blue, is only counted.
TEST_P(GifFramePlacement, FirstFrameLiesAtItsOffsetOverTheBackground) {
    const Placement& placement = GetParam();
    Frame first{2, 1, 5, 11, Indices(5, 11), placement.transparent, placement.interlaced};
    Frame second{0, 0, 9, 14, std::vector<GifPixelType>(9 * 14, 2)};
    const DecodedPicture decoded = DecodeGif(MakeGif(9, 14, 3, {first, second}), kMaxImage);

    EXPECT_EQ(decoded.format, PictureFormat::Gif);
    EXPECT_EQ(decoded.frames, 2);
    const bool transparency = placement.transparent != NO_TRANSPARENT_COLOR;
    const auto inside = [](int x, int y) { return x >= 2 && x < 7 && y >= 1 && y < 12; };
    const Bitmap expected = MakeAlphaPicture(
        9, 14,
        [&](int x, int y) {
            if (inside(x, y))
                return IndexColour(x - 2, y - 1);
            return transparency ? Rgb{0, 0, 0} : kColours[3];
        },
        [&](int x, int y) {
            const bool clear = !inside(x, y) || IndexAt(x - 2, y - 1) == placement.transparent;
            return transparency && clear ? 0 : 255;
        });
    EXPECT_EQ(decoded.picture.HasAlpha(), transparency);
    EXPECT_EQ(PixelsOf(decoded.picture), PixelsOf(expected));
    EXPECT_EQ(AlphasOf(decoded.picture), AlphasOf(expected));
}

INSTANTIATE_TEST_SUITE_P(Gif, GifFramePlacement,
                         testing::Values(Placement{"Opaque", NO_TRANSPARENT_COLOR, false},
                                         Placement{"OpaqueInterlaced", NO_TRANSPARENT_COLOR, true},
                                         Placement{"GreenTransparent", 1, false},
                                         Placement{"GreenTransparentInterlaced", 1, true}),
                         [](const auto& info) { return info.param.name; });

// Only the first frame is read: a file cut before it is whole is refused, one cut after
// it gives it and counts the frames whose descriptors are whole, as many writers leave out
// the trailer.
TEST(GifFile, CutFilesAreReadOnceTheirFirstFrameIsWhole) {
    const Frame first{0, 0, 9, 14, Indices(9, 14)};
    const std::vector<std::uint8_t> file =
        MakeGif(9, 14, 0, {first, Frame{1, 1, 3, 3, Indices(3, 3)}});
    ASSERT_EQ(file.back(), 0x3B); // the trailer
    const std::vector<std::uint8_t> alone = MakeGif(9, 14, 0, {first});
    const std::size_t firstEnd = alone.size() - 1;
    test::ExpectTruncationsRefused(
        file, [](auto bytes) { DecodeGif(bytes, kMaxImage); }, Msg::BadPicture("GIF"),
        [&](std::size_t cut) { return cut >= firstEnd; });
    // The second frame counts once its descriptor (no colour table of its own) and the LZW
    // code size after it are whole.
    const std::size_t second = std::find(file.begin() + firstEnd, file.end(), 0x2C) - file.begin();
    ASSERT_EQ(file[second + 9] & 0x80, 0);
    const std::vector<Rgb> pixels = PixelsOf(DecodeGif(alone, kMaxImage).picture);
    for (std::size_t cut = firstEnd; cut < file.size(); ++cut) {
        const DecodedPicture decoded = DecodeGif(std::span(file).first(cut), kMaxImage);
        EXPECT_EQ(decoded.frames, cut >= second + 11 ? 2 : 1) << cut;
        EXPECT_EQ(PixelsOf(decoded.picture), pixels) << cut;
    }
}

// Bytes of no record where a record is due end the count, and so does a later frame that
// runs off the file, counted all the same; before the first frame they leave nothing to
// read.
TEST(GifFile, JunkAfterAWholeFrameEndsTheCount) {
    const Frame first{0, 0, 9, 14, Indices(9, 14)};
    const Frame second{1, 1, 3, 3, Indices(3, 3)};
    const std::vector<std::uint8_t> junk{0x00, 0x42, 0x99, 0x17};
    const auto withJunk = [&](std::vector<std::uint8_t> file) {
        file.pop_back(); // the trailer
        file.insert(file.end(), junk.begin(), junk.end());
        return file;
    };
    std::vector<std::uint8_t> overrun = MakeGif(9, 14, 0, {first, second});
    overrun.pop_back();
    overrun.back() = 0xF0; // the second frame's last sub-block, empty, claims 240 bytes
    const struct {
        const char* name;
        std::vector<std::uint8_t> file;
        int frames;
    } cases[] = {
        {"after the first frame", withJunk(MakeGif(9, 14, 0, {first})), 1},
        {"after the second frame", withJunk(MakeGif(9, 14, 0, {first, second})), 2},
        {"a second frame cut short", overrun, 2},
    };
    const std::vector<Rgb> pixels =
        PixelsOf(DecodeGif(MakeGif(9, 14, 0, {first}), kMaxImage).picture);
    for (const auto& c : cases) {
        const DecodedPicture decoded = DecodeGif(c.file, kMaxImage);
        EXPECT_EQ(decoded.frames, c.frames) << c.name;
        EXPECT_EQ(PixelsOf(decoded.picture), pixels) << c.name;
    }

    // The screen's descriptor and its colour map, then junk.
    std::vector<std::uint8_t> before = MakeGif(9, 14, 0, {first});
    before.resize(13 + 3 * 4);
    before.insert(before.end(), junk.begin(), junk.end());
    EXPECT_EQ(RefusalOf([&] { DecodeGif(before, kMaxImage); }).rfind(Msg::BadPicture("GIF"), 0),
              0u);
}

TEST(GifFile, HugeScreenIsRefusedBeforeDecoding) {
    std::vector<std::uint8_t> file = MakeGif(9, 14, 0, {Frame{0, 0, 9, 14, Indices(9, 14)}});
    // The logical screen's width and height, little-endian after "GIF89a".
    for (const std::size_t field : {6, 8})
        file[field] = file[field + 1] = 0xFF;
    EXPECT_EQ(RefusalOf([&] { DecodeGif(file, kMaxImage); }),
              Msg::PictureTooLarge("GIF", 65535, 65535));
}

// The screen and its first frame of width x height, the frame's LZW data cut to its
// first dataBytes (the sub-blocks' length bytes counted), then the trailer.
std::vector<std::uint8_t> FrameWithData(int width, int height, std::size_t dataBytes) {
    std::vector<std::uint8_t> file = MakeGif(9, 14, 0, {Frame{0, 0, 9, 14, Indices(9, 14)}});
    const auto put16 = [&](std::size_t at, int value) {
        file[at] = static_cast<std::uint8_t>(value & 0xFF);
        file[at + 1] = static_cast<std::uint8_t>(value >> 8);
    };
    put16(6, width);
    put16(8, height);
    // The descriptor (2C, left, top, width, height, flags), then the LZW minimum code size.
    const std::size_t descriptor =
        std::find(file.begin() + 13 + 12, file.end(), 0x2C) - file.begin();
    put16(descriptor + 5, width);
    put16(descriptor + 7, height);
    const std::size_t data = descriptor + 11;
    file.resize(std::min(file.size(), data + dataBytes));
    file.push_back(0);    // the frame's last sub-block
    file.push_back(0x3B); // the trailer
    return file;
}

// A code of n bits stands for at most 2^n pixels, so a frame of more pixels than 4096
// per 12 bits of the file's rest is refused before the screen is made and painted.
TEST(GifFile, FrameLargerThanItsDataCanHoldIsRefused) {
    const std::string tooShort = Msg::PictureDataTooShort("GIF", 4000, 4000);
    EXPECT_EQ(RefusalOf([] { DecodeGif(FrameWithData(4000, 4000, 0), kMaxImage); }), tooShort);
    EXPECT_EQ(RefusalOf([] { DecodeGif(FrameWithData(4000, 4000, 40), kMaxImage); }), tooShort);
}

// giflib's writer clears its table when full, as most do: a flat frame is as dense as
// GIF files come, far inside the bound.
TEST(GifFile, LargeFlatFrameIsRead) {
    constexpr int kSide = 2000;
    const std::vector<std::uint8_t> file = MakeGif(
        kSide, kSide, 0, {Frame{0, 0, kSide, kSide, std::vector<GifPixelType>(kSide * kSide, 2)}});
    const DecodedPicture decoded = DecodeGif(file, kMaxImage);
    ASSERT_EQ(decoded.picture.Width(), kSide);
    for (const int y : {0, kSide / 2, kSide - 1})
        for (const int x : {0, kSide - 1}) {
            const std::uint8_t* bgr = decoded.picture.PixelRow(y) + 3 * x;
            EXPECT_EQ((Rgb{bgr[2], bgr[1], bgr[0]}), kColours[2]) << x << "," << y;
        }
}

// Pictures of count colours, one a pixel, and one pixel per transparent alpha given.
Bitmap ColoursPicture(int count, const std::vector<int>& transparentAlphas) {
    const int pixels = count + static_cast<int>(transparentAlphas.size());
    return MakeAlphaPicture(
        pixels, 1,
        [](int x, int) {
            return Rgb{x % 256, x / 256, 7};
        },
        [&](int x, int) { return x < count ? 255 : transparentAlphas[x - count]; });
}

TEST(GifFile, WriterKeepsAtMost256ColoursCountingTransparencyAsOne) {
    EXPECT_NO_THROW(EncodeGif(ColoursPicture(256, {})));
    EXPECT_NO_THROW(EncodeGif(ColoursPicture(255, {0, 0, 127})));
    EXPECT_EQ(RefusalOf([] { EncodeGif(ColoursPicture(257, {})); }), Msg::TooManyGifColours());
    EXPECT_EQ(RefusalOf([] { EncodeGif(ColoursPicture(256, {0})); }), Msg::TooManyGifColours());
}

// GIF has one transparent index and no partial alpha: below 128 a pixel is written
// transparent, from 128 opaque.
TEST(GifFile, PartialAlphaIsRoundedAt128) {
    const std::vector<int> alphas{0, 1, 127, 128, 200, 255};
    const Bitmap picture = MakeAlphaPicture(
        static_cast<int>(alphas.size()), 1,
        [](int x, int) {
            return Rgb{10 * x, 20, 30};
        },
        [&](int x, int) { return alphas[static_cast<std::size_t>(x)]; });
    const DecodedPicture decoded = DecodeGif(EncodeGif(picture), kMaxImage);
    EXPECT_EQ(AlphasOf(decoded.picture), (std::vector<int>{0, 0, 0, 255, 255, 255}));
    const std::vector<Rgb> pixels = PixelsOf(decoded.picture);
    EXPECT_EQ(std::vector<Rgb>(pixels.begin() + 3, pixels.end()),
              (std::vector<Rgb>{{30, 20, 30}, {40, 20, 30}, {50, 20, 30}}));
}

} // namespace
} // namespace rindel
