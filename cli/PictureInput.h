#pragma once

#include "cli/Streams.h"
#include "core/Bitmap.h"
#include "files/ReadOnlyFile.h"
#include "formats/BmpLayout.h"
#include "formats/Formats.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace rindel::cli {

// A stream is read into memory, so it holds at most a picture at the size limit and
// every header it may need.
inline constexpr std::uint64_t kMaxStreamBytes = kMaxPixelImageBytes + kBmpHeadBytes;

// A file up to this size is read whole when it is opened, in one read.
inline constexpr std::uint64_t kWholeReadBytes = std::uint64_t{64} << 10;

// A picture to read, opened once: a regular file read where it lies, or a stream read
// into memory as far as its pixels can reach. Opening reads the first bytes and
// nothing more: the format is told by them (BMP for any without another format's
// signature, as the BMP reader's messages have always been given), and a BMP's headers
// are read. An input with no byte fails with the empty-picture message.
class PictureInput {
public:
    explicit PictureInput(const std::string& path);

    PictureFormat Format() const { return m_format; }
    // A BMP's headers; only when Format() is BMP.
    const BmpLayout& Layout() const { return m_layout; }
    // The file, for a byte copy of it; none for a stream.
    const ReadOnlyFile* File() const { return m_file ? &*m_file : nullptr; }
    // The first bytes read, the headers among them (of a small file, all of it); until
    // a picture of another format than BMP is decoded.
    std::span<const std::uint8_t> Head() const { return m_bytes; }

    // The memory Decode takes together with the writing of the result in output. A
    // BMP's comes from its headers, as does a PNG's or GIF's picture size; for the
    // other formats and for a stream of unknown length it is the most they may take
    // (SizeKnown false), and Decode keeps to what it is given instead.
    std::uint64_t DecodeBytes(PictureFormat output) const;
    bool SizeKnown() const;

    // The picture, never empty, decoded within heldBytes (the DecodeBytes taken, or
    // less where the size is not known: a larger picture is refused as too large). A
    // stream that goes on past its limit fails with the stream-too-large message.
    DecodedPicture Decode(std::uint64_t heldBytes, PictureFormat output);
    // The same with no budget of ours: the formats' own caps.
    DecodedPicture Decode() { return Decode(UINT64_MAX, PictureFormat::Bmp); }

    // The rows of a BMP cut short that its data does not hold, black in the picture:
    // of a file's rows of no run-length codes known once it is opened, else once it
    // is decoded.
    std::int32_t MissingRows() const { return m_missingRows; }

private:
    void OpenFile(const std::string& path);
    std::uint64_t StreamExtent() const;
    std::uint64_t InputBytes() const;

    std::optional<ReadOnlyFile> m_file;
    std::unique_ptr<InStream> m_stream;
    // Of a stream: what has been read of it; of a file: its first bytes.
    std::vector<std::uint8_t> m_bytes;
    bool m_whole = false; // a file's bytes are all of it, decoded from memory
    bool m_streamEnded = false;
    PictureFormat m_format = PictureFormat::Bmp;
    BmpLayout m_layout;
    std::optional<std::uint64_t> m_claimedRowBytes; // the 24-bit rows a header claims
    std::int32_t m_missingRows = 0;
};

} // namespace rindel::cli
