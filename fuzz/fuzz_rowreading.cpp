// Any bytes, read from a file a few rows at a time as huge pictures are: the PNG row
// reader and its frames counted from the file as from memory, and the BMP band reader
// over bands of several sizes, with rows of context read twice as the streamed paint
// reads them.
#include "core/Bitmap.h"
#include "core/Error.h"
#include "files/ReadOnlyFile.h"
#include "formats/BmpBands.h"
#include "formats/BmpLayout.h"
#include "formats/PngFile.h"
#include "formats/PngFrames.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

// Room for any picture a small input can honestly describe, and no more.
constexpr std::size_t kMaxImageBytes = std::size_t{64} << 20;

void ReadPngRows(const rindel::ReadOnlyFile& file) {
    rindel::PngRowReader rows(file);
    std::vector<std::uint8_t> bgr(3 * static_cast<std::size_t>(rows.Width()));
    std::vector<std::uint8_t> alpha(static_cast<std::size_t>(rows.Width()));
    for (std::int32_t y = 0; y < rows.Height(); ++y)
        rows.ReadRow(bgr.data(), rows.HasAlpha() ? alpha.data() : nullptr);
}

void ReadBmpBands(const rindel::ReadOnlyFile& file, std::int32_t bandRows) {
    const rindel::BmpLayout layout = rindel::ReadBmpLayout(file, kMaxImageBytes);
    if (!rindel::BmpBandReader::Takes(layout))
        return;
    const rindel::BmpBandReader reader(file, layout);
    rindel::Bitmap band;
    std::vector<std::uint8_t> scratch;
    const std::int32_t height = reader.Shape().Height;
    for (std::int32_t first = 0; first < height; first += bandRows) {
        const std::int32_t from = first > 0 ? first - 1 : 0;
        const std::int32_t end = first + bandRows < height ? first + bandRows + 1 : height;
        reader.Read(from, end - from, band, scratch);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const int fd = ::memfd_create("picture", MFD_CLOEXEC);
    static const std::string path = "/proc/self/fd/" + std::to_string(fd);
    if (fd < 0 || ::ftruncate(fd, 0) != 0 ||
        ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))
        std::abort();
    // Chosen by content, so that both conformance corpora seed their own reader.
    static constexpr std::uint8_t kPngSignature[] = {0x89, 'P', 'N', 'G'};
    const bool png = size >= 4 && std::equal(data, data + 4, kPngSignature);
    for (const std::int32_t bandRows : {1, 5}) {
        try {
            const rindel::ReadOnlyFile file(path);
            if (png) {
                if (rindel::PngFrameCount(file) != rindel::PngFrameCount(std::span(data, size)))
                    std::abort();
                ReadPngRows(file);
                break;
            }
            ReadBmpBands(file, bandRows);
        } catch (const rindel::Error&) {
        }
    }
    return 0;
}
