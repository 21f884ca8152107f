// WebP animations assembled with libwebp's mux API: the first frame over a transparent
// canvas, frames counted; cut and oversized files refused.
#include "formats/Formats.h"

#include "core/Messages.h"
#include "formats/FormatFixtures.h"
#include "support/Fixtures.h"
#include "support/Printers.h"

#include <gtest/gtest.h>
#include <webp/mux.h>

#include <vector>

namespace rindel {
namespace {

using test::AlphasOf;
using test::MakeAlphaPicture;
using test::PixelsOf;
using test::RefusalOf;

using test::kMaxImage;
constexpr int kCanvasWidth = 20;
constexpr int kCanvasHeight = 16;

struct FramePicture {
    Bitmap picture;
    int left = 0;
    int top = 0;
};

// Builds the file in two stages: each picture is encoded as a still WebP, then wrapped as one
// animation frame of a mux object, which is finally assembled into a single buffer. The EXPECT
// checks record a failure but do not stop the function.
std::vector<std::uint8_t> MakeAnimation(const std::vector<FramePicture>& frames) {
    WebPMux* mux = WebPMuxNew();
    EXPECT_EQ(WebPMuxSetCanvasSize(mux, kCanvasWidth, kCanvasHeight), WEBP_MUX_OK);
    const WebPMuxAnimParams params{0, 0};
    EXPECT_EQ(WebPMuxSetAnimationParams(mux, &params), WEBP_MUX_OK);
    for (const FramePicture& frame : frames) {
        const std::vector<std::uint8_t> still = EncodeWebp(frame.picture);
        WebPMuxFrameInfo info{};
        info.bitstream = {still.data(), still.size()};
        // The ANMF chunk stores offsets divided by two, so only even offsets come back unchanged;
        // the callers pass 0, 2, 4, 6 and 8.
        info.x_offset = frame.left;
        info.y_offset = frame.top;
        info.duration = 100;
        info.id = WEBP_CHUNK_ANMF;
        info.dispose_method = WEBP_MUX_DISPOSE_NONE;
        info.blend_method = WEBP_MUX_BLEND;
        // The last argument, 1, makes the mux copy the bitstream. It has to, because info only
        // points into still, which is destroyed at the end of this iteration.
        EXPECT_EQ(WebPMuxPushFrame(mux, &info, 1), WEBP_MUX_OK);
    }
    WebPData assembled;
    WebPDataInit(&assembled);
    EXPECT_EQ(WebPMuxAssemble(mux, &assembled), WEBP_MUX_OK);
    // The bytes are copied out first, since the assembled buffer belongs to libwebp's allocator
    // and is released by WebPDataClear. The mux is a separate object and needs its own delete.
    std::vector<std::uint8_t> file(assembled.bytes, assembled.bytes + assembled.size);
    WebPDataClear(&assembled);
    WebPMuxDelete(mux);
    return file;
}

// Red depends on x alone and green on y alone, so a shifted or transposed frame gives other
// pixels: (3, 2) is 70, 48, 182.
Rgb FrameColour(int x, int y) {
    return Rgb{40 + 10 * x, 30 + 9 * y, 200 - 3 * x * y};
}

struct FirstFrame {
    const char* name;
    int left, top, width, height;
    bool partlyClear;
};

class WebpAnimation : public testing::TestWithParam<FirstFrame> {};

TEST_P(WebpAnimation, FirstFrameLiesOverATransparentCanvas) {
    const FirstFrame& first = GetParam();
    // Mixes fully clear pixels with partial ones: (0, 0) gets 0, (1, 0) gets 91 and (2, 0) gets
    // 92.
    const auto frameAlpha = [](int x, int y) { return (x + y) % 3 == 0 ? 0 : 90 + x; };
    Bitmap framePicture = first.partlyClear
                              ? MakeAlphaPicture(first.width, first.height, FrameColour, frameAlpha)
                              : MakeAlphaPicture(first.width, first.height, FrameColour);
    // Opaque and as large as the canvas, so a decoder that returned the last frame, or blended
    // both, would show this colour everywhere.
    const Bitmap later = MakeAlphaPicture(kCanvasWidth, kCanvasHeight, [](int, int) {
        return Rgb{1, 2, 3};
    });
    const std::vector<std::uint8_t> file =
        MakeAnimation({{framePicture, first.left, first.top}, {later, 0, 0}});
    const DecodedPicture decoded = DecodeWebp(file, kMaxImage);

    EXPECT_EQ(decoded.format, PictureFormat::Webp);
    EXPECT_EQ(decoded.frames, 2);
    // Right and bottom edges are exclusive: an 11 x 9 frame at (4, 2) covers x 4 to 14 and y 2 to
    // 10.
    const auto inside = [&](int x, int y) {
        return x >= first.left && x < first.left + first.width && y >= first.top &&
               y < first.top + first.height;
    };
    const Bitmap expected = MakeAlphaPicture(
        kCanvasWidth, kCanvasHeight,
        [&](int x, int y) {
            return inside(x, y) ? FrameColour(x - first.left, y - first.top) : Rgb{};
        },
        [&](int x, int y) {
            if (!inside(x, y))
                return 0;
            return first.partlyClear ? frameAlpha(x - first.left, y - first.top) : 255;
        });
    // Alpha is expected when the frame has some or leaves part of the canvas bare. An opaque 11 x
    // 9 frame therefore needs it, an opaque 20 x 16 one does not.
    const bool covers = first.width == kCanvasWidth && first.height == kCanvasHeight;
    EXPECT_EQ(decoded.picture.HasAlpha(), first.partlyClear || !covers);
    // Colours are compared under clear pixels too, as PixelsOf does not look at alpha.
    EXPECT_EQ(PixelsOf(decoded.picture), PixelsOf(expected));
    EXPECT_EQ(AlphasOf(decoded.picture), AlphasOf(expected));
}

INSTANTIATE_TEST_SUITE_P(Webp, WebpAnimation,
                         testing::Values(FirstFrame{"OpaqueCoveringTheCanvas", 0, 0, kCanvasWidth,
                                                    kCanvasHeight, false},
                                         FirstFrame{"OpaqueAtAnOffset", 4, 2, 11, 9, false},
                                         FirstFrame{"PartlyClearAtAnOffset", 6, 8, 13, 7, true}),
                         [](const auto& info) { return info.param.name; });

Bitmap SmallPicture() {
    // Alpha runs from 0 in the first column to 240 in the seventh, so no pixel is fully opaque.
    return MakeAlphaPicture(7, 5, FrameColour, [](int x, int) { return 40 * x; });
}

TEST(WebpFile, CutFilesAreRefused) {
    for (const std::vector<std::uint8_t>& file :
         {EncodeWebp(SmallPicture()), MakeAnimation({{SmallPicture(), 2, 2}})})
        test::ExpectTruncationsRefused(
            file, [](auto bytes) { DecodeWebp(bytes, kMaxImage); }, Msg::BadPicture("WebP"));
}

TEST(WebpFile, HugeCanvasIsRefusedBeforeDecoding) {
    std::vector<std::uint8_t> file = MakeAnimation({{SmallPicture(), 0, 0}});
    // The extended header's canvas width and height less one, 24-bit little-endian.
    ASSERT_EQ(std::string(file.begin() + 12, file.begin() + 16), "VP8X");
    // The width follows 12 bytes of RIFF header, 4 of chunk name, 4 of chunk size and 4 of flags,
    // hence 24; the height comes three bytes later.
    for (const std::size_t field : {24, 27}) {
        // 59999 is 0xEA5F, stored as 5F EA 00.
        constexpr int kStored = 60000 - 1;
        file[field] = kStored & 0xFF;
        file[field + 1] = (kStored >> 8) & 0xFF;
        file[field + 2] = kStored >> 16;
    }
    // The frame inside is still 7 x 5, so a message naming 60000 shows that the size was taken
    // from the header.
    EXPECT_EQ(RefusalOf([&] { DecodeWebp(file, kMaxImage); }),
              Msg::PictureTooLarge("WebP", 60000, 60000));
}

} // namespace
} // namespace rindel
