#include "cli/PictureInput.h"

#include "core/BmpReader.h"
#include "core/Error.h"
#include "core/Messages.h"

#include <algorithm>
#include <limits>

namespace rindel::cli {

// The window shows a zero-length file as an empty picture; a script asked for a
// picture and gets none, so here it is that file's failure.
PictureInput::PictureInput(const std::string& path) {
    if (!IsStreamPath(path)) {
        m_file.emplace(path);
        if (m_file->Size() == 0)
            throw Error(Msg::EmptyPicture());
        m_layout = ReadBmpLayout(*m_file);
        return;
    }
    m_stream = std::make_unique<InStream>(path);
    m_streamEnded = m_stream->ReadUpTo(m_bytes, kBmpHeadBytes);
    if (m_bytes.empty())
        throw Error(Msg::EmptyPicture());
    // Until the stream ends its length is unknown; the headers are then read as those
    // of a file that goes on for ever.
    const std::uint64_t length =
        m_streamEnded ? m_bytes.size() : std::numeric_limits<std::uint64_t>::max();
    m_layout = ParseBmpLayout(m_bytes, length, kMaxPixelImageBytes);
}

std::uint64_t PictureInput::StreamExtent() const {
    if (m_streamEnded)
        return m_bytes.size();
    // One byte past the limit tells a stream that goes on from one that ends there.
    return std::max<std::uint64_t>(m_bytes.size(),
                                   std::min(BmpPixelExtent(m_layout), kMaxStreamBytes + 1));
}

std::uint64_t PictureInput::DecodeBytes() const {
    if (m_file)
        return LoadBmpFileBytes(m_layout);
    return StreamExtent() + BmpImageBytes(m_layout);
}

Bitmap PictureInput::Decode() {
    if (m_file)
        return LoadBmpFile(*m_file);
    if (!m_streamEnded) {
        const auto extent = static_cast<std::size_t>(StreamExtent());
        m_bytes.reserve(extent);
        m_stream->ReadUpTo(m_bytes, extent);
        if (m_bytes.size() > kMaxStreamBytes)
            throw Error(Msg::StreamTooLarge(static_cast<int>(kMaxStreamBytes >> 20)));
    }
    Bitmap picture = DecodeBmp(m_bytes);
    m_bytes = {};
    return picture;
}

} // namespace rindel::cli
