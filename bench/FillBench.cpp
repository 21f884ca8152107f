// The two fills over a 4096 x 4096 24-bit picture beside a memcpy of the same
// 48 MiB pixel image, the floor that the fills are measured against. Times are
// taken around the fill alone: refreshing the picture is not counted.
#include "core/Bitmap.h"
#include "core/ColourText.h"
#include "core/Recolour.h"
#include "core/SpecifiedColorTable.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using rindel::Bitmap;

constexpr int kSide = 4096;
constexpr std::uint32_t kPaletteSize = 8192;
// Larger than the last-level cache, so that no timed pass starts with the picture cached.
constexpr std::size_t kEvictBytes = std::size_t{96} << 20;

std::uint32_t Mix(std::uint32_t x) {
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    return x;
}

enum class Picture {
    // Drawn from a palette of kPaletteSize colours in 4 x 4 blocks whose order is
    // scrambled: neighbouring pixels often agree, as in a drawing, while the
    // colours of a table are spread over the whole picture. A table made of the
    // first n palette colours keeps about n / kPaletteSize of the pixels.
    Blocks,
    // Every pixel an unrelated colour: no two lookups share a cache line, the
    // worst case for the colour set. Its tables hold the first pixels' colours.
    Noise,
};

std::vector<std::uint8_t>& EvictBuffer() {
    static std::vector<std::uint8_t> buffer(kEvictBytes, 1);
    return buffer;
}

struct Scene {
    std::vector<rindel::Rgb> palette;
    Bitmap source;
    Bitmap work;

    explicit Scene(Picture picture) {
        for (std::uint32_t i = 0; i < kPaletteSize; ++i)
            palette.push_back(ColourOf(Mix(i + 1)));
        source = Bitmap::CreateBlack(kSide, kSide, rindel::RowOrder::BottomUp,
                                     rindel::HeaderForm::Info, rindel::BmpSource{});
        for (int y = 0; y < kSide; ++y) {
            std::uint8_t* row = source.PixelRow(y);
            for (int x = 0; x < kSide; ++x) {
                const auto block = static_cast<std::uint32_t>((y / 4) * (kSide / 4) + x / 4);
                const auto index = static_cast<std::uint32_t>(y * kSide + x);
                const rindel::Rgb c = picture == Picture::Blocks
                                          ? palette[Mix(block) % kPaletteSize]
                                          : ColourOf(Mix(index ^ 0xABCDEFu));
                if (picture == Picture::Noise && index < kPaletteSize)
                    palette[index] = c;
                row[3 * x] = static_cast<std::uint8_t>(c.Blue);
                row[3 * x + 1] = static_cast<std::uint8_t>(c.Green);
                row[3 * x + 2] = static_cast<std::uint8_t>(c.Red);
            }
        }
        work = Bitmap::CreateBlack(kSide, kSide, rindel::RowOrder::BottomUp,
                                   rindel::HeaderForm::Info, rindel::BmpSource{});
        Refresh();
    }

    static rindel::Rgb ColourOf(std::uint32_t bits) {
        return {static_cast<int>(bits & 0xFF), static_cast<int>(bits >> 8 & 0xFF),
                static_cast<int>(bits >> 16 & 0xFF)};
    }

    rindel::SpecifiedColorTable Table(int rows) const {
        rindel::SpecifiedColorTable table;
        table.SetRowCount(rows + 1);
        for (int i = 0; i < rows; ++i) {
            const rindel::Rgb& c = palette[static_cast<std::size_t>(i)];
            table.SetCell(0, i + 1, rindel::IntToText(c.Red));
            table.SetCell(1, i + 1, rindel::IntToText(c.Green));
            table.SetCell(2, i + 1, rindel::IntToText(c.Blue));
        }
        return table;
    }

    // work is never shared, so the fills below never copy on write; the pass
    // over the eviction buffer leaves none of the picture in the caches.
    void Refresh() {
        std::memcpy(work.ImageData(), source.ImageData(), source.ImageBytes());
        std::vector<std::uint8_t>& evict = EvictBuffer();
        for (std::size_t i = 0; i < evict.size(); i += 64)
            evict[i] = static_cast<std::uint8_t>(evict[i] + 1);
        benchmark::ClobberMemory();
    }
};

template <Picture kPicture> Scene& TheScene() {
    static Scene scene(kPicture);
    return scene;
}

double Seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void SetBytes(benchmark::State& state, const Scene& scene) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(scene.source.ImageBytes()));
}

void PixelImageMemcpy(benchmark::State& state) {
    Scene& scene = TheScene<Picture::Blocks>();
    for (auto _ : state) {
        scene.Refresh();
        const auto start = std::chrono::steady_clock::now();
        std::memcpy(scene.work.ImageData(), scene.source.ImageData(), scene.source.ImageBytes());
        benchmark::ClobberMemory();
        state.SetIterationTime(Seconds(start));
    }
    SetBytes(state, scene);
}

template <void (*kFill)(Bitmap&, const rindel::SpecifiedColorTable&, rindel::Rgb),
          Picture kPicture = Picture::Blocks>
void FillPicture(benchmark::State& state) {
    Scene& scene = TheScene<kPicture>();
    const rindel::SpecifiedColorTable table = scene.Table(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        scene.Refresh();
        const auto start = std::chrono::steady_clock::now();
        kFill(scene.work, table, rindel::Rgb{255, 0, 255});
        benchmark::ClobberMemory();
        state.SetIterationTime(Seconds(start));
    }
    // The share of pixels painted, so that the figures can be read against it.
    std::size_t changed = 0;
    const std::uint8_t* after = scene.work.ImageData();
    const std::uint8_t* before = scene.source.ImageData();
    for (std::size_t i = 0; i < scene.source.ImageBytes(); i += 3)
        changed += std::memcmp(after + i, before + i, 3) != 0;
    state.counters["changed"] = static_cast<double>(changed) / (static_cast<double>(kSide) * kSide);
    SetBytes(state, scene);
}

BENCHMARK(PixelImageMemcpy)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(FillPicture<rindel::FillUnlisted>)
    ->Name("FillUnlisted")
    ->Arg(1)
    ->Arg(16)
    ->Arg(256)
    ->Arg(4096)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(FillPicture<rindel::FillListed>)
    ->Name("FillListed")
    ->Arg(256)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(FillPicture<rindel::FillUnlisted, Picture::Noise>)
    ->Name("FillUnlistedNoise")
    ->Arg(16)
    ->Arg(256)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
