#pragma once

#include "cli/Streams.h"
#include "core/Bitmap.h"
#include "core/BmpLayout.h"
#include "core/ReadOnlyFile.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace rindel::cli {

// A stream is read into memory, so it holds at most a picture at the size limit and
// every header it may need.
inline constexpr std::uint64_t kMaxStreamBytes = kMaxPixelImageBytes + kBmpHeadBytes;

// A picture to read, opened once: a regular file read where it lies, or a stream read
// into memory as far as its pixels can reach. Opening reads the headers and nothing
// more; an input with no byte fails with the empty-picture message.
class PictureInput {
public:
    explicit PictureInput(const std::string& path);

    const BmpLayout& Layout() const { return m_layout; }
    // The file, for a byte copy of it; none for a stream.
    const ReadOnlyFile* File() const { return m_file ? &*m_file : nullptr; }
    // The memory Decode takes, from the headers alone.
    std::uint64_t DecodeBytes() const;
    // The picture, never empty. A stream that goes on past its limit fails with the
    // stream-too-large message.
    Bitmap Decode();

private:
    std::uint64_t StreamExtent() const;

    std::optional<ReadOnlyFile> m_file;
    std::unique_ptr<InStream> m_stream;
    std::vector<std::uint8_t> m_bytes; // of a stream: what has been read of it
    bool m_streamEnded = false;
    BmpLayout m_layout;
};

} // namespace rindel::cli
