// Reading and writing a 4096 x 4096 24-bit BMP beside reading and writing the same
// bytes as a plain file: the floor that the picture code is measured against.
#include "core/Bitmap.h"
#include "formats/BmpReader.h"
#include "formats/BmpWriter.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A row takes 3 * 4096 = 12288 bytes, already a multiple of 4, so BMP adds no padding and the
// pixels come to 50,331,648 bytes.
constexpr int kSide = 4096;

struct Files {
    std::string folder;
    std::string source; // a written picture, read by the read benchmarks
    rindel::Bitmap picture;

    Files() {
        char pattern[] = "/tmp/rindel-bench-XXXXXX";
        folder = ::mkdtemp(pattern);
        source = folder + "/source.bmp";
        picture = rindel::Bitmap::CreateBlack(kSide, kSide, rindel::RowOrder::BottomUp,
                                              rindel::HeaderForm::Info, rindel::BmpSource{});
        // A linear congruential generator with a fixed start, so every run gets the same noise.
        // The top byte is taken because the low bits of such a generator repeat after short
        // periods. The first step gives 1015568748, whose top byte is 60.
        std::uint32_t state = 1;
        std::uint8_t* data = picture.ImageData();
        for (std::size_t i = 0; i < picture.ImageBytes(); ++i) {
            state = state * 1664525u + 1013904223u;
            data[i] = static_cast<std::uint8_t>(state >> 24);
        }
        // Found without its namespace through the rindel::Bitmap argument.
        SaveBmpFile(picture, source);
    }
    // rmdir removes only an empty folder, so both files go first. Unlinking out.bmp does no harm
    // when no write benchmark has made it.
    ~Files() {
        ::unlink(source.c_str());
        ::unlink((folder + "/out.bmp").c_str());
        ::rmdir(folder.c_str());
    }
};

// Built on first use, which each benchmark makes before its loop, so drawing and saving the
// picture stay out of the times.
Files& Shared() {
    static Files files;
    return files;
}

std::size_t SizeOf(const std::string& path) {
    // Zeroed, so a failed stat yields a size of 0.
    struct stat st {};
    ::stat(path.c_str(), &st);
    return static_cast<std::size_t>(st.st_size);
}

// Loops because read may return fewer bytes than asked for. It stops early at the end of the file
// or on an error, leaving the rest of the buffer as it was.
void ReadAll(int fd, char* buffer, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = ::read(fd, buffer + done, size - done);
        if (got <= 0)
            break;
        done += static_cast<std::size_t>(got);
    }
}

void PlainRead(benchmark::State& state) {
    Files& files = Shared();
    for (auto _ : state) {
        const int fd = ::open(files.source.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        ::fstat(fd, &st);
        const auto size = static_cast<std::size_t>(st.st_size);
        // Allocated and freed in each pass, so the cost of obtaining memory counts here, unlike in
        // the warm-buffer benchmark below. Memory from calloc has to go back through free, hence
        // the deleter.
        std::unique_ptr<char, decltype(&std::free)> buffer(static_cast<char*>(std::calloc(size, 1)),
                                                           &std::free);
        ReadAll(fd, buffer.get(), size);
        ::close(fd);
        benchmark::DoNotOptimize(buffer.get());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * SizeOf(files.source)));
}

// The strictest floor: the same read into a buffer that is already mapped in.
void PlainReadIntoWarmBuffer(benchmark::State& state) {
    Files& files = Shared();
    const std::size_t size = SizeOf(files.source);
    std::unique_ptr<char[]> buffer(new char[size]);
    // Writing to every page makes the system map them now, before the timed loop.
    std::memset(buffer.get(), 1, size);
    for (auto _ : state) {
        const int fd = ::open(files.source.c_str(), O_RDONLY | O_CLOEXEC);
        ReadAll(fd, buffer.get(), size);
        ::close(fd);
        benchmark::DoNotOptimize(buffer.get());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

void ReadBmp(benchmark::State& state) {
    Files& files = Shared();
    for (auto _ : state) {
        // A new picture in each pass, so its allocation and release are timed, as the buffer's are
        // in PlainRead.
        rindel::Bitmap picture;
        picture = rindel::LoadBmpFile(files.source);
        benchmark::DoNotOptimize(picture.ImageData());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * SizeOf(files.source)));
}

// With replace false, each pass creates the file anew, the old one being unlinked off the clock.
// With replace true, it truncates the file in place and waits for fsync.
void PlainWrite(benchmark::State& state, bool replace) {
    Files& files = Shared();
    const std::string out = files.folder + "/out.bmp";
    // A BMP's 14-byte file header and 40-byte info header come before the pixels: 54 + 50,331,648
    // = 50,331,702 bytes.
    const std::size_t size = 54 + files.picture.ImageBytes();
    // The trailing parentheses zero the buffer, which also touches its memory before timing
    // starts.
    std::unique_ptr<char[]> bytes(new char[size]());
    for (auto _ : state) {
        if (!replace) {
            state.PauseTiming();
            ::unlink(out.c_str());
            state.ResumeTiming();
        }
        const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        std::size_t done = 0;
        // write may accept only part of the data, so the rest is offered again from where it
        // stopped.
        while (done < size) {
            const ssize_t put = ::write(fd, bytes.get() + done, size - done);
            if (put <= 0)
                break;
            done += static_cast<std::size_t>(put);
        }
        if (replace)
            ::fsync(fd);
        ::close(fd);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

void WriteBmp(benchmark::State& state, bool replace) {
    Files& files = Shared();
    const std::string out = files.folder + "/out.bmp";
    // Saved once off the clock, so that even the first replacing pass finds a file to replace.
    SaveBmpFile(files.picture, out);
    for (auto _ : state) {
        if (!replace) {
            state.PauseTiming();
            ::unlink(out.c_str());
            state.ResumeTiming();
        }
        SaveBmpFile(files.picture, out);
    }
    state.SetBytesProcessed(
        static_cast<std::int64_t>(state.iterations() * (54 + files.picture.ImageBytes())));
}

} // namespace

// Rates here and below use wall-clock time, since a thread waiting for the disk uses hardly any
// processor time.
BENCHMARK(PlainRead)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PlainReadIntoWarmBuffer)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ReadBmp)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(PlainWrite, NewFile, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(WriteBmp, NewFile, false)->Unit(benchmark::kMillisecond)->UseRealTime();
// Replacing a file flushes it to disk before the rename; the floor does the same.
BENCHMARK_CAPTURE(PlainWrite, ReplaceWithFsync, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(WriteBmp, ReplaceWithFsync, true)->Unit(benchmark::kMillisecond)->UseRealTime();
