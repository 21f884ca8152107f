#include "core/SafeFile.h"

#include "core/Error.h"
#include "core/Messages.h"
#include "core/ReadOnlyFile.h"
#include "core/TemporaryFiles.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace rindel {

namespace {

std::atomic<bool> g_unnamedFiles{true};

std::string_view Folder(std::string_view path) {
    const auto slash = path.rfind('/');
    if (slash == std::string_view::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string_view NameOf(std::string_view path) {
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string Join(std::string_view folder, std::string_view name) {
    std::string out(folder);
    if (out.empty() || out.back() != '/')
        out += '/';
    out += name;
    return out;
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
        if (target.empty() || target.front() != '/')
            target = Join(Folder(current), target);
        current = std::move(target);
    }
    return current;
}

// Short whatever the target's name, so that a name near NAME_MAX can still be
// replaced, and easy to tell as ours; a prefix names the target where the file is
// not beside it.
std::string TemporaryName(std::string_view folder, std::string_view prefix = {}) {
    static std::atomic<unsigned> counter{0};
    return Join(folder, std::string(prefix) + ".rindel-" + std::to_string(::getpid()) + "-" +
                            std::to_string(counter++) + ".tmp");
}

class Descriptor {
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    ~Descriptor() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    Descriptor& operator=(Descriptor&& other) noexcept {
        std::swap(m_fd, other.m_fd);
        return *this;
    }

    int Get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }
    // Close reports what the file system could not write before (NFS does so).
    bool Close() { return ::close(std::exchange(m_fd, -1)) == 0; }

private:
    int m_fd;
};

void SyncFolder(std::string_view folder) {
    const Descriptor fd(::open(std::string(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd)
        ::fsync(fd.Get());
}

enum class Failure { None, Read, Write };

struct Written {
    Failure failure = Failure::None;
    std::uint64_t bytes = 0;
};

// Writes the new content into a file, from its start.
using Content = std::function<Written(int fd)>;

void ThrowOnFailure(const Written& written) {
    if (written.failure == Failure::Read)
        throw Error(Msg::StreamRead());
    if (written.failure == Failure::Write)
        throw Error(Msg::StreamWrite());
}

bool WriteAllAt(int fd, const std::byte* data, std::size_t size, std::uint64_t offset) {
    while (size > 0) {
        const ssize_t written = ::pwrite(fd, data, size, static_cast<off_t>(offset));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= static_cast<std::size_t>(written);
        offset += static_cast<std::uint64_t>(written);
    }
    return true;
}

Written WriteParts(int fd, std::span<const std::span<const std::byte>> parts) {
    Written done;
    for (const auto& part : parts) {
        if (!WriteAllAt(fd, part.data(), part.size(), done.bytes))
            return {Failure::Write, done.bytes};
        done.bytes += part.size();
    }
    return done;
}

// Every byte of from, to its end, into to from its start: in the kernel while it
// copies, then through a bounded buffer, which finds the true end of files that
// tell no size (under /proc) and tells a failed read from a failed write.
Written CopyBytes(int from, int to) {
    Written done;
    for (;;) {
        auto in = static_cast<loff_t>(done.bytes);
        auto out = in;
        const ssize_t copied = ::copy_file_range(from, &in, to, &out, std::size_t{1} << 30, 0);
        if (copied <= 0)
            break;
        done.bytes += static_cast<std::uint64_t>(copied);
    }
    std::vector<std::byte> buffer(std::size_t{1} << 20);
    for (;;) {
        const ssize_t got =
            ::pread(from, buffer.data(), buffer.size(), static_cast<off_t>(done.bytes));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return {Failure::Read, done.bytes};
        if (got == 0)
            return done;
        if (!WriteAllAt(to, buffer.data(), static_cast<std::size_t>(got), done.bytes))
            return {Failure::Write, done.bytes};
        done.bytes += static_cast<std::uint64_t>(got);
    }
}

// A file being made in a folder: unnamed where the file system allows, so that
// nothing of it outlives the program however it ends; under a temporary name
// otherwise, removed on a signal. It is named only once complete, and removed on
// every failure.
class NewFile {
public:
    NewFile(std::string_view folder, mode_t mode) : m_folder(folder) {
        if (g_unnamedFiles) {
            m_fd = Descriptor(::open(m_folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
            m_error = errno;
            if (m_fd || (m_error != EOPNOTSUPP && m_error != EISDIR && m_error != EINVAL))
                return;
        }
        for (int attempt = 0; attempt < 100; ++attempt) {
            m_name = TemporaryName(m_folder);
            m_removed.emplace(m_name);
            m_fd =
                Descriptor(::open(m_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
            if (m_fd)
                return;
            m_error = errno;
            m_removed.reset();
            m_name.clear();
            if (m_error != EEXIST)
                return;
        }
    }
    ~NewFile() {
        if (!m_name.empty())
            ::unlink(m_name.c_str());
    }
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;

    bool IsOpen() const { return static_cast<bool>(m_fd); }
    int Fd() const { return m_fd.Get(); }
    int OpenError() const { return m_error; }

    // Puts the complete file in place of target.
    void Place(const std::string& target, const std::string& shownPath) {
        if (m_name.empty())
            Link(shownPath);
        if (!m_fd.Close())
            throw Error(Msg::StreamWrite());
        if (::rename(m_name.c_str(), target.c_str()) != 0)
            throw Error(Msg::FileCreate(shownPath, Msg::SystemText(errno)));
        m_name.clear();
        m_removed.reset();
    }

private:
    void Link(const std::string& shownPath) {
        const std::string self = "/proc/self/fd/" + std::to_string(m_fd.Get());
        int error = EEXIST;
        for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
            std::string name = TemporaryName(m_folder);
            // Listed before it exists, so that no moment is left in which a signal
            // would leave it behind.
            m_removed.emplace(name);
            int linked =
                ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW);
            if (linked != 0 && errno == ENOENT) // no /proc
                linked = ::linkat(m_fd.Get(), "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH);
            if (linked == 0) {
                m_name = std::move(name);
                return;
            }
            error = errno;
            m_removed.reset();
        }
        throw Error(Msg::FileCreate(shownPath, Msg::SystemText(error)));
    }

    std::string m_folder;
    Descriptor m_fd;
    int m_error = 0;
    std::string m_name;
    std::optional<RemovedOnSignal> m_removed;
};

std::vector<std::string> AttributeNames(int fd) {
    std::vector<char> list;
    for (;;) {
        const ssize_t size = ::flistxattr(fd, nullptr, 0);
        if (size <= 0)
            return {};
        list.resize(static_cast<std::size_t>(size));
        const ssize_t got = ::flistxattr(fd, list.data(), list.size());
        if (got >= 0) {
            list.resize(static_cast<std::size_t>(got));
            break;
        }
        if (errno != ERANGE)
            return {};
    }
    std::vector<std::string> names;
    for (auto at = list.begin(); at != list.end();) {
        const auto end = std::find(at, list.end(), '\0');
        names.emplace_back(at, end);
        at = end == list.end() ? end : end + 1;
    }
    return names;
}

std::optional<std::vector<char>> AttributeValue(int fd, const std::string& name) {
    for (;;) {
        const ssize_t size = ::fgetxattr(fd, name.c_str(), nullptr, 0);
        if (size < 0)
            return std::nullopt;
        std::vector<char> value(static_cast<std::size_t>(size));
        const ssize_t got = ::fgetxattr(fd, name.c_str(), value.data(), value.size());
        if (got >= 0) {
            value.resize(static_cast<std::size_t>(got));
            return value;
        }
        if (errno != ERANGE)
            return std::nullopt;
    }
}

// The old file's extended attributes, its ACL among them, as far as this user may
// set them; what the new file took from its folder's default ACL goes.
void CopyAttributes(int from, int to) {
    const std::vector<std::string> names = AttributeNames(from);
    for (const std::string& name : AttributeNames(to))
        if (std::find(names.begin(), names.end(), name) == names.end())
            ::fremovexattr(to, name.c_str());
    for (const std::string& name : names)
        if (const auto value = AttributeValue(from, name))
            ::fsetxattr(to, name.c_str(), value->data(), value->size(), 0);
}

// The complete new content, flushed where it survives a crash, while the target is
// rewritten in place: removed once that is done, kept when it fails part-way.
class CompleteCopy {
public:
    explicit CompleteCopy(const std::string& target) {
        const std::string_view name = NameOf(target);
        const std::string prefix(name.substr(0, std::min<std::size_t>(name.size(), 200)));
        int firstError = 0;
        for (const std::string& folder : Folders(target)) {
            const bool beside = folder == Folder(target);
            for (int attempt = 0; attempt < 100; ++attempt) {
                m_path = TemporaryName(folder, beside ? std::string_view() : prefix);
                m_removed.emplace(m_path);
                m_fd =
                    Descriptor(::open(m_path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
                if (m_fd)
                    return;
                m_error = errno;
                m_removed.reset();
                if (m_error != EEXIST)
                    break;
            }
            if (firstError == 0)
                firstError = m_error;
        }
        m_error = firstError;
        m_path.clear();
    }
    ~CompleteCopy() {
        if (!m_path.empty() && !m_kept)
            ::unlink(m_path.c_str());
    }
    CompleteCopy(const CompleteCopy&) = delete;
    CompleteCopy& operator=(const CompleteCopy&) = delete;

    bool IsOpen() const { return static_cast<bool>(m_fd); }
    int OpenError() const { return m_error; }
    int Fd() const { return m_fd.Get(); }
    const std::string& Path() const { return m_path; }

    void Write(const Content& content) {
        ThrowOnFailure(content(m_fd.Get()));
        if (::fsync(m_fd.Get()) != 0)
            throw Error(Msg::StreamWrite());
        SyncFolder(Folder(m_path));
    }
    // From now on the copy is the only complete content: kept on a signal and on
    // any failure.
    void Keep() {
        m_removed.reset();
        m_kept = true;
    }
    void Done() { m_kept = false; }

private:
    static std::vector<std::string> Folders(const std::string& target) {
        std::vector<std::string> folders{std::string(Folder(target))};
        std::string cache;
        if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && xdg[0] == '/')
            cache = xdg;
        else if (const char* home = std::getenv("HOME"); home && home[0] == '/')
            cache = Join(home, ".cache");
        if (!cache.empty()) {
            ::mkdir(cache.c_str(), 0700);
            cache = Join(cache, "rindel");
            ::mkdir(cache.c_str(), 0700);
            folders.push_back(cache);
        }
        const char* tmp = std::getenv("TMPDIR");
        folders.emplace_back(tmp && tmp[0] == '/' ? tmp : "/tmp");
        return folders;
    }

    std::string m_path;
    Descriptor m_fd;
    int m_error = 0;
    bool m_kept = false;
    std::optional<RemovedOnSignal> m_removed;
};

// Every name of the file sees the new content, and its owner, ACL and attributes
// stay as they are, which a new file cannot always give.
void UpdateInPlace(const std::string& path, const std::string& target, int existing, mode_t mode,
                   const Content& content) {
    CompleteCopy copy(target);
    if (!copy.IsOpen())
        throw Error(Msg::FileCreate(path, Msg::SystemText(copy.OpenError())));
    copy.Write(content);

    const SignalsWait finishFirst;
    copy.Keep();
    const Written written = CopyBytes(copy.Fd(), existing);
    if (written.failure != Failure::None ||
        ::ftruncate(existing, static_cast<off_t>(written.bytes)) != 0 || ::fsync(existing) != 0)
        throw Error(Msg::StreamWriteCopyKept(copy.Path()));
    // The write cleared the set-id bits; only the owner may put them back.
    ::fchmod(existing, mode);
    copy.Done();
}

void RefuseIrregular(const std::string& path, const struct stat& info) {
    if (!S_ISREG(info.st_mode))
        throw Error(
            Msg::FileCreate(path, Msg::SystemText(S_ISDIR(info.st_mode) ? EISDIR : EINVAL)));
}

void Create(const std::string& path, const std::string& target, const Content& content) {
    // The usual 0666 less the umask.
    NewFile file(Folder(target), 0666);
    if (!file.IsOpen())
        throw Error(Msg::FileCreate(path, Msg::SystemText(file.OpenError())));
    ThrowOnFailure(content(file.Fd()));
    file.Place(target, path);
}

void Replace(const std::string& path, const Content& content) {
    const std::string target = FollowLinks(path);
    struct stat old {};
    if (::stat(target.c_str(), &old) != 0)
        return Create(path, target, content);
    RefuseIrregular(path, old);
    // Refused exactly where writing the file itself would be.
    const Descriptor existing(::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!existing || ::fstat(existing.Get(), &old) != 0)
        throw Error(Msg::FileCreate(path, Msg::SystemText(errno)));
    RefuseIrregular(path, old);
    if (old.st_nlink > 1)
        return UpdateInPlace(path, target, existing.Get(), old.st_mode & 07777, content);

    {
        NewFile file(Folder(target), 0600);
        if (!file.IsOpen() && file.OpenError() != EACCES && file.OpenError() != EPERM)
            throw Error(Msg::FileCreate(path, Msg::SystemText(file.OpenError())));
        // Owner and group first, as fchown clears the set-id bits, and the bits and
        // attributes after the content, as a write clears them too (set-id bits,
        // security.capability); a file that would change hands is rewritten in place.
        if (file.IsOpen() && ::fchown(file.Fd(), old.st_uid, old.st_gid) == 0) {
            ThrowOnFailure(content(file.Fd()));
            CopyAttributes(existing.Get(), file.Fd());
            ::fchmod(file.Fd(), old.st_mode & 07777);
            // The old file goes at the rename, so the new one must be on disk before it.
            if (::fsync(file.Fd()) != 0)
                throw Error(Msg::StreamWrite());
            file.Place(target, path);
            SyncFolder(Folder(target));
            return;
        }
    }
    UpdateInPlace(path, target, existing.Get(), old.st_mode & 07777, content);
}

} // namespace

void ReplaceFile(const std::string& path, std::span<const std::span<const std::byte>> parts) {
    Replace(path, [parts](int fd) { return WriteParts(fd, parts); });
}

void ReplaceFileWithCopy(const std::string& path, const ReadOnlyFile& source) {
    Replace(path, [&source](int fd) { return CopyBytes(source.Fd(), fd); });
}

void UseUnnamedNewFiles(bool use) {
    g_unnamedFiles = use;
}

} // namespace rindel
