/*
 * Draws a repeatable synthetic map for the benchmarks and turns its colours into a table. One
 * random generator, started from the caller's seed, supplies first the palette, then the places
 * and colours of the region seeds, so adding or reordering draws changes the map that a given seed
 * yields. Each pixel takes the colour of the nearest region seed found, mixed with the second
 * nearest close to a border, and the result goes through JPEG and back.
 */
#include "bench/near/NoisyMap.h"

#include "core/ColourText.h"
#include "formats/Formats.h"

#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <stdexcept>

namespace rindel::bench {

namespace {

// Reads the rows as one block from row 0 downwards with a positive stride, so the picture must be
// laid out top-down, as DrawNoisyMap creates it.
std::vector<std::uint8_t> EncodeJpeg(const Bitmap& picture, int quality) {
    tjhandle handle = tjInitCompress();
    if (!handle)
        throw std::runtime_error("tjInitCompress");
    // A null buffer of size 0 lets TurboJPEG allocate the output itself, which is why it is
    // released with tjFree after the copy.
    unsigned char* bytes = nullptr;
    unsigned long size = 0;
    const int failed = tjCompress2(handle, picture.PixelRow(0), picture.Width(),
                                   static_cast<int>(picture.Stride()), picture.Height(), TJPF_BGR,
                                   &bytes, &size, TJSAMP_420, quality, 0);
    tjDestroy(handle);
    if (failed)
        throw std::runtime_error("tjCompress2");
    std::vector<std::uint8_t> jpeg(bytes, bytes + size);
    tjFree(bytes);
    return jpeg;
}

} // namespace

NoisyMap DrawNoisyMap(int width, int height, int colours, std::uint32_t seed) {
    NoisyMap map;
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> component(0, 255);
    // Duplicates are drawn again, so the palette's colours are distinct; colours must lie between
    // 1 and 16777216 for the loop to end.
    while (map.palette.size() < static_cast<std::size_t>(colours)) {
        const Rgb c{component(random), component(random), component(random)};
        if (std::find(map.palette.begin(), map.palette.end(), c) == map.palette.end())
            map.palette.push_back(c);
    }
    // Seeds on a jittered grid of cells, about four regions per colour.
    const int cell =
        std::max(8, static_cast<int>(std::sqrt(double(width) * height / (4.0 * colours))));
    // The extra column and row cover the partial cells at the right and bottom. For 4000 x 3000
    // and 64 colours, cell is 216, giving 19 x 14 = 266 seeds.
    const int columns = width / cell + 1, rows = height / cell + 1;
    std::uniform_real_distribution<double> jitter(0.1, 0.9);
    std::uniform_int_distribution<int> pick(0, colours - 1);
    struct Seed {
        double x, y;
        int colour;
    };
    // Filled row by row, since the pixel loop finds a cell's seed at gy * columns + gx.
    std::vector<Seed> seeds;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            seeds.push_back(
                {(c + jitter(random)) * cell, (r + jitter(random)) * cell, pick(random)});
    // Every colour drawn at least once.
    for (int i = 0; i < colours && i < static_cast<int>(seeds.size()); ++i)
        seeds[static_cast<std::size_t>(i) * seeds.size() / colours].colour = i;

    Bitmap drawn =
        Bitmap::CreateBlack(width, height, RowOrder::TopDown, HeaderForm::Info, BmpSource{});
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = drawn.PixelRow(y);
        const int cy = y / cell;
        for (int x = 0; x < width; ++x) {
            const int cx = x / cell;
            double d1 = 1e18, d2 = 1e18;
            int c1 = 0, c2 = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int gx = cx + dx, gy = cy + dy;
                    if (gx < 0 || gy < 0 || gx >= columns || gy >= rows)
                        continue;
                    const Seed& s = seeds[static_cast<std::size_t>(gy * columns + gx)];
                    const double d = std::hypot(s.x - (x + 0.5), s.y - (y + 0.5));
                    if (d < d1) {
                        // The old nearest must move to second place before it is overwritten.
                        d2 = d1, c2 = c1;
                        d1 = d, c1 = s.colour;
                    } else if (d < d2) {
                        d2 = d, c2 = s.colour;
                    }
                }
            // The share of the pixel on the nearer region's side of the border.
            const double a = c1 == c2 ? 1.0 : std::clamp(0.5 + (d2 - d1) / 2.0, 0.0, 1.0);
            // With d1 = 10 and d2 = 10.4, a is 0.7, so components 200 and 100 mix to 170; from a
            // difference of 1 the nearer colour stands alone.
            const Rgb& p = map.palette[static_cast<std::size_t>(c1)];
            const Rgb& q = map.palette[static_cast<std::size_t>(c2)];
            const auto mix = [&](int u, int v) {
                return static_cast<std::uint8_t>(std::lround(a * u + (1 - a) * v));
            };
            row[3 * x] = mix(p.Blue, q.Blue);
            row[3 * x + 1] = mix(p.Green, q.Green);
            row[3 * x + 2] = mix(p.Red, q.Red);
        }
    }
    map.jpeg = EncodeJpeg(drawn, 90);
    map.picture = DecodeJpeg(map.jpeg, kMaxPixelImageBytes).picture;
    return map;
}

SpecifiedColorTable TableOf(const std::vector<Rgb>& colours) {
    SpecifiedColorTable table;
    // Colours start at row 1, hence one row more than there are colours.
    table.SetRowCount(static_cast<int>(colours.size()) + 1);
    for (std::size_t i = 0; i < colours.size(); ++i) {
        const int row = static_cast<int>(i) + 1;
        table.SetCell(0, row, IntToText(colours[i].Red));
        table.SetCell(1, row, IntToText(colours[i].Green));
        table.SetCell(2, row, IntToText(colours[i].Blue));
    }
    return table;
}

} // namespace rindel::bench
