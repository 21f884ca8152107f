// What it costs to know that a fill changes nothing, over a 4096 x 4096 24-bit picture
// (48 MiB) of 4 x 4 blocks of 64 colours, half of them kept, on every core:
// - Fill: the fill itself, the picture refreshed outside the time;
// - CopyFillCompare: the other way to know, a copy taken before the fill and compared
//   after it (48 MiB more memory);
// - WouldChangeChanged / WouldChangeUnchanged: the look in bands on a picture the fill
//   changes (it stops at the first band) and on one it leaves as it is (every band);
// - SamePictureUnshared: two equal pictures of their own compared, as the window's
//   overwrite compares the result with the picture as read.
#include "core/Bitmap.h"
#include "core/CompiledTable.h"
#include "core/NearColours.h"
#include "core/SpecifiedColorTable.h"
#include "core/WouldChange.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <string>

namespace {

using rindel::Bitmap;

constexpr int kSide = 4096;
constexpr int kColours = 64;
constexpr rindel::Rgb kFill{255, 0, 255};

rindel::Rgb ColourNumber(int i) {
    return {(i * 37) % 256, (i * 91) % 256, (i * 53 + 7) % 256};
}

const Bitmap& Picture() {
    static const Bitmap picture = [] {
        Bitmap p = Bitmap::CreateBlack(kSide, kSide, rindel::RowOrder::BottomUp,
                                       rindel::HeaderForm::Info, rindel::BmpSource{});
        for (int y = 0; y < kSide; ++y) {
            std::uint8_t* row = p.PixelRow(y);
            for (int x = 0; x < kSide; ++x) {
                const rindel::Rgb c = ColourNumber((x / 4 * 7 + y / 4 * 13) % kColours);
                row[3 * x] = static_cast<std::uint8_t>(c.Blue);
                row[3 * x + 1] = static_cast<std::uint8_t>(c.Green);
                row[3 * x + 2] = static_cast<std::uint8_t>(c.Red);
            }
        }
        return p;
    }();
    return picture;
}

const rindel::CompiledTable& Table() {
    static const rindel::CompiledTable table = [] {
        rindel::SpecifiedColorTable cells;
        cells.SetRowCount(kColours / 2 + 1);
        for (int i = 0; i < kColours / 2; ++i) {
            const rindel::Rgb c = ColourNumber(2 * i);
            cells.SetCell(0, i + 1, std::to_string(c.Red));
            cells.SetCell(1, i + 1, std::to_string(c.Green));
            cells.SetCell(2, i + 1, std::to_string(c.Blue));
        }
        return rindel::CompiledTable(cells);
    }();
    return table;
}

void Paint(Bitmap& picture) {
    rindel::FillFar(picture, Table(), kFill, rindel::NearOptions{});
}

const Bitmap& Filled() {
    static const Bitmap filled = [] {
        Bitmap p;
        p.CopyPixelsFrom(Picture());
        Paint(p);
        return p;
    }();
    return filled;
}

template <typename F> void Timed(benchmark::State& state, F&& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
}

void Fill(benchmark::State& state) {
    Bitmap work;
    for (auto _ : state) {
        work.CopyPixelsFrom(Picture());
        Timed(state, [&] { Paint(work); });
    }
}

void CopyFillCompare(benchmark::State& state) {
    Bitmap work, before;
    for (auto _ : state) {
        work.CopyPixelsFrom(Picture());
        Timed(state, [&] {
            before.CopyPixelsFrom(work);
            Paint(work);
            benchmark::DoNotOptimize(rindel::SamePicture(work, before));
        });
    }
}

void WouldChangeOf(benchmark::State& state, const Bitmap& picture, bool expected) {
    for (auto _ : state)
        Timed(state, [&] {
            if (rindel::WouldChange(picture, Paint) != expected)
                state.SkipWithError("wrong answer");
        });
}

void WouldChangeChanged(benchmark::State& state) {
    WouldChangeOf(state, Picture(), true);
}

void WouldChangeUnchanged(benchmark::State& state) {
    WouldChangeOf(state, Filled(), false);
}

void SamePictureUnshared(benchmark::State& state) {
    Bitmap copy;
    copy.CopyPixelsFrom(Filled());
    for (auto _ : state)
        Timed(state, [&] { benchmark::DoNotOptimize(rindel::SamePicture(copy, Filled())); });
}

BENCHMARK(Fill)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(CopyFillCompare)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(WouldChangeChanged)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(WouldChangeUnchanged)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(SamePictureUnshared)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
