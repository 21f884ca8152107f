/*
 * Moves bytes between memory and streams whose length is not known beforehand. An InStream takes
 * its descriptor at construction, ReadUpTo drains it in chunks, and the destructor closes it
 * unless it is standard input. Reading and writing share one retry rule: an interrupted call is
 * repeated, and a descriptor that is not ready is waited on through WaitFor.
 */
#include "cli/Streams.h"

#include "core/Error.h"
#include "core/Messages.h"
#include "files/ReadOnlyFile.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rindel::cli {

namespace {

// A descriptor someone else left non-blocking still reads in full: wait for bytes.
bool WaitFor(int fd, short events) {
    pollfd entry{fd, events, 0};
    // An interrupted wait counts as success, since the caller repeats its read or write anyway.
    return ::poll(&entry, 1, -1) >= 0 || errno == EINTR;
}

} // namespace

bool IsStreamPath(const std::string& path) {
    struct stat info {};
    return path == kStandardStream || (::stat(path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode));
}

InStream::InStream(const std::string& path) {
    if (path == kStandardStream) {
        m_fd = STDIN_FILENO;
        return;
    }
    struct stat info {};
    m_fd = OpenForReading(path, ReadableKind::Pipe, info);
    m_owned = true;
}

InStream::~InStream() {
    if (m_owned)
        ::close(m_fd);
}

bool InStream::ReadUpTo(std::vector<std::uint8_t>& bytes, std::size_t limit) {
    constexpr std::size_t kChunk = std::size_t{1} << 20;
    while (bytes.size() < limit) {
        const std::size_t done = bytes.size();
        // A chunk at a time, so that only what arrives is ever touched.
        bytes.resize(std::min(limit, done + kChunk));
        const ssize_t got = ::read(m_fd, bytes.data() + done, bytes.size() - done);
        if (got < 0) {
            // Drops the unfilled tail, so that bytes holds only what arrived, whether the read is
            // repeated or fails.
            bytes.resize(done);
            if (errno == EINTR ||
                ((errno == EAGAIN || errno == EWOULDBLOCK) && WaitFor(m_fd, POLLIN)))
                continue;
            throw Error(Msg::StreamRead());
        }
        bytes.resize(done + static_cast<std::size_t>(got));
        if (got == 0)
            return true;
    }
    // The limit came before any end was seen: a stream of exactly limit bytes gives false too.
    return false;
}

void WriteStandardOutput(std::span<const std::span<const std::byte>> parts) {
    for (std::span<const std::byte> part : parts) {
        while (!part.empty()) {
            const ssize_t written = ::write(STDOUT_FILENO, part.data(), part.size());
            if (written < 0 && (errno == EINTR || ((errno == EAGAIN || errno == EWOULDBLOCK) &&
                                                   WaitFor(STDOUT_FILENO, POLLOUT))))
                continue;
            if (written <= 0)
                throw Error(Msg::StreamWrite());
            // A write may take less than asked: 4 of 10 bytes leaves 6 for the next round.
            part = part.subspan(static_cast<std::size_t>(written));
        }
    }
}

} // namespace rindel::cli
