#pragma once

#include "core/Rgb.h"

#include <gif_lib.h>

#include <cstdint>
#include <vector>

namespace rindel::test {

struct GifFrame {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    std::vector<GifPixelType> indices; // rows top first, whatever the interlacing
    int transparent = NO_TRANSPARENT_COLOR;
    bool interlaced = false;
};

// Four colours: 0 red, 1 green, 2 blue, 3 white.
inline constexpr Rgb kGifColours[] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};

// A GIF file written by giflib's own writer: the screen, its map of kGifColours and
// background index, then each frame with its control block.
std::vector<std::uint8_t> MakeGif(int width, int height, int background,
                                  const std::vector<GifFrame>& frames);
// The same with a global map of these colours, whose count is a power of two.
std::vector<std::uint8_t> MakeGif(int width, int height, int background,
                                  const std::vector<GifFrame>& frames,
                                  const std::vector<Rgb>& palette);

} // namespace rindel::test
