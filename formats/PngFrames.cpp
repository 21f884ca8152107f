/*
 * Counts the pictures a PNG shows by stepping from chunk to chunk and reading only the heads, plus
 * the data of acTL. Both PngFrameCount overloads run the same walk, over a span or over a
 * ReadOnlyFile, through a source whose At gives bytes at an offset or null. Neither the signature
 * nor a CRC is checked, and a file that breaks off is counted by what came before.
 */
#include "formats/PngFrames.h"

#include "files/ReadOnlyFile.h"
#include "formats/FileBlocks.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <vector>

namespace rindel {

namespace {

constexpr std::uint64_t kSignatureBytes = 8;
// Length and type; the data and the CRC follow.
constexpr std::size_t kChunkHead = 8;
constexpr std::uint32_t kMaxChunkLength = 0x7FFFFFFFu;
constexpr std::uint32_t kActlLength = 8;
constexpr std::uint32_t kFctlLength = 26;

std::uint32_t Be32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

bool IsType(const std::uint8_t* head, const char (&type)[5]) {
    return std::memcmp(head + 4, type, 4) == 0;
}

// The bytes of a file in memory.
class SpanBytes {
public:
    explicit SpanBytes(std::span<const std::uint8_t> file) : m_file(file) {}
    // count bytes from offset, or null when the file ends before.
    const std::uint8_t* At(std::uint64_t offset, std::size_t count) {
        // Subtracting after the first test keeps a huge offset from wrapping round, as offset +
        // count could.
        if (offset > m_file.size() || m_file.size() - offset < count)
            return nullptr;
        return m_file.data() + offset;
    }

private:
    std::span<const std::uint8_t> m_file;
};

template <typename Bytes> int CountFrames(Bytes& bytes) {
    std::uint32_t declared = 0; // acTL's num_frames, 0 without an animation
    std::uint64_t controls = 0; // fcTL chunks
    bool controlBeforeImage = false;
    bool pastImage = false;
    for (std::uint64_t at = kSignatureBytes;;) {
        const std::uint8_t* head = bytes.At(at, kChunkHead);
        if (head == nullptr)
            break;
        const std::uint32_t length = Be32(head);
        if (length > kMaxChunkLength || IsType(head, "IEND"))
            break;
        if (IsType(head, "IDAT")) {
            // No acTL before the image: a still picture, whatever follows.
            if (!pastImage && declared == 0)
                return 1;
            pastImage = true;
        } else if (IsType(head, "acTL") && !pastImage && declared == 0 && length == kActlLength) {
            if (const std::uint8_t* data = bytes.At(at + kChunkHead, kActlLength))
                declared = Be32(data);
        } else if (IsType(head, "fcTL") && length == kFctlLength) {
            ++controls;
            // Only an fcTL ahead of the first IDAT makes the image itself a frame of the
            // animation.
            controlBeforeImage = controlBeforeImage || !pastImage;
            // Further fcTL chunks could no longer change the result, so the rest of the file is
            // not walked.
            if (pastImage && declared != 0 && controls >= declared)
                break;
        }
        // In 64 bits, so a length near the limit cannot wrap: a 13-byte chunk at 8 leads to 33.
        at += kChunkHead + std::uint64_t{length} + 4;
    }
    if (declared == 0)
        return 1;
    // With 5 declared, 3 fcTL chunks and none before the image, this gives 3 + 1 = 4.
    const std::uint64_t frames =
        std::min<std::uint64_t>(declared, controls) + (controlBeforeImage ? 0 : 1);
    return static_cast<int>(std::clamp<std::uint64_t>(frames, 1, std::numeric_limits<int>::max()));
}

} // namespace

int PngFrameCount(std::span<const std::uint8_t> file) {
    SpanBytes bytes(file);
    return CountFrames(bytes);
}

int PngFrameCount(const ReadOnlyFile& file) {
    FileBlocks bytes(file);
    return CountFrames(bytes);
}

} // namespace rindel
