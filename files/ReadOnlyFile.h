#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace rindel {

// Which file, and which state of it: two paths name the same file when device and
// inode agree, and a file is unchanged while size and modification time agree too.
// Mode, its permission bits as seen, is no part of either: what is made from the file
// keeps to it.
struct FileIdentity {
    std::uint64_t Device = 0;
    std::uint64_t Inode = 0;
    std::uint64_t Size = 0;
    std::int64_t ModifiedNs = 0;
    std::uint32_t Mode = 0;

    bool SameFile(const FileIdentity& other) const {
        return Device == other.Device && Inode == other.Inode;
    }
    friend bool operator==(const FileIdentity& a, const FileIdentity& b) {
        return a.SameFile(b) && a.Size == b.Size && a.ModifiedNs == b.ModifiedNs;
    }
};

FileIdentity IdentityOf(const struct stat& info);
// The file at path now, its links followed; none when there is none to look at.
std::optional<FileIdentity> IdentityAt(const std::string& path);

// What OpenForReading keeps: a regular file, a pipe for a reader of streams, or
// either, told apart by the info it gives.
enum class ReadableKind { Regular, Pipe, RegularOrPipe };

// Opens path for reading without waiting for a FIFO's writer and returns the descriptor,
// blocking again, when the file is of the kind asked for; info is its fstat. Anything
// else (a folder, a device, a socket) fails with the file-open message, as a missing
// file does.
int OpenForReading(const std::string& path, ReadableKind kind, struct stat& info);

// A file opened for reading, the one way the core reads files. Only a regular file
// opens: a folder, FIFO, socket or device is refused with the file-open message,
// as a missing file is, so that no read can wait for a writer or never end.
class ReadOnlyFile {
public:
    explicit ReadOnlyFile(const std::string& path);
    // Takes over fd, which OpenForReading opened on a regular file and whose fstat is
    // info.
    ReadOnlyFile(int fd, const struct stat& info);
    ~ReadOnlyFile();
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    // The size when the file was opened.
    std::uint64_t Size() const { return m_identity.Size; }
    // The file as it was when opened.
    const FileIdentity& Identity() const { return m_identity; }
    int Fd() const { return m_fd; }

    // Fills target from offset on; returns how much the file held (less at its
    // end). Fails with the stream-read message.
    std::size_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> target) const;
    // Every byte to the end of the file.
    std::vector<std::uint8_t> ReadAll() const;

private:
    int m_fd = -1;
    FileIdentity m_identity;
};

} // namespace rindel
