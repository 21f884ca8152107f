#include "files/ReadOnlyFile.h"

#include "core/Error.h"
#include "core/Messages.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rindel {

int OpenForReading(const std::string& path, ReadableKind kind, struct stat& info) {
    // Non-blocking, so that opening a FIFO does not wait for a writer; the flag is
    // cleared once the file is known to be of the kind asked for.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        throw Error(Msg::FileOpen(path, Msg::SystemText(errno)));
    int error = 0;
    if (::fstat(fd, &info) != 0)
        error = errno;
    else if (S_ISDIR(info.st_mode))
        error = EISDIR;
    else if (!((kind != ReadableKind::Pipe && S_ISREG(info.st_mode)) ||
               (kind != ReadableKind::Regular && S_ISFIFO(info.st_mode))))
        error = EINVAL;
    else if (::fcntl(fd, F_SETFL, 0) != 0) // O_NONBLOCK was the only status flag it had
        error = errno;
    if (error != 0) {
        ::close(fd);
        throw Error(Msg::FileOpen(path, Msg::SystemText(error)));
    }
    return fd;
}

FileIdentity IdentityOf(const struct stat& info) {
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
            static_cast<std::uint64_t>(info.st_size),
            std::int64_t{info.st_mtim.tv_sec} * 1'000'000'000 + info.st_mtim.tv_nsec,
            static_cast<std::uint32_t>(info.st_mode & 07777)};
}

std::optional<FileIdentity> IdentityAt(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return std::nullopt;
    return IdentityOf(info);
}

ReadOnlyFile::ReadOnlyFile(const std::string& path) {
    struct stat info {};
    m_fd = OpenForReading(path, ReadableKind::Regular, info);
    m_identity = IdentityOf(info);
}

ReadOnlyFile::ReadOnlyFile(int fd, const struct stat& info)
    : m_fd(fd), m_identity(IdentityOf(info)) {}

ReadOnlyFile::~ReadOnlyFile() {
    ::close(m_fd);
}

std::size_t ReadOnlyFile::ReadAt(std::uint64_t offset, std::span<std::uint8_t> target) const {
    std::size_t done = 0;
    while (done < target.size()) {
        const ssize_t got = ::pread(m_fd, target.data() + done, target.size() - done,
                                    static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw Error(Msg::StreamRead());
        if (got == 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

std::vector<std::uint8_t> ReadOnlyFile::ReadAll() const {
    // To the end, not to Size(): files under /proc tell a size of 0 and still hold bytes.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(Size()) + 1);
    std::size_t done = 0;
    for (;;) {
        done += ReadAt(done, std::span(bytes).subspan(done));
        if (done < bytes.size())
            break;
        bytes.resize(bytes.size() * 2);
    }
    bytes.resize(done);
    return bytes;
}

} // namespace rindel
