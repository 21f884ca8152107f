#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace rindel {

// A file opened for reading, the one way the core reads files. Only a regular file
// opens: a folder, FIFO, socket or device is refused with the file-open message,
// as a missing file is, so that no read can wait for a writer or never end.
class ReadOnlyFile {
public:
    explicit ReadOnlyFile(const std::string& path);
    ~ReadOnlyFile();
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    // The size when the file was opened.
    std::uint64_t Size() const { return m_size; }

    // Fills target from offset on; returns how much the file held (less at its
    // end). Fails with the stream-read message.
    std::size_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> target) const;
    // Every byte to the end of the file.
    std::vector<std::uint8_t> ReadAll() const;

private:
    int m_fd = -1;
    std::uint64_t m_size = 0;
};

} // namespace rindel
