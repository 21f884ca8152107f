// The batch's look at its files before it writes any: 1,000 files of every format the
// batch reads, their headers only, with and without backups to look at.
#include "core/Bitmap.h"
#include "formats/Formats.h"
#include "runners/BatchCheck.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <turbojpeg.h>
#include <vector>

namespace {

constexpr int kFiles = 1000;
constexpr int kWidth = 640;
constexpr int kHeight = 480;

// Encodes through TurboJPEG directly. The picture's rows hold blue, green, red, so each pixel is
// turned round into a tightly packed RGB buffer first; the pitch of 0 tells the encoder that its
// rows have no padding.
std::vector<std::uint8_t> Jpeg(const rindel::Bitmap& picture) {
    std::vector<std::uint8_t> rgb;
    for (int y = 0; y < picture.Height(); ++y) {
        const std::uint8_t* row = picture.PixelRow(y);
        for (int x = 0; x < picture.Width(); ++x)
            rgb.insert(rgb.end(), {row[3 * x + 2], row[3 * x + 1], row[3 * x]});
    }
    tjhandle handle = tjInitCompress();
    // Left null so that TurboJPEG allocates the output itself, which is why tjFree must release
    // it, after the bytes are copied out.
    unsigned char* out = nullptr;
    unsigned long size = 0;
    tjCompress2(handle, rgb.data(), picture.Width(), 0, picture.Height(), TJPF_RGB, &out, &size,
                TJSAMP_420, 90, 0);
    std::vector<std::uint8_t> file(out, out + size);
    tjFree(out);
    tjDestroy(handle);
    return file;
}

// Owns a temporary folder of sample files: the constructor fills it and the destructor removes it
// with everything inside.
struct Files {
    std::filesystem::path folder;
    std::vector<std::string> paths;

    Files() {
        // A writable array, because mkdtemp replaces the X characters in place.
        char pattern[] = "/tmp/rindel-bench-XXXXXX";
        folder = ::mkdtemp(pattern);
        rindel::Bitmap picture =
            rindel::Bitmap::CreateBlack(kWidth, kHeight, rindel::RowOrder::BottomUp,
                                        rindel::HeaderForm::Info, rindel::BmpSource{});
        for (int y = 0; y < kHeight; ++y) {
            std::uint8_t* row = picture.PixelRow(y);
            for (int x = 0; x < kWidth; ++x) {
                // Blocks of a few colours, as maps and drawings are.
                const int block = (x / 40 + y / 30) % 6;
                // The block number runs from 0 to 5, so blue stays within 0 to 200 and green
                // within 105 to 255. At x = 100, y = 70 the block is (2 + 2) % 6 = 4, giving blue
                // 160 and green 135.
                row[3 * x] = static_cast<std::uint8_t>(40 * block);
                row[3 * x + 1] = static_cast<std::uint8_t>(255 - 30 * block);
                // Bit 4 of x ^ y flips every 16 pixels in either direction, which lays a
                // checkerboard of two reds over the blocks.
                row[3 * x + 2] = static_cast<std::uint8_t>((x ^ y) & 0x10 ? 200 : 20);
            }
        }
        // Each format is encoded once here, and the loop below writes the same bytes out under
        // many names.
        const struct {
            const char* Extension;
            std::vector<std::uint8_t> Bytes;
        } kinds[] = {
            {"bmp", rindel::EncodePicture(picture, rindel::PictureFormat::Bmp)},
            {"png", rindel::EncodePicture(picture, rindel::PictureFormat::Png)},
            {"gif", rindel::EncodePicture(picture, rindel::PictureFormat::Gif)},
            {"webp", rindel::EncodePicture(picture, rindel::PictureFormat::Webp)},
            {"tif", rindel::EncodePicture(picture, rindel::PictureFormat::Tiff)},
            {"jpg", Jpeg(picture)},
        };
        for (int i = 0; i < kFiles; ++i) {
            // The formats take turns. As 1000 = 6 * 166 + 4, the first four get 167 files each,
            // tif and jpg 166.
            const auto& kind = kinds[i % std::size(kinds)];
            paths.push_back((folder / ("p" + std::to_string(i) + "." + kind.Extension)).string());
            // The stream is a temporary, so the file is flushed and closed at the end of this
            // statement, before the next one is opened.
            std::ofstream(paths.back(), std::ios::binary)
                .write(reinterpret_cast<const char*>(kind.Bytes.data()),
                       static_cast<std::streamsize>(kind.Bytes.size()));
        }
    }
    ~Files() { std::filesystem::remove_all(folder); }
};

// Built on the first call and shared by both runs of the benchmark; its destructor clears the
// folder at normal program exit.
Files& Shared() {
    static Files files;
    return files;
}

void BM_CheckBatchFiles(benchmark::State& state) {
    // Fetched before the loop, so that making the files is not timed.
    const Files& files = Shared();
    const bool backup = state.range(0) != 0;
    for (auto _ : state) {
        const std::vector<rindel::BatchFileCheck> checks =
            rindel::CheckBatchFiles(files.paths, backup);
        benchmark::DoNotOptimize(checks.data());
    }
    // Counts files rather than passes, so the reported rate is files per second.
    state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_CheckBatchFiles)->ArgName("backup")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
