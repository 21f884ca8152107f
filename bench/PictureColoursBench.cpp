// A 4000 x 3000 picture read as colours to keep, beside decoding the same file alone:
// the counting's share. A photograph is refused within its first rows; a picture of
// exactly the most colours allowed is counted to its last pixel.
#include "core/Error.h"
#include "formats/Formats.h"
#include "formats/PictureColours.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

using rindel::Bitmap;

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;

std::uint32_t Mix(std::uint32_t x) {
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    return x;
}

enum class Picture {
    Photo,      // gradients with a little noise: more colours than allowed, soon
    MaxColours, // 4 x 4 blocks of 65536 colours scattered over the whole picture
};

std::vector<std::uint8_t> MakeFile(Picture kind) {
    Bitmap picture = Bitmap::CreateBlack(kWidth, kHeight, rindel::RowOrder::TopDown,
                                         rindel::HeaderForm::Info, rindel::BmpSource{});
    for (int y = 0; y < kHeight; ++y) {
        std::uint8_t* bgr = picture.PixelRow(y);
        for (int x = 0; x < kWidth; ++x, bgr += 3) {
            const std::uint32_t noise = Mix(static_cast<std::uint32_t>(y * kWidth + x));
            if (kind == Picture::Photo) {
                bgr[0] = static_cast<std::uint8_t>(x / 16 + noise % 5);
                bgr[1] = static_cast<std::uint8_t>(y / 12 + (noise >> 8) % 5);
                bgr[2] = static_cast<std::uint8_t>((x + y) / 28 + (noise >> 16) % 5);
            } else {
                const std::uint32_t block = static_cast<std::uint32_t>((y / 4) * kWidth + x / 4);
                const std::uint32_t colour = block < 65536 ? block : Mix(block) % 65536;
                bgr[0] = static_cast<std::uint8_t>(colour);
                bgr[1] = static_cast<std::uint8_t>(colour >> 8);
                bgr[2] = 7;
            }
        }
    }
    return rindel::EncodePng(picture);
}

const std::vector<std::uint8_t>& FileOf(Picture kind) {
    static const std::vector<std::uint8_t> photo = MakeFile(Picture::Photo);
    static const std::vector<std::uint8_t> maxColours = MakeFile(Picture::MaxColours);
    return kind == Picture::Photo ? photo : maxColours;
}

void DecodeOnly(benchmark::State& state, Picture kind) {
    const std::vector<std::uint8_t>& file = FileOf(kind);
    for (auto _ : state) {
        rindel::DecodedPicture decoded = rindel::DecodePicture(file);
        benchmark::DoNotOptimize(decoded.picture.ImageData());
    }
}

void PictureColours(benchmark::State& state, Picture kind) {
    const std::vector<std::uint8_t>& file = FileOf(kind);
    for (auto _ : state) {
        try {
            benchmark::DoNotOptimize(rindel::PictureColours(file).size());
        } catch (const rindel::Error&) {
            // the photograph's refusal is the expected end
        }
    }
}

} // namespace

BENCHMARK_CAPTURE(DecodeOnly, Photo, Picture::Photo)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(PictureColours, Photo, Picture::Photo)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(DecodeOnly, MaxColours, Picture::MaxColours)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(PictureColours, MaxColours, Picture::MaxColours)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
