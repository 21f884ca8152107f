/*
 * Keeps appended bytes in memory until they would pass a limit, then moves them all to a temporary
 * file without a name and sends everything later there too. The descriptor is the switch between
 * the two: while it is negative the bytes are in memory, and once it is set they are read and
 * written by offset in the file. Offsets count from the first byte appended, so a reader need not
 * know where the bytes lie.
 */
#include "cli/SpilledBytes.h"

#include "core/Error.h"
#include "core/Messages.h"
#include "files/TemporaryFiles.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace rindel::cli {

namespace {

// An unnamed file in folder, or one named only for the moment it takes to unlink it
// where the file system has no unnamed files; -1 and errno when neither can be made.
int OpenUnnamed(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    // These three errors can mean that O_TMPFILE itself is not supported, so a named file may
    // still work; another, such as a folder without write permission, is returned at once.
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL))
        return fd;
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = (folder.ends_with('/') ? folder : folder + "/") + ".rindel-" +
                                 std::to_string(::getpid()) + "-" + std::to_string(random());
        const RemovedOnSignal removed(name);
        const int named =
            ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (named >= 0) {
            ::unlink(name.c_str());
            return named;
        }
        if (errno != EEXIST)
            return -1;
    }
    return -1;
}

} // namespace

SpilledBytes::SpilledBytes(std::string folder, std::string shownPath, std::uint64_t held)
    : m_folder(std::move(folder)), m_shown(std::move(shownPath)), m_held(held) {}

SpilledBytes::~SpilledBytes() {
    if (m_fd >= 0)
        ::close(m_fd);
}

void SpilledBytes::Open() {
    const char* tmp = std::getenv("TMPDIR");
    int firstError = 0;
    // The next folder is tried when one fails, but the error told is the first folder's. A
    // relative TMPDIR is passed over for /tmp.
    for (const std::string& folder :
         {m_folder, std::string(tmp && tmp[0] == '/' ? tmp : "/tmp"), std::string("/tmp")}) {
        m_fd = OpenUnnamed(folder.empty() ? "." : folder);
        if (m_fd >= 0)
            return;
        if (firstError == 0)
            firstError = errno;
    }
    throw Error(Msg::StreamWriteTo(m_shown, Msg::SystemText(firstError)));
}

void SpilledBytes::Append(std::span<const std::uint8_t> bytes) {
    // With 10 held and 6 in memory, 4 more stay and 5 more spill; after that even one byte goes to
    // the file.
    if (m_fd < 0 && m_memory.size() + bytes.size() <= m_held) {
        m_memory.insert(m_memory.end(), bytes.begin(), bytes.end());
        m_size += bytes.size();
        return;
    }
    const bool first = m_fd < 0;
    if (first)
        Open();
    const auto write = [&](std::span<const std::uint8_t> data, std::uint64_t at) {
        while (!data.empty()) {
            const ssize_t written = ::pwrite(m_fd, data.data(), data.size(), off_t(at));
            if (written < 0 && errno == EINTR)
                continue;
            // A write that takes nothing tells no reason: a full disk.
            if (written <= 0)
                throw Error(
                    Msg::StreamWriteTo(m_shown, Msg::SystemText(written < 0 ? errno : ENOSPC)));
            data = data.subspan(static_cast<std::size_t>(written));
            at += static_cast<std::uint64_t>(written);
        }
    };
    // The file must start with what memory held, since m_size, where the new bytes go, still
    // equals that length. The swap gives the memory back, which clear() would not.
    if (first) {
        write(m_memory, 0);
        std::vector<std::uint8_t>().swap(m_memory);
    }
    write(bytes, m_size);
    m_size += bytes.size();
}

void SpilledBytes::ReadAt(std::uint64_t offset, std::span<std::uint8_t> bytes) const {
    if (m_fd < 0) {
        // Compared by subtraction so that a huge offset cannot wrap: of 10 bytes, 3 from offset 8
        // are refused, as 3 > 2.
        if (offset > m_memory.size() || bytes.size() > m_memory.size() - offset)
            throw Error(Msg::StreamWriteTo(m_shown, Msg::SystemText(EIO)));
        std::copy_n(m_memory.begin() + static_cast<std::ptrdiff_t>(offset), bytes.size(),
                    bytes.begin());
        return;
    }
    while (!bytes.empty()) {
        const ssize_t got = ::pread(m_fd, bytes.data(), bytes.size(), off_t(offset));
        if (got < 0 && errno == EINTR)
            continue;
        // Zero means the file ends before the range asked for, which sets no errno, so EIO stands
        // in.
        if (got <= 0)
            throw Error(Msg::StreamWriteTo(m_shown, Msg::SystemText(got < 0 ? errno : EIO)));
        bytes = bytes.subspan(static_cast<std::size_t>(got));
        offset += static_cast<std::uint64_t>(got);
    }
}

} // namespace rindel::cli
