#include "cli/PictureInput.h"

#include "core/Error.h"
#include "core/Messages.h"
#include "formats/BmpReader.h"

#include <algorithm>
#include <array>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace rindel::cli {

namespace {

// Memory per three bytes of 24-bit rows, for formats other than BMP. Decoding: the
// rows, an alpha plane (a third of them) and the decoder's own buffers (TurboJPEG's
// CMYK rows, another 4/3), 8 in all. Writing: a BMP's 32-bit rows (4), or another
// encoder's copies of the pixels and the file it makes (12, as libwebp's two copies
// and its output).
constexpr std::uint64_t kDecodeWork = 8;
std::uint64_t WriteWork(PictureFormat output) {
    return output == PictureFormat::Bmp ? 4 : 12;
}
std::uint64_t WorkPerThreeRowBytes(PictureFormat output) {
    return kDecodeWork + WriteWork(output);
}

// What writing takes beside a BMP's picture of imageBytes (rows and alpha plane).
std::uint64_t BmpWriteBytes(std::uint64_t imageBytes, bool alpha, PictureFormat output) {
    if (output == PictureFormat::Bmp)
        return alpha ? imageBytes : 0; // 24-bit rows are written where they lie
    return imageBytes * WriteWork(output) / 3;
}

std::uint32_t BigEndian32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// The 24-bit rows of the picture a header claims, where the decoder takes its size
// from a fixed place: a PNG's IHDR, a GIF's logical screen. Only an estimate: the
// decoder is always held to the room taken. A claim above the cap is a marker that
// needs no room: the decoder refuses that picture before it allocates.
constexpr std::uint64_t kOverTheCap = std::numeric_limits<std::uint64_t>::max();

std::optional<std::uint64_t> ClaimedRowBytes(std::span<const std::uint8_t> head,
                                             PictureFormat format) {
    std::uint64_t width = 0, height = 0;
    constexpr std::array<std::uint8_t, 4> kIhdr{'I', 'H', 'D', 'R'};
    if (format == PictureFormat::Png && head.size() >= 24 &&
        std::equal(kIhdr.begin(), kIhdr.end(), head.begin() + 12)) {
        width = BigEndian32(&head[16]);
        height = BigEndian32(&head[20]);
    } else if (format == PictureFormat::Gif && head.size() >= 10) {
        width = head[6] | head[7] << 8;
        height = head[8] | head[9] << 8;
    }
    if (width == 0 || height == 0)
        return std::nullopt; // a GIF's screen of no size is the frame's, read later
    if (width > std::numeric_limits<std::int32_t>::max() ||
        Bitmap::StrideFor(static_cast<std::int32_t>(width)) > kMaxPixelImageBytes / height)
        return kOverTheCap;
    return Bitmap::StrideFor(static_cast<std::int32_t>(width)) * height;
}

} // namespace

// The window shows a zero-length file as an empty picture; a script asked for a
// picture and gets none, so here it is that file's failure.
PictureInput::PictureInput(const std::string& path) {
    if (path == kStandardStream) {
        m_stream = std::make_unique<InStream>(path);
    } else {
        // Opened once and told by what was opened: a pipe is read as a stream.
        struct stat info {};
        const int fd = OpenForReading(path, ReadableKind::RegularOrPipe, info);
        if (S_ISFIFO(info.st_mode)) {
            try {
                m_stream = std::make_unique<InStream>(fd);
            } catch (...) {
                ::close(fd);
                throw;
            }
        } else {
            m_file.emplace(fd, info);
            OpenFile(path);
            return;
        }
    }
    m_streamEnded = m_stream->ReadUpTo(m_bytes, kBmpHeadBytes);
    if (m_bytes.empty())
        throw Error(Msg::EmptyPicture());
    m_format = SniffFormat(m_bytes);
    if (m_format != PictureFormat::Unknown && m_format != PictureFormat::Bmp) {
        m_claimedRowBytes = ClaimedRowBytes(m_bytes, m_format);
        return;
    }
    m_format = PictureFormat::Bmp;
    // Until the stream ends its length is unknown; the headers are then read as those
    // of a file that goes on for ever.
    const std::uint64_t length =
        m_streamEnded ? m_bytes.size() : std::numeric_limits<std::uint64_t>::max();
    m_layout = ParseBmpLayout(m_bytes, length, kMaxPixelImageBytes);
}

