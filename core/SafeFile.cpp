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
#include <limits>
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

// Every byte of from, to its end, into to from offset at: in the kernel while it
// copies, then through a bounded buffer, which finds the true end of files that
// tell no size (under /proc) and tells a failed read from a failed write.
Written CopyBytes(int from, int to, std::uint64_t at = 0) {
    Written done;
    for (;;) {
        auto in = static_cast<loff_t>(done.bytes);
        auto out = static_cast<loff_t>(at + done.bytes);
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
        if (!WriteAllAt(to, buffer.data(), static_cast<std::size_t>(got), at + done.bytes))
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

    // Names the complete file target, where no file was: straight under that name
    // when it is unnamed, so that the folder changes once.
    void PlaceNew(const std::string& target, const std::string& shownPath) {
        if (m_name.empty()) {
            const int error = LinkAs(target);
            if (error == 0) {
                if (m_fd.Close())
                    return;
                ::unlink(target.c_str());
                throw Error(Msg::StreamWrite());
            }
            // A file made there meanwhile is replaced, as any other would be.
            if (error != EEXIST)
                throw Error(Msg::FileCreate(shownPath, Msg::SystemText(error)));
        }
        Place(target, shownPath);
    }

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
    // Gives the unnamed file a name: 0, or why it could not.
    int LinkAs(const std::string& name) const {
        const std::string self = "/proc/self/fd/" + std::to_string(m_fd.Get());
        int linked = ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW);
        if (linked != 0 && errno == ENOENT && ::access("/proc/self/fd", F_OK) != 0) // no /proc
            linked = ::linkat(m_fd.Get(), "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH);
        return linked == 0 ? 0 : errno;
    }

    void Link(const std::string& shownPath) {
        int error = EEXIST;
        for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
            std::string name = TemporaryName(m_folder);
            // Listed before it exists, so that no moment is left in which a signal
            // would leave it behind.
            m_removed.emplace(name);
            error = LinkAs(name);
            if (error == 0) {
                m_name = std::move(name);
                return;
            }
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

    void Flush() const {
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

void RefuseIrregular(const std::string& path, const struct stat& info) {
    if (!S_ISREG(info.st_mode))
        throw Error(
            Msg::FileCreate(path, Msg::SystemText(S_ISDIR(info.st_mode) ? EISDIR : EINVAL)));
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
    std::string path;
    std::string target;
    Way way = Way::Create;
    std::optional<NewFile> file;
    std::optional<CompleteCopy> copy;
    Descriptor existing;
    mode_t mode = 0;
    std::uint64_t end = 0;
    std::atomic<bool> failed{false};
    bool prepared = false;
    bool folderUnsynced = false; // a rename whose folder FlushFolder is to flush
    bool flushNew = false;       // a new file flushed as a replacement is

    int Fd() const { return copy ? copy->Fd() : file->Fd(); }
};

FileReplacement::FileReplacement(const std::string& path, NewFileFlush flushNew)
    : m_state(std::make_unique<State>()) {
    State& s = *m_state;
    s.path = path;
    s.flushNew = flushNew == NewFileFlush::Yes;
    struct stat old {};
    // One look at the entry tells most paths apart: no entry at all (where readlink
    // and stat both fail), or a file that is no link.
    const bool entry = ::lstat(path.c_str(), &old) == 0;
    s.target = entry && S_ISLNK(old.st_mode) ? FollowLinks(path) : path;
    if (!entry || (S_ISLNK(old.st_mode) && ::stat(s.target.c_str(), &old) != 0)) {
        // The usual 0666 less the umask.
        s.file.emplace(Folder(s.target), 0666);
        if (!s.file->IsOpen())
            throw Error(Msg::FileCreate(path, Msg::SystemText(s.file->OpenError())));
        return;
    }
    RefuseIrregular(path, old);
    // Refused exactly where writing the file itself would be.
    s.existing = Descriptor(::open(s.target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!s.existing || ::fstat(s.existing.Get(), &old) != 0)
        throw Error(Msg::FileCreate(path, Msg::SystemText(errno)));
    RefuseIrregular(path, old);
    s.mode = old.st_mode & 07777;
    if (old.st_nlink <= 1) {
        s.file.emplace(Folder(s.target), 0600);
        if (!s.file->IsOpen() && s.file->OpenError() != EACCES && s.file->OpenError() != EPERM)
            throw Error(Msg::FileCreate(path, Msg::SystemText(s.file->OpenError())));
        // Owner and group first, as fchown clears the set-id bits; a file that would
        // change hands is rewritten in place.
        if (s.file->IsOpen() && ::fchown(s.file->Fd(), old.st_uid, old.st_gid) == 0) {
            s.way = Way::Rename;
            return;
        }
        s.file.reset();
    }
    s.copy.emplace(s.target);
    if (!s.copy->IsOpen())
        throw Error(Msg::FileCreate(path, Msg::SystemText(s.copy->OpenError())));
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
    if (!WriteAllAt(m_state->Fd(), bytes.data(), bytes.size(), offset)) {
        m_state->failed = true;
        throw Error(Msg::StreamWrite());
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
    if (::fallocate(s.Fd(), 0, 0, static_cast<off_t>(size)) != 0) {
        ::ftruncate(s.Fd(), info.st_size);
        return false;
    }
    return true;
}

void FileReplacement::WriteCopyOf(const ReadOnlyFile& source) {
    const Written written = CopyBytes(source.Fd(), m_state->Fd(), m_state->end);
    m_state->end += written.bytes;
    if (written.failure != Failure::None)
        m_state->failed = true;
    ThrowOnFailure(written);
}

void FileReplacement::Prepare() {
    State& s = *m_state;
    // A content that failed part-way is never put in place.
    if (s.failed)
        throw Error(Msg::StreamWrite());
    if (s.prepared)
        return;
    switch (s.way) {
    case Way::Create:
        if (s.flushNew && ::fsync(s.file->Fd()) != 0)
            throw Error(Msg::StreamWrite());
        break;
    case Way::Rename:
        // The bits and attributes after the content, as a write clears them (set-id
        // bits, security.capability).
        CopyAttributes(s.existing.Get(), s.file->Fd());
        ::fchmod(s.file->Fd(), s.mode);
        // The old file goes at the rename, so the new one must be on disk before it.
        if (::fsync(s.file->Fd()) != 0)
            throw Error(Msg::StreamWrite());
        break;
    case Way::InPlace:
        s.copy->Flush();
        break;
    }
    s.prepared = true;
}

void FileReplacement::Commit(FolderSync sync) {
    Prepare();
    State& s = *m_state;
    // Whatever happens below, this content is not put in place a second time.
    s.failed = true;
    switch (s.way) {
    case Way::Create:
        s.file->PlaceNew(s.target, s.path);
        if (s.flushNew)
            SyncFolder(Folder(s.target));
        break;
    case Way::Rename:
        s.file->Place(s.target, s.path);
        if (sync == FolderSync::Now)
            SyncFolder(Folder(s.target));
        else
            s.folderUnsynced = true;
        break;
    case Way::InPlace: {
        const SignalsWait finishFirst;
        s.copy->Keep();
        const Written written = CopyBytes(s.copy->Fd(), s.existing.Get());
        if (written.failure != Failure::None ||
            ::ftruncate(s.existing.Get(), static_cast<off_t>(written.bytes)) != 0 ||
            ::fsync(s.existing.Get()) != 0)
            throw Error(Msg::StreamWriteCopyKept(s.copy->Path()));
        // The write cleared the set-id bits; only the owner may put them back.
        ::fchmod(s.existing.Get(), s.mode);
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
        SyncFolder(Folder(s.target));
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

void ReplaceFile(const std::string& path, std::span<const std::span<const std::byte>> parts) {
    FileReplacement replacement(path);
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
    FileReplacement replacement(path, FileReplacement::NewFileFlush::Yes);
    replacement.WriteCopyOf(source);
    replacement.Commit();
}

void UseUnnamedNewFiles(bool use) {
    g_unnamedFiles = use;
}

} // namespace rindel
