// The near-colour fills over a 4000 x 3000 map drawn in a few colours and saved as
// JPEG (bench/near/NoisyMap.h), beside the exact fill of the same table: the goal is a
// tolerance fill within 1.5 x of the exact one, and a CIEDE2000 remap within 3 x of the
// RGB one. Times are taken around the fill alone. Also the fixed cost of a small
// picture's fill with the table compiled once or per call.
#include "bench/near/NoisyMap.h"
#include "core/CompiledTable.h"
#include "core/NearColours.h"
#include "core/Recolour.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <map>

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
