#include "core/SafeFile.h"

#include "core/Error.h"
#include "core/Messages.h"
#include "core/ReadOnlyFile.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace rindel {

namespace {

std::string_view Folder(std::string_view path) {
    const auto slash = path.rfind('/');
    if (slash == std::string_view::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Follows a chain of symbolic links to the file that is finally written, even when
// the last link dangles, so that replacing a link replaces what it points at.
std::string FollowLinks(const std::string& path) {
    std::string current = path;
    for (int depth = 0; depth < 40; ++depth) {
        char buffer[PATH_MAX];
        const ssize_t length = ::readlink(current.c_str(), buffer, sizeof buffer);
        if (length < 0)
            return current;
        std::string target(buffer, static_cast<std::size_t>(length));
        if (target.empty() || target.front() != '/') {
            const std::string_view folder = Folder(current);
            target = (folder == "/" ? std::string("/") : std::string(folder) + "/") + target;
        }
        current = std::move(target);
    }
    return current;
}

class TempFile {
public:
    TempFile(const std::string& target, mode_t mode) {
        static std::atomic<unsigned> counter{0};
        const std::string_view folder = Folder(target);
        const std::string_view name = target.find('/') == std::string::npos
                                          ? std::string_view(target)
                                          : std::string_view(target).substr(target.rfind('/') + 1);
        for (int attempt = 0; attempt < 100; ++attempt) {
            m_path = std::string(folder) + "/." + std::string(name) + ".rindel-" +
                     std::to_string(::getpid()) + "-" + std::to_string(counter++);
            m_fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
            if (m_fd >= 0 || errno != EEXIST)
                return;
        }
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile() {
        if (m_fd >= 0)
            ::close(m_fd);
        if (!m_placed && m_fd != -1)
            ::unlink(m_path.c_str());
    }

    bool IsOpen() const { return m_fd >= 0; }
    int Fd() const { return m_fd; }
    const std::string& Path() const { return m_path; }
    bool Close() {
        const int fd = m_fd;
        m_fd = -2; // closed, but the file is still ours to remove
        return ::close(fd) == 0;
    }
    void Placed() { m_placed = true; }

private:
    std::string m_path;
    int m_fd = -1;
    bool m_placed = false;
};

bool WriteAll(int fd, std::span<const std::byte> bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (written == 0)
            return false;
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return true;
}

} // namespace

void ReplaceFile(const std::string& path, std::span<const std::span<const std::byte>> parts) {
    const std::string target = FollowLinks(path);
    struct stat old {};
    const bool replacing = ::stat(target.c_str(), &old) == 0;
    if (replacing && !S_ISREG(old.st_mode))
        throw Error(Msg::FileCreate(path, Msg::SystemText(S_ISDIR(old.st_mode) ? EISDIR : EINVAL)));

    // A new file gets the usual 0666 less the umask; a replaced one its old bits.
    TempFile temp(target, replacing ? 0600 : 0666);
    if (!temp.IsOpen())
        throw Error(Msg::FileCreate(path, Msg::SystemText(errno)));
    if (replacing) {
        ::fchmod(temp.Fd(), old.st_mode & 07777);
        if (::fchown(temp.Fd(), old.st_uid, old.st_gid) != 0) {
            // Only the owner's group can be kept by an ordinary user; the bits above stay.
        }
    }

    for (const auto& part : parts)
        if (!WriteAll(temp.Fd(), part))
            throw Error(Msg::StreamWrite());
    // The old file goes at the rename, so the new one must be on disk before it.
    if (replacing && ::fsync(temp.Fd()) != 0)
        throw Error(Msg::StreamWrite());
    if (!temp.Close())
        throw Error(Msg::StreamWrite());
    if (::rename(temp.Path().c_str(), target.c_str()) != 0)
        throw Error(Msg::FileCreate(path, Msg::SystemText(errno)));
    temp.Placed();

    if (replacing) {
        const int folder =
            ::open(std::string(Folder(target)).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder >= 0) {
            ::fsync(folder);
            ::close(folder);
        }
    }
}

void ReplaceFileWithCopy(const std::string& path, const ReadOnlyFile& source) {
    const std::vector<std::uint8_t> bytes = source.ReadAll();
    ReplaceFile(path, std::as_bytes(std::span(bytes)));
}

} // namespace rindel
