/*
 * Encodes frames of colour indexes into a GIF held in a vector. giflib drives the order: version
 * and screen first, then for each frame its control extension, image descriptor and lines, and
 * last the close. Failed giflib calls are reported as test expectations.
 */
#include "support/GifBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace rindel::test {

namespace {

// giflib's output callback: UserData is the vector given to EGifOpen, and returning the full
// length reports success.
int WriteBytes(GifFileType* gif, const GifByteType* data, int length) {
    auto& out = *static_cast<std::vector<std::uint8_t>*>(gif->UserData);
    out.insert(out.end(), data, data + length);
    return length;
}

} // namespace

std::vector<std::uint8_t> MakeGif(int width, int height, int background,
                                  const std::vector<GifFrame>& frames) {
    return MakeGif(width, height, background, frames,
                   std::vector<Rgb>(std::begin(kGifColours), std::end(kGifColours)));
}

std::vector<std::uint8_t> MakeGif(int width, int height, int background,
                                  const std::vector<GifFrame>& frames,
                                  const std::vector<Rgb>& palette) {
    std::vector<GifColorType> colours;
    for (const Rgb& c : palette)
        colours.push_back({static_cast<GifByteType>(c.Red), static_cast<GifByteType>(c.Green),
                           static_cast<GifByteType>(c.Blue)});
    ColorMapObject* map = GifMakeMapObject(static_cast<int>(colours.size()), colours.data());
    EXPECT_NE(map, nullptr) << "a map's size is a power of two";
    std::vector<std::uint8_t> bytes;
    int error = 0;
    GifFileType* gif = EGifOpen(&bytes, WriteBytes, &error);
    // Selects GIF89a, the version that has graphics control extensions.
    EGifSetGifVersion(gif, true);
    EXPECT_EQ(EGifPutScreenDesc(gif, width, height, map ? map->BitsPerPixel : 2, background, map),
              GIF_OK);
    for (const GifFrame& frame : frames) {
        GraphicsControlBlock control{DISPOSAL_UNSPECIFIED, false, 0, frame.transparent};
        GifByteType extension[4];
        EGifGCBToExtension(&control, extension);
        // The control block applies to the image that follows, so it must go out before the
        // descriptor.
        EXPECT_EQ(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, extension), GIF_OK);
        EXPECT_EQ(EGifPutImageDesc(gif, frame.left, frame.top, frame.width, frame.height,
                                   frame.interlaced, nullptr),
                  GIF_OK);
        // giflib writes lines in the order given: interlaced ones pass by pass.
        const int passes[4][2] = {{0, 8}, {4, 8}, {2, 4}, {1, 2}};
        // A height of 5 gives 0, 4, 2, 1, 3. The passes cover each line once, so sorting them
        // gives plain top-down order.
        std::vector<int> order;
        for (const auto& [start, step] : passes)
            for (int y = start; y < frame.height; y += step)
                order.push_back(y);
        if (!frame.interlaced)
            std::sort(order.begin(), order.end());
        for (const int y : order) {
            // EGifPutLine takes a non-const line, hence the copy. The indices must hold width *
            // height entries.
            std::vector<GifPixelType> line(frame.indices.begin() + y * frame.width,
                                           frame.indices.begin() + (y + 1) * frame.width);
            EXPECT_EQ(EGifPutLine(gif, line.data(), frame.width), GIF_OK);
        }
    }
    // Closing writes the trailer and frees gif; bytes is complete only after it.
    EXPECT_EQ(EGifCloseFile(gif, &error), GIF_OK);
    // The screen descriptor took its own copy of the map, so this one is still ours to free.
    GifFreeMapObject(map);
    return bytes;
}

} // namespace rindel::test
