#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace rindel::cli {

// "-": standard input for an input, standard output for an output.
inline constexpr const char* kStandardStream = "-";

// A stream is "-" or a pipe (a named FIFO, /dev/stdin from a pipe, /dev/fd/63 from a
// process substitution): read once, front to back, with no length to know beforehand.
bool IsStreamPath(const std::string& path);

// A stream opened for reading; "-" is standard input and stays open.
class InStream {
public:
    // Opening a FIFO does not wait for a writer: one that has none reads as empty.
    // Anything that turns out not to be a pipe is refused with the file-open message.
    explicit InStream(const std::string& path);
    // Takes over fd, a pipe OpenForReading opened.
    explicit InStream(int fd) : m_fd(fd), m_owned(true) {}
    ~InStream();
    InStream(const InStream&) = delete;
    InStream& operator=(const InStream&) = delete;

    // Appends to bytes until it holds limit bytes or the stream ends; true at the end.
    // Fails with the stream-read message.
    bool ReadUpTo(std::vector<std::uint8_t>& bytes, std::size_t limit);

private:
    int m_fd = -1;
    bool m_owned = false;
};

// Writes every part to standard output; fails with the stream-write message.
void WriteStandardOutput(std::span<const std::span<const std::byte>> parts);

} // namespace rindel::cli