void PictureInput::OpenFile(const std::string& path) {
    const std::uint64_t size = m_file->Size();
    if (size == 0)
        throw Error(Msg::EmptyPicture());
    // One read gives the format, the headers and, of a small file, its pixels too.
    m_bytes.resize(static_cast<std::size_t>(size <= kWholeReadBytes ? size : kBmpHeadBytes));
    m_bytes.resize(m_file->ReadAt(0, m_bytes));
    m_whole = m_bytes.size() == size;
    const auto head = std::span(m_bytes).first(std::min<std::size_t>(m_bytes.size(), 32));
    m_format = ContentFormat(head, path); // as the window reads it
    if (m_format == PictureFormat::Bmp) {
        m_layout = ParseBmpLayout(m_bytes, size, kMaxPixelImageBytes);
        if (m_layout.Coding != BmpCoding::Rle4 && m_layout.Coding != BmpCoding::Rle8 &&
            m_layout.Coding != BmpCoding::Rle24)
            m_missingRows = MissingArrayRows(m_layout);
    }
    m_claimedRowBytes = ClaimedRowBytes(head, m_format);
}

std::uint64_t PictureInput::StreamExtent() const {
    if (m_streamEnded)
        return m_bytes.size();
    // One byte past the limit tells a stream that goes on from one that ends there.
    return std::max<std::uint64_t>(m_bytes.size(),
                                   std::min(BmpPixelExtent(m_layout), kMaxStreamBytes + 1));
}

std::uint64_t PictureInput::InputBytes() const {
    if (m_file)
        return m_file->Size();
    return m_streamEnded ? m_bytes.size() : kMaxStreamBytes + 1;
}

bool PictureInput::SizeKnown() const {
    return m_format == PictureFormat::Bmp || (m_claimedRowBytes && (m_file || m_streamEnded));
}

std::uint64_t PictureInput::DecodeBytes(PictureFormat output) const {
    if (m_format == PictureFormat::Bmp) {
        const std::uint64_t write =
            BmpWriteBytes(BmpImageBytes(m_layout), m_layout.Header.AlphaMask != 0, output);
        if (m_whole)
            return m_bytes.size() + BmpImageBytes(m_layout) + write;
        if (m_file)
            return LoadBmpFileBytes(m_layout) + write;
        return StreamExtent() + BmpImageBytes(m_layout) + write;
    }
    if (m_claimedRowBytes == kOverTheCap)
        return InputBytes();
    const std::uint64_t rows = m_claimedRowBytes.value_or(kMaxPixelImageBytes);
    return InputBytes() + (rows * WorkPerThreeRowBytes(output) + 2) / 3;
}

DecodedPicture PictureInput::Decode(std::uint64_t heldBytes, PictureFormat output) {
    if (m_format == PictureFormat::Bmp) {
        if (m_whole)
            return {DecodeBmp(m_bytes, kMaxPixelImageBytes, &m_missingRows), PictureFormat::Bmp};
        if (m_file)
            return {LoadBmpFile(*m_file, kMaxPixelImageBytes, &m_missingRows), PictureFormat::Bmp};
        if (!m_streamEnded) {
            const auto extent = static_cast<std::size_t>(StreamExtent());
            m_bytes.reserve(extent);
            m_stream->ReadUpTo(m_bytes, extent);
            if (m_bytes.size() > kMaxStreamBytes)
                throw Error(Msg::StreamTooLarge(static_cast<int>(kMaxStreamBytes >> 20)));
        }
        DecodedPicture decoded{DecodeBmp(m_bytes, kMaxPixelImageBytes, &m_missingRows),
                               PictureFormat::Bmp};
        m_bytes = {};
        return decoded;
    }

    std::vector<std::uint8_t> bytes;
    if (m_file) {
        if (m_file->Size() > heldBytes)
            throw Error(Msg::OutOfResources());
        m_bytes = {}; // not held twice
        bytes = m_file->ReadAll();
    } else {
        const std::uint64_t limit = std::min(kMaxStreamBytes, heldBytes);
        if (!m_streamEnded)
            m_stream->ReadUpTo(m_bytes, static_cast<std::size_t>(limit) + 1);
        if (m_bytes.size() > kMaxStreamBytes)
            throw Error(Msg::StreamTooLarge(static_cast<int>(kMaxStreamBytes >> 20)));
        if (m_bytes.size() > limit)
            throw Error(Msg::OutOfResources());
        bytes = std::move(m_bytes);
    }
    // The rows that the rest of the room holds; the decoder refuses a larger picture
    // before it allocates, with its size.
    const std::uint64_t room = heldBytes - std::min<std::uint64_t>(heldBytes, bytes.size());
    const std::uint64_t work = WorkPerThreeRowBytes(output);
    const std::uint64_t rows = m_claimedRowBytes == kOverTheCap
                                   ? kMaxPixelImageBytes
                                   : room / work * 3 + room % work * 3 / work;
    DecodedPicture decoded = DecodePicture(
        bytes, static_cast<std::size_t>(std::min<std::uint64_t>(rows, kMaxPixelImageBytes)));
    return decoded;
}

} // namespace rindel::cli
