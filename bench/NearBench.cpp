// The near-colour fills over a 4000 x 3000 map drawn in a few colours and saved as
// JPEG (bench/near/NoisyMap.h), beside the exact fill of the same table: the goal is a
// tolerance fill within 1.5 x of the exact one, and a CIEDE2000 remap within 3 x of the
// RGB one. Times are taken around the fill alone. Also the fixed cost of a small
// picture's fill with the table compiled once or per call.
#include "bench/near/NoisyMap.h"
#include "core/ColourSet.h"
#include "core/CompiledTable.h"
#include "core/NearColours.h"
#include "core/Recolour.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <map>
#include <random>
#include <unordered_set>

namespace {

using rindel::Bitmap;
using rindel::bench::NoisyMap;

const NoisyMap& Map(int colours) {
    static std::map<int, NoisyMap> maps;
    auto found = maps.find(colours);
    if (found == maps.end())
        found = maps.emplace(colours, rindel::bench::DrawNoisyMap(4000, 3000, colours)).first;
    return found->second;
}

template <typename Run> void Measure(benchmark::State& state, const NoisyMap& map, const Run& run) {
    Bitmap work = map.picture;
    work.ImageData(); // its own rows, so that no pass copies on write
    for (auto _ : state) {
        std::memcpy(work.ImageData(), map.picture.ImageData(), map.picture.ImageBytes());
        const auto start = std::chrono::steady_clock::now();
        run(work);
        benchmark::ClobberMemory();
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::size_t changed = 0;
    for (int y = 0; y < work.Height(); ++y)
        for (int x = 0; x < work.Width(); ++x)
            changed +=
                std::memcmp(work.PixelRow(y) + 3 * x, map.picture.PixelRow(y) + 3 * x, 3) != 0;
    state.counters["changed"] = double(changed) / (double(work.Width()) * work.Height());
}

const rindel::Rgb kFill{255, 0, 255};

void ExactFill(benchmark::State& state) {
    const NoisyMap& map = Map(static_cast<int>(state.range(0)));
    const auto table = rindel::bench::TableOf(map.palette);
    Measure(state, map, [&](Bitmap& p) { rindel::FillUnlisted(p, table, kFill); });
}

void ToleranceFill(benchmark::State& state) {
    const NoisyMap& map = Map(static_cast<int>(state.range(0)));
    const auto table = rindel::bench::TableOf(map.palette);
    const rindel::NearOptions options{20, rindel::ColourMetric::Rgb, rindel::Snapping::Off,
                                      static_cast<unsigned>(state.range(1))};
    Measure(state, map, [&](Bitmap& p) { rindel::FillFar(p, table, kFill, options); });
}

void SnapFill(benchmark::State& state) {
    const NoisyMap& map = Map(static_cast<int>(state.range(0)));
    const auto table = rindel::bench::TableOf(map.palette);
    const rindel::NearOptions options{20, rindel::ColourMetric::Rgb, rindel::Snapping::Edges,
                                      static_cast<unsigned>(state.range(1))};
    Measure(state, map, [&](Bitmap& p) { rindel::FillFar(p, table, kFill, options); });
}

template <rindel::ColourMetric kMetric> void Remap(benchmark::State& state) {
    const NoisyMap& map = Map(static_cast<int>(state.range(0)));
    const auto table = rindel::bench::TableOf(map.palette);
    const rindel::NearOptions options{0, kMetric, rindel::Snapping::Off,
                                      static_cast<unsigned>(state.range(1))};
    Measure(state, map, [&](Bitmap& p) { rindel::RemapToKept(p, table, options); });
}

// The fixed cost of a near-colour operation on a 16 x 16 corner of the map, with the
// table compiled once per run or per call; arguments: kept colours, snapping (0 off,
// 1 nearest). Off goes through the set of near colours, nearest through the search.
template <bool kCompiledOnce> void SmallNear(benchmark::State& state) {
    const NoisyMap& map = Map(static_cast<int>(state.range(0)));
    const auto table = rindel::bench::TableOf(map.palette);
    const rindel::CompiledTable compiled(table);
    Bitmap source = Bitmap::CreateBlack(16, 16, rindel::RowOrder::BottomUp,
                                        rindel::HeaderForm::Info, rindel::BmpSource{});
    for (int y = 0; y < 16; ++y)
        std::memcpy(source.PixelRow(y), map.picture.PixelRow(y * 97), 48);
    Bitmap work = source;
    const rindel::NearOptions options{
        20, rindel::ColourMetric::Rgb,
        state.range(1) ? rindel::Snapping::Nearest : rindel::Snapping::Off, 1};
    for (auto _ : state) {
        std::memcpy(work.ImageData(), source.ImageData(), source.ImageBytes());
        if constexpr (kCompiledOnce)
            rindel::FillFar(work, compiled, kFill, options);
        else
            rindel::FillFar(work, table, kFill, options);
        benchmark::ClobberMemory();
    }
}

} // namespace

BENCHMARK(SmallNear<true>)
    ->Name("SmallNearCompiledOnce")
    ->ArgsProduct({{16, 256}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(SmallNear<false>)
    ->Name("SmallNearCompiledPerCall")
    ->ArgsProduct({{16, 256}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

// Threads 0: one per processor; 1: a single thread, as each file of a large batch has.
BENCHMARK(ExactFill)->Arg(16)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(ToleranceFill)
    ->Args({16, 0})
    ->Args({16, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(SnapFill)->Args({16, 0})->Args({16, 1})->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Remap<rindel::ColourMetric::Rgb>)
    ->Name("RemapRgb")
    ->Args({256, 0})
    ->Args({256, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(Remap<rindel::ColourMetric::Ciede2000>)
    ->Name("RemapCiede2000")
    ->Args({256, 0})
    ->Args({256, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

namespace {

// A table of the map's colours followed by other colours (fixed seed), count in all.
rindel::SpecifiedColorTable LargeTable(const NoisyMap& map, std::size_t count) {
    std::vector<rindel::Rgb> colours = map.palette;
    std::unordered_set<std::uint32_t> seen;
    for (const rindel::Rgb& c : colours)
        seen.insert(rindel::KeyOf(c.Red, c.Green, c.Blue));
    std::mt19937 random(5);
    while (colours.size() < count) {
        const std::uint32_t key = random() & 0xFFFFFF;
        if (seen.insert(key).second)
            colours.push_back({static_cast<int>(key >> 16), static_cast<int>(key >> 8 & 0xFF),
                               static_cast<int>(key & 0xFF)});
    }
    return rindel::bench::TableOf(colours);
}

enum NearOperation { kRemap, kCheck, kSnapFill, kFillNear };

// One near-colour operation with a large table compiled once, as a run of rindel-cli
// has it; arguments: kept colours, metric (0 channel, 1 rgb, 2 ciede2000), operation,
// picture (0: a 16 x 16 corner of the map, 1: the whole 4000 x 3000 map, 2: 16 x 16 of
// 256 colours anywhere in the cube).
void LargeTableNear(benchmark::State& state) {
    const NoisyMap& map = Map(256);
    const rindel::CompiledTable compiled(LargeTable(map, static_cast<std::size_t>(state.range(0))));
    const auto metric = static_cast<rindel::ColourMetric>(state.range(1));
    const auto operation = static_cast<NearOperation>(state.range(2));
    Bitmap source = map.picture;
    if (state.range(3) == 0) {
        source = Bitmap::CreateBlack(16, 16, rindel::RowOrder::BottomUp, rindel::HeaderForm::Info,
                                     rindel::BmpSource{});
        for (int y = 0; y < 16; ++y)
            std::memcpy(source.PixelRow(y), map.picture.PixelRow(y * 97), 48);
    } else if (state.range(3) == 2) {
        source = Bitmap::CreateBlack(16, 16, rindel::RowOrder::BottomUp, rindel::HeaderForm::Info,
                                     rindel::BmpSource{});
        std::mt19937 random(6);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 48; ++x)
                source.PixelRow(y)[x] = static_cast<std::uint8_t>(random());
    }
    const double tolerance = metric == rindel::ColourMetric::Ciede2000 ? 3 : 12;
    const rindel::NearOptions options{
        tolerance, metric,
        operation == kSnapFill ? rindel::Snapping::Nearest : rindel::Snapping::Off, 0};
    // The search is made once per table and metric: the first call is the run's, not
    // each picture's.
    {
        Bitmap first = source;
        rindel::RemapToKept(first, compiled, options);
    }
    Bitmap work = source;
    work.ImageData();
    for (auto _ : state) {
        std::memcpy(work.ImageData(), source.ImageData(), source.ImageBytes());
        const auto start = std::chrono::steady_clock::now();
        switch (operation) {
        case kRemap:
            rindel::RemapToKept(work, compiled, options);
            break;
        case kCheck:
            benchmark::DoNotOptimize(rindel::FindStrayColours(work, compiled, options));
            break;
        case kSnapFill:
            rindel::FillFar(work, compiled, kFill, options);
            break;
        case kFillNear:
            rindel::FillNear(work, compiled, kFill, options);
            break;
        }
        benchmark::ClobberMemory();
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}

// The first call of a run against a large table: the search made for it and used once.
void LargeTableFirstCall(benchmark::State& state) {
    const NoisyMap& map = Map(256);
    const rindel::SpecifiedColorTable table =
        LargeTable(map, static_cast<std::size_t>(state.range(0)));
    const auto metric = static_cast<rindel::ColourMetric>(state.range(1));
    Bitmap source = Bitmap::CreateBlack(16, 16, rindel::RowOrder::BottomUp,
                                        rindel::HeaderForm::Info, rindel::BmpSource{});
    for (int y = 0; y < 16; ++y)
        std::memcpy(source.PixelRow(y), map.picture.PixelRow(y * 97), 48);
    for (auto _ : state) {
        state.PauseTiming();
        rindel::CompiledTable compiled(table);
        compiled.KeptColours();
        Bitmap work = source;
        state.ResumeTiming();
        rindel::RemapToKept(work, compiled, {0, metric, rindel::Snapping::Off, 0});
        benchmark::ClobberMemory();
    }
}

} // namespace

BENCHMARK(LargeTableNear)
    ->ArgsProduct({{65536}, {0, 1, 2}, {kRemap, kCheck, kSnapFill, kFillNear}, {0, 2}})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(LargeTableNear)
    ->ArgsProduct({{4096, 65536}, {0, 1, 2}, {kRemap, kCheck, kSnapFill, kFillNear}, {1}})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(LargeTableFirstCall)
    ->ArgsProduct({{4096, 65536}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond);
// Where the search changes: the line below 512 kept colours, the tree from 512, the grid
// on pictures of many colours up to 4096.
BENCHMARK(LargeTableNear)
    ->ArgsProduct({{64, 256, 511, 512, 1024, 4096}, {1, 2}, {kRemap}, {2}})
    ->Name("NearTableSizes")
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(LargeTableNear)
    ->ArgsProduct({{256, 511, 512, 1024, 4096, 4097}, {0, 1}, {kRemap}, {1}})
    ->Name("NearTableSizesLargePicture")
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
