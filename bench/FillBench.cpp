// The two fills over a 4096 x 4096 24-bit picture beside a memcpy of the same
// 48 MiB pixel image, the floor that the fills are measured against, on one thread;
// the kernels against each other by the number of colours; the same picture and one
// of noise on 1 and 8 threads by the number of colours; the thread scaling of a
// 16000 x 16000 fill beside a memcpy of its 768 MB; and the fixed cost of a fill of a
// 16 x 16 picture with its table compiled once or per call. Times are taken around
// the fill alone: refreshing the picture is not counted.
#include "core/Bitmap.h"
#include "core/ColourSet.h"
#include "core/ColourText.h"
#include "core/CompiledTable.h"
#include "core/FillKernel.h"
#include "core/ParallelFor.h"
#include "core/Recolour.h"
#include "core/SpecifiedColorTable.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace {

using rindel::Bitmap;

constexpr int kSide = 4096;
constexpr int kHugeSide = 16000;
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

    explicit Scene(Picture picture, int side = kSide) {
        for (std::uint32_t i = 0; i < kPaletteSize; ++i)
            palette.push_back(ColourOf(Mix(i + 1)));
        source = Bitmap::CreateBlack(side, side, rindel::RowOrder::BottomUp,
                                     rindel::HeaderForm::Info, rindel::BmpSource{});
        for (int y = 0; y < side; ++y) {
            std::uint8_t* row = source.PixelRow(y);
            for (int x = 0; x < side; ++x) {
                const auto block = static_cast<std::uint32_t>((y / 4) * (side / 4) + x / 4);
                const auto index = static_cast<std::uint32_t>(y * side + x);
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
        work = Bitmap::CreateBlack(side, side, rindel::RowOrder::BottomUp, rindel::HeaderForm::Info,
                                   rindel::BmpSource{});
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

Scene& HugeScene() {
    static Scene scene(Picture::Blocks, kHugeSide);
    return scene;
}

double Seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void SetBytes(benchmark::State& state, const Scene& scene) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(scene.source.ImageBytes()));
}

// A copy of the scene's pixels: the floor a fill of them is measured against.
void CopyPixels(benchmark::State& state, Scene& scene) {
    for (auto _ : state) {
        scene.Refresh();
        const auto start = std::chrono::steady_clock::now();
        std::memcpy(scene.work.ImageData(), scene.source.ImageData(), scene.source.ImageBytes());
        benchmark::ClobberMemory();
        state.SetIterationTime(Seconds(start));
    }
    SetBytes(state, scene);
}

void PixelImageMemcpy(benchmark::State& state) {
    CopyPixels(state, TheScene<Picture::Blocks>());
}

// One thread, so that the kernels' own speed is seen.
template <void (*kFill)(Bitmap&, const rindel::CompiledTable&, rindel::Rgb, std::size_t),
          Picture kPicture = Picture::Blocks>
void FillPicture(benchmark::State& state) {
    Scene& scene = TheScene<kPicture>();
    const rindel::CompiledTable table(scene.Table(static_cast<int>(state.range(0))));
    for (auto _ : state) {
        scene.Refresh();
        const auto start = std::chrono::steady_clock::now();
        kFill(scene.work, table, rindel::Rgb{255, 0, 255}, 1);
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

// The exact fill by each kernel, one thread: where the line filter stops paying.
template <Picture kPicture> void FillByKernel(benchmark::State& state) {
    Scene& scene = TheScene<kPicture>();
    const auto kernel = static_cast<rindel::FillKernel>(state.range(1));
    if (!rindel::FillKernelAvailable(kernel)) {
        state.SkipWithError("the processor lacks this kernel");
        return;
    }
    const rindel::SpecifiedColorTable table = scene.Table(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        scene.Refresh();
        const auto start = std::chrono::steady_clock::now();
        rindel::FillWithKernel(scene.work, table, rindel::Rgb{255, 0, 255}, false, kernel);
        benchmark::ClobberMemory();
        state.SetIterationTime(Seconds(start));
    }
    SetBytes(state, scene);
}

// FillUnlisted of the scene through table on threads, timed without its refreshing.
void TimeFills(benchmark::State& state, Scene& scene, const rindel::CompiledTable& table,
               std::size_t threads) {
    for (auto _ : state) {
        scene.Refresh();
        const auto start = std::chrono::steady_clock::now();
        rindel::FillUnlisted(scene.work, table, rindel::Rgb{255, 0, 255}, threads);
        benchmark::ClobberMemory();
        state.SetIterationTime(Seconds(start));
    }
}

// FillUnlisted of the 4096 x 4096 picture by kept colours and threads (0: every core), the
// kernels as Auto picks them.
template <Picture kPicture> void FillByThreads(benchmark::State& state) {
    Scene& scene = TheScene<kPicture>();
    const rindel::CompiledTable table(scene.Table(static_cast<int>(state.range(0))));
    const auto threads = static_cast<std::size_t>(state.range(1));
    TimeFills(state, scene, table, threads);
    SetBytes(state, scene);
}

// The 16000 x 16000 picture's 768 MB copied: the floor of the threaded fills.
void HugeMemcpy(benchmark::State& state) {
    CopyPixels(state, HugeScene());
}

// Arguments: kept colours, threads (0: every core).
void HugeFill(benchmark::State& state) {
    Scene& scene = HugeScene();
    const rindel::CompiledTable table(scene.Table(static_cast<int>(state.range(0))));
    const auto threads = static_cast<std::size_t>(state.range(1));
    TimeFills(state, scene, table, threads);
    state.counters["threads"] = static_cast<double>(threads ? threads : rindel::CoreCount());
    SetBytes(state, scene);
}

// Square pictures around the size from which threads pay, one thread against all, with
// the table of 16 colours: the arguments are the side and the threads (0: every core).
void FillBySize(benchmark::State& state) {
    const int side = static_cast<int>(state.range(0));
    const Scene& scene = TheScene<Picture::Blocks>();
    Bitmap source = Bitmap::CreateBlack(side, side, rindel::RowOrder::BottomUp,
                                        rindel::HeaderForm::Info, rindel::BmpSource{});
    for (int y = 0; y < side; ++y)
        std::memcpy(source.PixelRow(y), scene.source.PixelRow(y),
                    3 * static_cast<std::size_t>(side));
    Bitmap work = source;
    work.ImageData();
    const rindel::CompiledTable table(scene.Table(16));
    const auto threads = static_cast<std::size_t>(state.range(1));
    for (auto _ : state) {
        std::memcpy(work.ImageData(), source.ImageData(), source.ImageBytes());
        const auto start = std::chrono::steady_clock::now();
        rindel::FillUnlisted(work, table, rindel::Rgb{255, 0, 255}, threads);
        benchmark::ClobberMemory();
        state.SetIterationTime(Seconds(start));
    }
}

// A table of rows distinct colours, spread over the cube.
rindel::SpecifiedColorTable SpreadTable(int rows) {
    rindel::SpecifiedColorTable table;
    table.SetRowCount(rows + 1);
    for (int i = 0; i < rows; ++i) {
        const std::uint32_t key = static_cast<std::uint32_t>(i) * 2654435761u >> 8;
        table.SetCell(0, i + 1, rindel::IntToText(static_cast<int>(key >> 16 & 0xFF)));
        table.SetCell(1, i + 1, rindel::IntToText(static_cast<int>(key >> 8 & 0xFF)));
        table.SetCell(2, i + 1, rindel::IntToText(static_cast<int>(key & 0xFF)));
    }
    return table;
}

Bitmap SmallPicture() {
    Bitmap picture = Bitmap::CreateBlack(16, 16, rindel::RowOrder::BottomUp,
                                         rindel::HeaderForm::Info, rindel::BmpSource{});
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 48; ++x)
            picture.PixelRow(y)[x] =
                static_cast<std::uint8_t>(Mix(static_cast<std::uint32_t>(y * 48 + x)));
    return picture;
}

// The fixed cost of a fill of a 16 x 16 picture, by table rows: compiled once per run.
void SmallFillCompiledOnce(benchmark::State& state) {
    const rindel::CompiledTable table(SpreadTable(static_cast<int>(state.range(0))));
    const Bitmap source = SmallPicture();
    Bitmap work = source;
    for (auto _ : state) {
        std::memcpy(work.ImageData(), source.ImageData(), source.ImageBytes());
        rindel::FillUnlisted(work, table, rindel::Rgb{255, 0, 255}, 1);
        benchmark::ClobberMemory();
    }
}

// The same with the table compiled per call, as the table's own signature does.
void SmallFillCompiledPerCall(benchmark::State& state) {
    const rindel::SpecifiedColorTable table = SpreadTable(static_cast<int>(state.range(0)));
    const Bitmap source = SmallPicture();
    Bitmap work = source;
    for (auto _ : state) {
        std::memcpy(work.ImageData(), source.ImageData(), source.ImageBytes());
        rindel::FillUnlisted(work, table, rindel::Rgb{255, 0, 255});
        benchmark::ClobberMemory();
    }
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

// Each kernel up to the most colours it takes (past them it runs as another).
void KernelArgs(benchmark::internal::Benchmark* b) {
    using rindel::ColourSet;
    using rindel::FillKernel;
    const std::pair<FillKernel, std::size_t> kernels[] = {
        {FillKernel::Avx2Few, ColourSet::kFewColours},
        {FillKernel::Avx2Hashed, ColourSet::kHashedColours},
        {FillKernel::Avx2Slots, ColourSet::kSlotColours},
        {FillKernel::Avx2Filtered, kPaletteSize},
        {FillKernel::Avx2Direct, kPaletteSize},
        {FillKernel::ScalarFiltered, kPaletteSize},
        {FillKernel::ScalarDirect, kPaletteSize}};
    for (const auto& [kernel, most] : kernels)
        for (const int colours : {2, 8, 16, 32, 64, 128, 256, 512, 2048, 4096, 8192})
            if (static_cast<std::size_t>(colours) <= most)
                b->Args({colours, static_cast<std::int64_t>(kernel)});
}
BENCHMARK(FillByKernel<Picture::Blocks>)
    ->Name("KernelBlocks")
    ->Apply(KernelArgs)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(FillByKernel<Picture::Noise>)
    ->Name("KernelNoise")
    ->Apply(KernelArgs)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK(FillByThreads<Picture::Blocks>)
    ->Name("ThreadsBlocks")
    ->ArgsProduct({{1, 2, 8, 16, 64, 256, 4096}, {1, 8}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(FillByThreads<Picture::Noise>)
    ->Name("ThreadsNoise")
    ->ArgsProduct({{1, 2, 8, 16, 64, 256, 4096}, {1, 8}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK(FillBySize)
    ->ArgsProduct({{128, 181, 256, 362, 512, 724, 1024}, {1, 0}})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

BENCHMARK(HugeMemcpy)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(HugeFill)
    ->ArgsProduct({{1, 16, 256}, {1, 2, 4, 8, 0}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK(SmallFillCompiledOnce)->Arg(1)->Arg(65536)->Unit(benchmark::kMicrosecond);
BENCHMARK(SmallFillCompiledPerCall)->Arg(1)->Arg(65536)->Unit(benchmark::kMicrosecond);

} // namespace
