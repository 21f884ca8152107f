// Reading a drawn map as a PNG: 16 flat colours, roads drawn anti-aliased across them,
// true-colour rows filtered as libpng chooses and deflated at level 6, the way common
// tools save such a map.
#include "formats/Formats.h"
#include "formats/PngChunks.h"
#include "formats/PngRowFilter.h"

#include <benchmark/benchmark.h>

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

std::vector<std::uint8_t> MapPng(int width, int height) {
    static const std::uint8_t kColours[16][3] = {
        {230, 230, 220}, {200, 220, 180}, {170, 210, 150}, {120, 180, 110},
        {90, 150, 90},   {160, 200, 230}, {100, 160, 220}, {240, 220, 160},
        {220, 190, 140}, {200, 160, 120}, {250, 250, 250}, {180, 180, 180},
        {140, 140, 140}, {240, 200, 200}, {210, 150, 150}, {250, 240, 120}};
    constexpr int kCell = 250; // regions: a jittered grid of flat colours
    constexpr int kRoads = 40;
    std::uint32_t state = 7;
    const auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    const int cellsX = width / kCell + 2, cellsY = height / kCell + 2;
    std::vector<int> region(static_cast<std::size_t>(cellsX) * cellsY);
    for (int& r : region)
        r = static_cast<int>(next() % 15);
    struct Road {
        double a, b, c, halfWidth; // a x + b y + c = 0, normalised
    };
    std::vector<Road> roads;
    for (int i = 0; i < kRoads; ++i) {
        const double angle = (next() % 3600) * 3.14159265 / 1800;
        const double a = std::cos(angle), b = std::sin(angle);
        const double x = next() % width, y = next() % height;
        roads.push_back({a, b, -(a * x + b * y), 1.5 + (next() % 4)});
    }
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 3;
    std::vector<std::uint8_t> row(rowBytes), prev(rowBytes, 0), filtered;
    filtered.reserve((rowBytes + 1) * height);
    rindel::PngRowFilter filter(rowBytes, 3);
    for (int y = 0; y < height; ++y) {
        std::vector<double> cover(static_cast<std::size_t>(width), 0.0);
        for (const Road& road : roads) {
            // Only the pixels within a road's reach: |a x + b y + c| < halfWidth + 1.
            const double reach = road.halfWidth + 1, at = road.b * y + road.c;
            int from = 0, to = width - 1;
            if (std::abs(road.a) > 1e-6) {
                const double x0 = (-at - reach) / road.a, x1 = (-at + reach) / road.a;
                from = std::max(0, static_cast<int>(std::floor(std::min(x0, x1))));
                to = std::min(width - 1, static_cast<int>(std::ceil(std::max(x0, x1))));
            } else if (std::abs(at) > reach) {
                continue;
            }
            for (int x = from; x <= to; ++x) {
                const double d = std::abs(road.a * x + at) - road.halfWidth;
                cover[x] = std::max(cover[x], std::clamp(0.5 - d, 0.0, 1.0));
            }
        }
        for (int x = 0; x < width; ++x) {
            // Region edges wander a little so that they are not straight grid lines.
            const int cx = (x + static_cast<int>(20 * std::sin(y * 0.01))) / kCell + 1;
            const int cy = (y + static_cast<int>(20 * std::cos(x * 0.013))) / kCell + 1;
            const std::uint8_t* base = kColours[region[static_cast<std::size_t>(cy) * cellsX + cx]];
            const std::uint8_t* ink = kColours[15];
            for (int c = 0; c < 3; ++c)
                row[x * 3 + c] =
                    static_cast<std::uint8_t>(std::lround(base[c] + (ink[c] - base[c]) * cover[x]));
        }
        filter.Append(row.data(), prev.data(), filtered);
        prev.swap(row);
    }
    uLongf size = compressBound(filtered.size());
    std::vector<std::uint8_t> stream(size);
    if (compress2(stream.data(), &size, filtered.data(), filtered.size(), 6) != Z_OK)
        throw std::runtime_error("deflate failed");
    stream.resize(size);
    return rindel::FramePng(
        {static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), 8, 2}, {}, {},
        stream);
}

const std::vector<std::uint8_t>& Map(int side) {
    static std::map<int, std::vector<std::uint8_t>> files;
    auto& file = files[side];
    if (file.empty())
        file = side == 4000 ? MapPng(4000, 3000) : MapPng(side, side);
    return file;
}

// Arg: 4000 for 4000 x 3000, else the side of a square.
void BM_DecodePngMap(benchmark::State& state) {
    const auto& file = Map(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto decoded = rindel::DecodePng(file, rindel::kMaxPixelImageBytes);
        benchmark::DoNotOptimize(decoded.picture.ImageData());
    }
    state.counters["file_bytes"] = static_cast<double>(file.size());
}
// Medians of five: each repetition is one decode on the large map.
BENCHMARK(BM_DecodePngMap)->Arg(4000)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_DecodePngMap)
    ->Arg(20000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(5);

} // namespace
