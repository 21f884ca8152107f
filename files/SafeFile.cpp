#include "files/SafeFile.h"

#include "core/Error.h"
#include "core/Messages.h"
#include "files/ReadOnlyFile.h"
#include "files/TemporaryFiles.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <limits>
#include <linux/magic.h>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace rindel {

namespace {

std::atomic<bool> g_unnamedFiles{true};

std::string Join(std::string_view folder, std::string_view name) {
    std::string out(folder);
    if (out.empty() || out.back() != '/')
        out += '/';
    out += name;
    return out;
}

// Short whatever the target's name, so that a name near NAME_MAX can still be
// replaced, and easy to tell as ours; a prefix names the target where the file is
// not beside it.
std::string TemporaryName(std::string_view prefix = {}) {
    static std::atomic<unsigned> counter{0};
    return std::string(prefix) + ".rindel-" + std::to_string(::getpid()) + "-" +
           std::to_string(counter++) + ".tmp";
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
    Descriptor(Descriptor&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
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

// A folder that may not be read is open only to be looked in (O_PATH), which cannot be
// flushed: that is left to the file system.
void SyncFolder(int folder) {
    ::fsync(folder);
}

[[noreturn]] void FailToCreate(const std::string& shownPath, int error) {
    throw Error(Msg::FileCreate(shownPath, Msg::SystemText(error)));
}

// Whether a symbolic link found in a folder may be followed: the user's own, or one in
// a folder no one else can change. A link that another user put where others may
// write (a shared folder, the other user's own) could lead the write to any file the
// user may write; the kernel's protected_symlinks guards only the sticky folders, and
// only where it is switched on.
bool MayFollow(const struct stat& link, const struct stat& folder) {
    const uid_t user = ::geteuid();
    if (link.st_uid == user)
        return true;
    return (folder.st_uid == user || folder.st_uid == 0) &&
           (folder.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Where a file is written: its folder, open, its name there and that folder as text
// for the messages that name a file beside it.
struct Location {
    Descriptor folder;
    std::string name;
    std::string shownFolder;
    bool exists = false;
    struct stat info {}; // of what is there, when something is
};

// Finds the folder and name that path leads to, a component at a time from
// descriptors, each symbolic link followed only where MayFollow allows; a link at the
// name itself only where linksAtName too. Fails with the file-create message naming
// shownPath.
class PathLookup {
public:
    PathLookup(const std::string& shownPath, bool linksAtName)
        : m_shown(shownPath), m_linksAtName(linksAtName) {}

    Location Find(const std::string& path) {
        auto [folderText, name] = Split(path);
        Location at{Folder(AT_FDCWD, folderText), std::move(name), std::move(folderText)};
        for (;;) {
            const Descriptor entry(
                ::openat(at.folder.Get(), at.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
            struct stat& info = at.info;
            if (!entry) {
                if (errno == ENOENT)
                    break; // to be made
                FailToCreate(m_shown, errno);
            }
            if (::fstat(entry.Get(), &info) != 0)
                FailToCreate(m_shown, errno);
            at.exists = !S_ISLNK(info.st_mode);
            if (at.exists)
                break;
            if (!m_linksAtName)
                throw Error(Msg::FileCreate(m_shown, Msg::LinkAtNameNotWritten()));
            std::string target = LinkText(entry.Get(), info, at.folder.Get());
            auto [targetFolder, targetName] = Split(target);
            at.folder = Folder(at.folder.Get(), targetFolder);
            if (targetFolder.front() == '/')
                at.shownFolder = targetFolder;
            else if (targetFolder != ".")
                at.shownFolder = Join(at.shownFolder, targetFolder);
            at.name = std::move(targetName);
        }
        // Opened to be read where it may, so that its changes can be flushed.
        if (Descriptor readable(::openat(at.folder.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            readable)
            at.folder = std::move(readable);
        return at;
    }

private:
    // The folder part and the last name; a path that ends in a folder has no name to
    // write.
    std::pair<std::string, std::string> Split(std::string_view path) const {
        const auto slash = path.rfind('/');
        std::string name(slash == std::string_view::npos ? path : path.substr(slash + 1));
        if (name.empty() || name == "." || name == "..")
            FailToCreate(m_shown, EISDIR);
        std::string folder = slash == std::string_view::npos ? "."
                             : slash == 0                    ? "/"
                                                             : std::string(path.substr(0, slash));
        return {std::move(folder), std::move(name)};
    }

    // The folder at path, looked up from the folder open as from.
    Descriptor Folder(int from, std::string_view path) {
        Descriptor current(
            ::openat(from, path.starts_with('/') ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!current)
            FailToCreate(m_shown, errno);
        while (!path.empty()) {
            const auto slash = path.find('/');
            const std::string part(path.substr(0, slash));
            path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
            if (part.empty() || part == ".")
                continue;
            Descriptor next(::openat(current.Get(), part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
            struct stat info {};
            if (!next || ::fstat(next.Get(), &info) != 0)
                FailToCreate(m_shown, errno);
            if (S_ISLNK(info.st_mode))
                next = Folder(current.Get(), LinkText(next.Get(), info, current.Get()));
            else if (!S_ISDIR(info.st_mode))
                FailToCreate(m_shown, ENOTDIR);
            current = std::move(next);
        }
        return current;
    }

    // What the link open as link (its stat info), found in folder, points at, once it
    // is known that it may be followed.
    std::string LinkText(int link, const struct stat& info, int folder) {
        struct stat holder {};
        if (::fstat(folder, &holder) != 0)
            FailToCreate(m_shown, errno);
        if (!MayFollow(info, holder))
            throw Error(Msg::FileCreate(m_shown, Msg::OthersLinkNotFollowed()));
        if (++m_links > kMostLinks)
            FailToCreate(m_shown, ELOOP);
        char buffer[PATH_MAX];
        const ssize_t length = ::readlinkat(link, "", buffer, sizeof buffer);
        if (length < 0)
            FailToCreate(m_shown, errno);
        if (length == 0 || static_cast<std::size_t>(length) == sizeof buffer)
            FailToCreate(m_shown, length == 0 ? ENOENT : ENAMETOOLONG);
        return std::string(buffer, static_cast<std::size_t>(length));
    }

    static constexpr int kMostLinks = 40; // as the kernel's own lookup
    const std::string& m_shown;
    bool m_linksAtName;
    int m_links = 0;
};

enum class Failure { None, Read, Write };

struct Written {
    Failure failure = Failure::None;
    std::uint64_t bytes = 0;
    int error = 0; // of a failed write
};

// The stream-write message naming the file that could not be written and why (a full
// disk: ENOSPC).
[[noreturn]] void FailToWrite(const std::string& shownPath, int error) {
    throw Error(Msg::StreamWriteTo(shownPath, Msg::SystemText(error)));
}

void ThrowOnFailure(const Written& written, const std::string& shownPath) {
    if (written.failure == Failure::Read)
        throw Error(Msg::StreamRead());
    if (written.failure == Failure::Write)
        FailToWrite(shownPath, written.error);
}

// 0, or why not every byte was written; a write that takes nothing tells no reason
// and is taken for a full disk.
int WriteAllAt(int fd, const std::byte* data, std::size_t size, std::uint64_t offset) {
    while (size > 0) {
        const ssize_t written = ::pwrite(fd, data, size, static_cast<off_t>(offset));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return written < 0 ? errno : ENOSPC;
        data += written;
        size -= static_cast<std::size_t>(written);
        offset += static_cast<std::uint64_t>(written);
    }
    return 0;
}

// The first size bytes of from into to from offset at: in the kernel while it
// copies, then through a bounded buffer, which tells a failed read from a failed
// write. A file that grows meanwhile is copied as far as size; one that holds fewer
// bytes fails as a read. With writeBack, what is copied starts going to disk at once,
// so that a flush afterwards has little left to wait for.
Written CopyBytes(int from, int to, std::uint64_t size, std::uint64_t at = 0,
                  bool writeBack = false) {
    const std::uint64_t piece = writeBack ? std::uint64_t{16} << 20 : std::uint64_t{1} << 30;
    Written done;
    while (done.bytes < size) {
        auto in = static_cast<loff_t>(done.bytes);
        auto out = static_cast<loff_t>(at + done.bytes);
        const ssize_t copied =
            ::copy_file_range(from, &in, to, &out, std::min(size - done.bytes, piece), 0);
        if (copied <= 0)
            break;
        if (writeBack)
            ::sync_file_range(to, static_cast<off_t>(at + done.bytes), copied,
                              SYNC_FILE_RANGE_WRITE);
        done.bytes += static_cast<std::uint64_t>(copied);
    }
    std::vector<std::byte> buffer(std::min<std::uint64_t>(size - done.bytes, std::size_t{1} << 20));
    while (done.bytes < size) {
        const ssize_t got =
            ::pread(from, buffer.data(), std::min<std::uint64_t>(buffer.size(), size - done.bytes),
                    static_cast<off_t>(done.bytes));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return {Failure::Read, done.bytes};
        if (const int error =
                WriteAllAt(to, buffer.data(), static_cast<std::size_t>(got), at + done.bytes))
            return {Failure::Write, done.bytes, error};
        done.bytes += static_cast<std::uint64_t>(got);
    }
    return done;
}

// Gives the unnamed file open as fd the name name in folder: 0, or why it could not.
int LinkAs(int fd, int folder, const std::string& name) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    int linked = ::linkat(AT_FDCWD, self.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW);
    if (linked != 0 && errno == ENOENT && ::access("/proc/self/fd", F_OK) != 0) // no /proc
        linked = ::linkat(fd, "", folder, name.c_str(), AT_EMPTY_PATH);
    return linked == 0 ? 0 : errno;
}

// A file being made in a folder: unnamed where the file system allows, so that
// nothing of it outlives the program however it ends; under a temporary name
// otherwise, removed on a signal. It is named only once complete, and removed on
// every failure. The folder's descriptor must outlive it.
class NewFile {
public:
    NewFile(int folder, mode_t mode) : m_folder(folder) {
        if (g_unnamedFiles) {
            m_fd = Descriptor(::openat(m_folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
            m_error = errno;
            if (m_fd || (m_error != EOPNOTSUPP && m_error != EISDIR && m_error != EINVAL))
                return;
        }
        for (int attempt = 0; attempt < 100; ++attempt) {
            m_name = TemporaryName();
            m_removed.emplace(m_folder, m_name);
            m_fd = Descriptor(::openat(m_folder, m_name.c_str(),
                                       O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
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
            ::unlinkat(m_folder, m_name.c_str(), 0);
    }
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;

    bool IsOpen() const { return static_cast<bool>(m_fd); }
    int Fd() const { return m_fd.Get(); }
    int OpenError() const { return m_error; }

    // Names the complete file target, where no file was: straight under that name
    // when it is unnamed, so that the folder changes once.
    void PlaceNew(const std::string& target, const std::string& shownPath) {
        if (m_name.empty()) {
            const int error = LinkAs(m_fd.Get(), m_folder, target);
            if (error == 0) {
                if (m_fd.Close())
                    return;
                const int closeError = errno;
                ::unlinkat(m_folder, target.c_str(), 0);
                FailToWrite(shownPath, closeError);
            }
            // A file made there meanwhile is replaced, as any other would be.
            if (error != EEXIST)
                FailToCreate(shownPath, error);
        }
        Place(target, shownPath);
    }

    // Puts the complete file in place of target.
    void Place(const std::string& target, const std::string& shownPath) {
        if (m_name.empty())
            Link(shownPath);
        if (!m_fd.Close())
            FailToWrite(shownPath, errno);
        if (::renameat(m_folder, m_name.c_str(), m_folder, target.c_str()) != 0)
            FailToCreate(shownPath, errno);
        m_name.clear();
        m_removed.reset();
    }

private:
    void Link(const std::string& shownPath) {
        int error = EEXIST;
        for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
            std::string name = TemporaryName();
            // Listed before it exists, so that no moment is left in which a signal
            // would leave it behind.
            m_removed.emplace(m_folder, name);
            error = LinkAs(m_fd.Get(), m_folder, name);
            if (error == 0) {
                m_name = std::move(name);
                return;
            }
            m_removed.reset();
        }
        FailToCreate(shownPath, error);
    }

    int m_folder;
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

// Takes the room of size bytes in the file open as fd, whose first bytes stay as they
// are: at once where the file system offers it, else by writing zeros past its end.
// 0, or why it could not; the file is then as it was.
int ReserveRoom(int fd, std::uint64_t size) {
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return errno;
    if (size == 0 || ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) == 0)
        return 0;
    int error = errno;
    if (error == EOPNOTSUPP || error == ENOSYS) {
        const auto old = static_cast<std::uint64_t>(info.st_size);
        const std::vector<std::byte> zeros(
            std::min<std::uint64_t>(size - std::min(size, old), std::uint64_t{1} << 20));
        error = 0;
        for (std::uint64_t at = old; at < size && error == 0; at += zeros.size())
            error =
                WriteAllAt(fd, zeros.data(), std::min<std::uint64_t>(zeros.size(), size - at), at);
        if (error == 0)
            return 0;
    }
    // Room taken part-way is given back, and the times the truncation moves are put
    // back where this user may.
    ::ftruncate(fd, info.st_size);
    const struct timespec times[] = {info.st_atim, info.st_mtim};
    ::futimens(fd, times);
    return error;
}

// Whether the room a file of size bytes takes beyond what the file open as fd holds
// fits what its memory-backed file system has left: on tmpfs taking room ahead is
// making its pages, zeroed, which the writes would make anyway, so a reservation
// there costs as much again as the writes (0.4 s for 1.2 GB) and only this is asked.
// Empty where the file system is another.
std::optional<bool> FitsInMemory(int fd, std::uint64_t size) {
    struct statfs disk {};
    struct stat info {};
    if (::fstatfs(fd, &disk) != 0 || disk.f_type != TMPFS_MAGIC || ::fstat(fd, &info) != 0)
        return std::nullopt;
    // A tmpfs mounted without a size counts no blocks: only memory limits it.
    if (disk.f_blocks == 0)
        return true;
    const auto held = static_cast<std::uint64_t>(info.st_blocks) * 512;
    const auto left = static_cast<std::uint64_t>(disk.f_bavail) * disk.f_bsize;
    return size <= held || size - held <= left;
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
// rewritten in place: unnamed while it is written where the file system allows, so
// that nothing of it outlives the program however it ends; named only once it is the
// one complete content, as the rewrite starts; removed once that is done, kept when
// it fails part-way.
class CompleteCopy {
public:
    // Beside the target (in folder, shown as shownFolder), else in the user's cache
    // folder, else in the system's temporary folder; named after the target there.
    CompleteCopy(int folder, const std::string& shownFolder, std::string_view targetName) {
        const std::string prefix(
            targetName.substr(0, std::min<std::size_t>(targetName.size(), 200)));
        int firstError = 0;
        for (const std::string& other : Folders()) {
            const bool beside = other.empty();
            if (beside) {
                m_folder = folder;
                m_shownFolder = shownFolder;
            } else {
                m_ownFolder = Descriptor(::open(other.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
                if (!m_ownFolder)
                    continue;
                m_folder = m_ownFolder.Get();
                m_shownFolder = other;
            }
            m_prefix = beside ? std::string() : prefix;
            if (Open())
                return;
            if (firstError == 0)
                firstError = m_error;
        }
        m_error = firstError;
    }
    ~CompleteCopy() {
        if (!m_name.empty() && !m_kept)
            ::unlinkat(m_folder, m_name.c_str(), 0);
    }
    CompleteCopy(const CompleteCopy&) = delete;
    CompleteCopy& operator=(const CompleteCopy&) = delete;

    bool IsOpen() const { return static_cast<bool>(m_fd); }
    int OpenError() const { return m_error; }
    int Fd() const { return m_fd.Get(); }
    // Once kept.
    std::string Path() const { return Join(m_shownFolder, m_name); }

    void Flush(const std::string& shownPath) const {
        if (::fsync(m_fd.Get()) != 0)
            FailToWrite(shownPath, errno);
    }
    // From now on the copy is the only complete content: named, on disk, and kept on
    // a signal and on any failure, with the owner and permission of the file it is
    // for where they can be given, so that whoever may read that file may read it
    // (no set-id bits). Fails with the file-create message naming shownPath.
    void Keep(uid_t owner, gid_t group, mode_t mode, const std::string& shownPath) {
        if (::fchown(m_fd.Get(), owner, group) != 0)
            ::fchown(m_fd.Get(), static_cast<uid_t>(-1), group);
        ::fchmod(m_fd.Get(), mode & 0777);
        for (int attempt = 0; m_name.empty(); ++attempt) {
            std::string name = TemporaryName(m_prefix);
            const int error = LinkAs(m_fd.Get(), m_folder, name);
            if (error == 0)
                m_name = std::move(name);
            else if (error != EEXIST || attempt == 100)
                FailToCreate(shownPath, error);
        }
        SyncFolder(m_folder);
        m_removed.reset();
        m_kept = true;
    }
    // The rewrite is done: the copy goes now, before a signal that waited for it ends
    // the program.
    void Done() {
        if (!m_name.empty())
            ::unlinkat(m_folder, m_name.c_str(), 0);
        m_name.clear();
        m_kept = false;
    }

private:
    // The other folders than the target's (which is ""), in the order they are tried.
    static std::vector<std::string> Folders() {
        std::vector<std::string> folders{std::string()};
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

    // Unnamed where the file system allows, else under a temporary name, removed on a
    // signal until it is kept.
    bool Open() {
        if (g_unnamedFiles) {
            m_fd = Descriptor(::openat(m_folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
            m_error = errno;
            if (m_fd || (m_error != EOPNOTSUPP && m_error != EISDIR && m_error != EINVAL))
                return static_cast<bool>(m_fd);
        }
        for (int attempt = 0; attempt < 100; ++attempt) {
            m_name = TemporaryName(m_prefix);
            m_removed.emplace(m_folder, m_name);
            m_fd = Descriptor(::openat(m_folder, m_name.c_str(),
                                       O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
            if (m_fd)
                return true;
            m_error = errno;
            m_removed.reset();
            m_name.clear();
            if (m_error != EEXIST)
                break;
        }
        return false;
    }

    Descriptor m_ownFolder;
    int m_folder = -1;
    std::string m_shownFolder;
    std::string m_prefix;
    std::string m_name;
    Descriptor m_fd;
    int m_error = 0;
    bool m_kept = false;
    std::optional<RemovedOnSignal> m_removed;
};

void RefuseIrregular(const std::string& path, const struct stat& info) {
    if (!S_ISREG(info.st_mode))
        FailToCreate(path, S_ISDIR(info.st_mode) ? EISDIR : EINVAL);
}

// How the new content takes the target's place.
enum class Way {
    Create,  // no file was there
    Rename,  // a new file, with the old one's owner, bits and attributes, renamed over it
    InPlace, // every name of the file sees the new content, and its owner, ACL and
             // attributes stay as they are, which a new file cannot always give
};

} // namespace

struct FileReplacement::State {
    static constexpr int kReadFailure = -1;

    std::string path;
    FileRole role;
    // Declared before the files made in it, which it outlives.
    Location at;
    Way way = Way::Create;
    std::optional<NewFile> file;
    std::optional<CompleteCopy> copy;
    Descriptor existing;
    Descriptor copied; // the file a backup is a copy of, whose owner and attributes it takes
    mode_t mode = 0;
    uid_t owner = 0;
    gid_t group = 0;
    std::uint64_t end = 0;
    std::atomic<bool> failed{false};
    std::atomic<int> failure{0}; // why the content failed part-way: errno, or kReadFailure
    bool prepared = false;
    bool folderUnsynced = false; // a rename whose folder FlushFolder is to flush

    int Fd() const { return copy ? copy->Fd() : file->Fd(); }
    int Folder() const { return at.folder.Get(); }
    bool IsBackup() const { return role.kind == FileRole::Kind::Backup; }

    // A backup is no more open than its picture: it takes the picture's owner where
    // this user may give it, its ACL and other attributes, and its permission bits
    // (without set-id bits); what is known of a picture no longer there, its bits.
    void TakeThePictures(int fd) const {
        mode_t bits = mode;
        if (struct stat picture{}; copied && ::fstat(copied.Get(), &picture) == 0) {
            if (::fchown(fd, picture.st_uid, picture.st_gid) != 0)
                ::fchown(fd, static_cast<uid_t>(-1), picture.st_gid);
            CopyAttributes(copied.Get(), fd);
            bits = picture.st_mode & 0777;
        }
        ::fchmod(fd, bits);
    }

    // A picture written over must still be the file read, as it was read, under the
    // path given and the name found: another program may have changed it, or put
    // another file in its place, whose content would be lost. A file gone from the
    // path loses nothing when it is written again.
    void RefuseIfReplaced() const {
        if (role.kind != FileRole::Kind::InPlace || !role.read)
            return;
        const std::optional<FileIdentity> atPath = IdentityAt(path);
        if (!atPath)
            return;
        struct stat now {};
        struct stat named {};
        if (!existing || ::fstat(existing.Get(), &now) != 0 || IdentityOf(now) != *role.read ||
            !atPath->SameFile(*role.read) ||
            (::fstatat(Folder(), at.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
             (named.st_dev != now.st_dev || named.st_ino != now.st_ino)))
            throw Error(Msg::ChangedSinceRead(path));
    }
};

FileReplacement::FileReplacement(const std::string& path, const FileRole& role)
    : m_state(std::make_unique<State>()) {
    State& s = *m_state;
    s.path = path;
    s.role = role;
    // A name made up from the picture's is the file itself, never a way to another.
    const bool ownName = role.kind == FileRole::Kind::Backup || role.kind == FileRole::Kind::Result;
    struct stat old {};
    // What is looked at is what is opened: should the name change between the two,
    // it is looked at again.
    for (int attempt = 1;; ++attempt) {
        s.at = PathLookup(path, !ownName).Find(path);
        if (!s.at.exists)
            break;
        RefuseIrregular(path, s.at.info);
        // Refused exactly where writing the file itself would be.
        s.existing =
            Descriptor(::openat(s.Folder(), s.at.name.c_str(),
                                O_WRONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC));
        int error = errno;
        if (s.existing) {
            if (::fstat(s.existing.Get(), &old) != 0)
                FailToCreate(path, errno);
            if (old.st_dev == s.at.info.st_dev && old.st_ino == s.at.info.st_ino)
                break;
            error = EAGAIN;
        }
        if ((error != ENOENT && error != ELOOP && error != EAGAIN) || attempt == 3)
            FailToCreate(path, error);
    }
    s.RefuseIfReplaced();
    // What a backup takes from its picture (TakeThePictures) once written.
    if (s.IsBackup())
        s.mode = role.read ? role.read->Mode & 0777 : 0600;
    if (!s.at.exists) {
        // The usual 0666 less the umask, no more open than the picture it is made
        // from; a backup is its writer's alone until it takes its picture's.
        s.file.emplace(s.Folder(), s.IsBackup() ? 0600 : role.read ? 0666 & role.read->Mode : 0666);
        if (!s.file->IsOpen())
            FailToCreate(path, s.file->OpenError());
        return;
    }
    if (!s.IsBackup())
        s.mode = old.st_mode & 07777;
    s.owner = old.st_uid;
    s.group = old.st_gid;
    // Another name of a backup or result is not written through: the name gets a
    // file of its own.
    const bool severalNames = old.st_nlink > 1;
    if (!severalNames || ownName) {
        s.file.emplace(s.Folder(), 0600);
        if (!s.file->IsOpen() &&
            (severalNames || (s.file->OpenError() != EACCES && s.file->OpenError() != EPERM)))
            FailToCreate(path, s.file->OpenError());
        // Owner and group first, as fchown clears the set-id bits; a file that would
        // change hands is rewritten in place. A backup takes its picture's instead.
        if (s.file->IsOpen() &&
            (s.IsBackup() || severalNames || ::fchown(s.file->Fd(), old.st_uid, old.st_gid) == 0)) {
            s.way = Way::Rename;
            return;
        }
        s.file.reset();
    }
    s.copy.emplace(s.Folder(), s.at.shownFolder, s.at.name);
    if (!s.copy->IsOpen())
        FailToCreate(path, s.copy->OpenError());
    s.way = Way::InPlace;
}

FileReplacement::~FileReplacement() = default;
FileReplacement::FileReplacement(FileReplacement&&) noexcept = default;
FileReplacement& FileReplacement::operator=(FileReplacement&&) noexcept = default;

void FileReplacement::Write(std::span<const std::byte> bytes) {
    WriteAt(m_state->end, bytes);
    m_state->end += bytes.size();
}

void FileReplacement::WriteAt(std::uint64_t offset, std::span<const std::byte> bytes) {
    if (const int error = WriteAllAt(m_state->Fd(), bytes.data(), bytes.size(), offset)) {
        m_state->failed = true;
        m_state->failure = error;
        FailToWrite(m_state->path, error);
    }
    // What Prepare will flush starts going to disk now, while the rest is worked out.
    constexpr std::size_t kEarlyWriteBytes = std::size_t{1} << 20;
    if (m_state->way != Way::Create && bytes.size() >= kEarlyWriteBytes)
        ::sync_file_range(m_state->Fd(), static_cast<off_t>(offset),
                          static_cast<off_t>(bytes.size()), SYNC_FILE_RANGE_WRITE);
}

bool FileReplacement::Reserve(std::uint64_t size) {
    State& s = *m_state;
    struct stat info {};
    if (s.prepared || size > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()) ||
        ::fstat(s.Fd(), &info) != 0 || static_cast<std::uint64_t>(info.st_size) > size)
        return false;
    // The size first, so that a size limit refuses before any room is taken.
    if (::ftruncate(s.Fd(), static_cast<off_t>(size)) != 0)
        return false;
    // Where taking the room does not pay, a write that meets a full disk fails as
    // without a reservation: the content is dropped and the old file stays whole.
    const std::optional<bool> fits = FitsInMemory(s.Fd(), size);
    if (fits ? !*fits : ::fallocate(s.Fd(), 0, 0, static_cast<off_t>(size)) != 0) {
        ::ftruncate(s.Fd(), info.st_size);
        return false;
    }
    return true;
}

void FileReplacement::WriteCopyOf(const ReadOnlyFile& source) {
    if (m_state->IsBackup() && !m_state->copied)
        m_state->copied = Descriptor(::fcntl(source.Fd(), F_DUPFD_CLOEXEC, 0));
    const Written written = CopyBytes(source.Fd(), m_state->Fd(), source.Size(), m_state->end);
    m_state->end += written.bytes;
    if (written.failure != Failure::None) {
        m_state->failure = written.failure == Failure::Read ? State::kReadFailure : written.error;
        m_state->failed = true;
    }
    ThrowOnFailure(written, m_state->path);
}

void FileReplacement::Prepare() {
    State& s = *m_state;
    // A content that failed part-way is never put in place.
    if (s.failed) {
        if (s.failure == State::kReadFailure)
            throw Error(Msg::StreamRead());
        FailToWrite(s.path, s.failure);
    }
    if (s.prepared)
        return;
    switch (s.way) {
    case Way::Create:
        if (s.IsBackup())
            s.TakeThePictures(s.file->Fd());
        // A new backup is flushed as a replacement is: it is the one copy of the old
        // content once its picture has been replaced.
        if (s.IsBackup() && ::fsync(s.file->Fd()) != 0)
            FailToWrite(s.path, errno);
        break;
    case Way::Rename:
        // The bits and attributes after the content, as a write clears them (set-id
        // bits, security.capability).
        if (s.IsBackup()) {
            s.TakeThePictures(s.file->Fd());
        } else {
            CopyAttributes(s.existing.Get(), s.file->Fd());
            ::fchmod(s.file->Fd(), s.mode);
        }
        // The old file goes at the rename, so the new one must be on disk before it.
        if (::fsync(s.file->Fd()) != 0)
            FailToWrite(s.path, errno);
        break;
    case Way::InPlace:
        s.copy->Flush(s.path);
        break;
    }
    s.prepared = true;
}

void FileReplacement::Commit(FolderSync sync) {
    Prepare();
    State& s = *m_state;
    // Whatever happens below, this content is not put in place a second time.
    s.failed = true;
    s.RefuseIfReplaced();
    switch (s.way) {
    case Way::Create:
        s.file->PlaceNew(s.at.name, s.path);
        if (s.IsBackup())
            SyncFolder(s.Folder());
        break;
    case Way::Rename:
        s.file->Place(s.at.name, s.path);
        if (sync == FolderSync::Now)
            SyncFolder(s.Folder());
        else
            s.folderUnsynced = true;
        break;
    case Way::InPlace: {
        const SignalsWait finishFirst;
        // All the room the new content takes before a byte of the old is overwritten:
        // a full disk refuses with the picture whole.
        struct stat content {};
        if (::fstat(s.copy->Fd(), &content) != 0)
            FailToWrite(s.path, errno);
        const auto size = static_cast<std::uint64_t>(content.st_size);
        if (const int error = ReserveRoom(s.existing.Get(), size))
            FailToWrite(s.path, error);
        s.copy->Keep(s.owner, s.group, s.mode, s.path);
        // Going to disk as it is written: the copy has to stay until the picture is
        // flushed, and a program ended meanwhile leaves it behind.
        const Written written = CopyBytes(s.copy->Fd(), s.existing.Get(), size, 0, true);
        int error = written.failure == Failure::Read ? EIO : written.error;
        if (error == 0 && (::ftruncate(s.existing.Get(), static_cast<off_t>(size)) != 0 ||
                           ::fsync(s.existing.Get()) != 0))
            error = errno;
        if (error != 0)
            throw Error(Msg::StreamWriteCopyKept(s.path, Msg::SystemText(error), s.copy->Path()));
        // The write cleared the set-id bits; only the owner may put them back.
        ::fchmod(s.existing.Get(), s.mode);
        // A name removed meanwhile is given back, as a renamed file would be; a file
        // left with no name at all keeps its copy.
        if (struct stat named{};
            ::fstatat(s.Folder(), s.at.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 &&
            errno == ENOENT)
            if (const int unnamed = LinkAs(s.existing.Get(), s.Folder(), s.at.name))
                throw Error(
                    Msg::StreamWriteCopyKept(s.path, Msg::SystemText(unnamed), s.copy->Path()));
        s.copy->Done();
        break;
    }
    }
    s.file.reset();
    s.copy.reset();
}

void FileReplacement::FlushFolder() {
    State& s = *m_state;
    if (std::exchange(s.folderUnsynced, false))
        SyncFolder(s.Folder());
}

void FileReplacement::CloseReplaced() {
    State& s = *m_state;
    // Only a successful Commit has let go of the new content.
    if (!s.file && !s.copy)
        s.existing = Descriptor(-1);
}

const std::string& FileReplacement::Path() const {
    return m_state->path;
}

void FileReplacement::RefuseIfReplaced() const {
    m_state->RefuseIfReplaced();
}

void ReplaceFile(const std::string& path, std::span<const std::span<const std::byte>> parts,
                 const FileRole& role) {
    FileReplacement replacement(path, role);
    std::size_t total = 0;
    for (const std::span<const std::byte> part : parts)
        total += part.size();
    // A small file goes out in one write: a system call costs more than the copy.
    constexpr std::size_t kJoinedBytes = std::size_t{64} << 10;
    if (parts.size() > 1 && total <= kJoinedBytes) {
        std::vector<std::byte> joined;
        joined.reserve(total);
        for (const std::span<const std::byte> part : parts)
            joined.insert(joined.end(), part.begin(), part.end());
        replacement.Write(joined);
    } else {
        for (const std::span<const std::byte> part : parts)
            replacement.Write(part);
    }
    replacement.Commit();
}

void ReplaceFileWithCopy(const std::string& path, const ReadOnlyFile& source) {
    FileReplacement replacement(path, FileRole::BackupOf(source.Identity()));
    replacement.WriteCopyOf(source);
    replacement.Commit();
}

void RefuseIfChanged(const std::string& path, const FileIdentity& read) {
    if (const std::optional<FileIdentity> now = IdentityAt(path); now && *now != read)
        throw Error(Msg::ChangedSinceRead(path));
}

void UseUnnamedNewFiles(bool use) {
    g_unnamedFiles = use;
}

} // namespace rindel
