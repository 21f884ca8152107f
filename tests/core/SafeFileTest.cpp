/*
 * Exercises ReplaceFile on a real file system. Each test works in its own scratch directory, calls
 * ReplaceFile, then compares the directory listing with the exact names expected, so a leftover
 * helper file fails the test even when the content is right. Failures must arrive as Error, with
 * the old content still in place.
 */
#include "core/SafeFile.h"

#include "core/Error.h"
#include "core/Messages.h"
#include "support/Fixtures.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <string_view>
#include <sys/resource.h>
#include <sys/stat.h>

namespace rindel {
namespace {

namespace fs = std::filesystem;
using test::ReadBytes;
using test::TempDir;

// The result is only a view, so the text must outlive the call it is passed to; literals and named
// strings do.
std::span<const std::byte> Bytes(std::string_view text) {
    return std::as_bytes(std::span(text));
}

std::string Text(const std::string& path) {
    const auto bytes = ReadBytes(path);
    return {bytes.begin(), bytes.end()};
}

TEST(SafeFile, CreatesANewFileWithTheUsualPermissions) {
    TempDir dir;
    // The umask belongs to the whole process. Fixing it at 022 makes 0666 come out as 0644
    // whatever the caller's shell had set, and the old mask is put back for later tests.
    const mode_t old = ::umask(022);
    ReplaceFile(dir.File("new.txt"), Bytes("hello"));
    ::umask(old);
    EXPECT_EQ(Text(dir.File("new.txt")), "hello");
    EXPECT_EQ(fs::status(dir.File("new.txt")).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                  fs::perms::others_read);
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"new.txt"});
}

TEST(SafeFile, ReplacingKeepsThePermissionBits) {
    TempDir dir;
    const std::string path = dir.File("old.txt");
    // The old text is longer than "new", so writing over it without truncating would leave a
    // visible tail.
    test::WriteText(path, "old content, longer than the new one");
    // Mode 0620 is not what a newly created file would get under a usual umask, so it survives
    // only if it is carried over.
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_write);
    ReplaceFile(path, Bytes("new"));
    EXPECT_EQ(Text(path), "new");
    EXPECT_EQ(fs::status(path).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_write);
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"old.txt"});
}

TEST(SafeFile, WritesThroughSymbolicLinks) {
    TempDir dir;
    fs::create_directory(dir.Path() / "real");
    test::WriteText(dir.File("real/target.txt"), "old");
    // A relative target resolves against the link's own directory, not the working directory. The
    // second link is absolute and points at the first, so the whole chain has to be followed.
    fs::create_symlink("real/target.txt", dir.Path() / "link.txt");
    fs::create_symlink(dir.Path() / "link.txt", dir.Path() / "link2.txt");

    ReplaceFile(dir.File("link2.txt"), Bytes("new"));
    // Renaming a new file over the link itself would turn it into a regular file.
    EXPECT_TRUE(fs::is_symlink(dir.Path() / "link.txt"));
    EXPECT_TRUE(fs::is_symlink(dir.Path() / "link2.txt"));
    EXPECT_EQ(Text(dir.File("real/target.txt")), "new");
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"link.txt", "link2.txt", "real"}));
}

TEST(SafeFile, CreateFailuresNameThePathAndTheSystemReason) {
    TempDir dir;
    test::WriteText(dir.File("plain"), "x");
    fs::create_directory(dir.Path() / "folder");
    const struct {
        std::string path;
        int error;
    } cases[] = {
        {dir.File("missing/p.bmp"), ENOENT},
        {dir.File("plain/p.bmp"), ENOTDIR},
        {dir.File("folder"), EISDIR},
    };
    // The three paths fail for different reasons: a missing parent, a parent that is a regular
    // file, and a target that is itself a directory.
    for (const auto& c : cases) {
        try {
            ReplaceFile(c.path, Bytes("x"));
            ADD_FAILURE() << c.path;
        } catch (const Error& e) {
            EXPECT_EQ(e.what(), Msg::FileCreate(c.path, Msg::SystemText(c.error)));
        }
    }
    EXPECT_EQ(Text(dir.File("plain")), "x");
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"folder", "plain"}));
}

// A file size limit makes the write fail part-way, as a full disk would.
TEST(SafeFile, AFailedWriteLeavesTheOldFileAndNoStrayFile) {
    TempDir dir;
    const std::string path = dir.File("old.txt");
    test::WriteText(path, "the user's picture");
    const std::string big(4096, 'x');

    // Stays empty if nothing is thrown, which makes the comparison below fail.
    std::string message;
    try {
        // Scoped to the try block, so the limit is gone before the checks run.
        const test::FileSizeLimit limit(1000);
        ReplaceFile(path, Bytes(big));
    } catch (const Error& e) {
        message = e.what();
    }

    EXPECT_EQ(message, Msg::StreamWrite());
    EXPECT_EQ(Text(path), "the user's picture");
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"old.txt"});
}

TEST(SafeFile, ADeviceIsNotReplaced) {
    TempDir dir;
    fs::create_symlink("/dev/null", dir.Path() / "null");
    // The link leads to a character device, which has to be refused rather than swapped for a
    // regular file.
    EXPECT_THROW(ReplaceFile(dir.File("null"), Bytes("x")), Error);
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"null"});
}

} // namespace
} // namespace rindel
