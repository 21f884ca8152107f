#include "files/SafeFile.h"

#include "core/Error.h"
#include "core/Messages.h"
#include "files/ReadOnlyFile.h"
#include "support/Child.h"
#include "support/Fixtures.h"
#include "support/ScratchUsers.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <linux/magic.h>
#include <optional>
#include <poll.h>
#include <regex>
#include <string_view>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

namespace rindel {
namespace {

namespace fs = std::filesystem;
using test::kAlice;
using test::kAliceGroup;
using test::kAliceUser;
using test::kBob;
using test::kShared;
using test::Own;
using test::ReadBytes;
using test::TempDir;
using test::User;

std::span<const std::byte> Bytes(std::string_view text) {
    return std::as_bytes(std::span(text));
}

std::string Text(const std::string& path) {
    const auto bytes = ReadBytes(path);
    return {bytes.begin(), bytes.end()};
}

std::vector<std::string> NamesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(SafeFile, CreatesANewFileWithTheUsualPermissions) {
    TempDir dir;
    const mode_t old = ::umask(022);
    ReplaceFile(dir.File("new.txt"), Bytes("hello"));
    ::umask(old);
    EXPECT_EQ(Text(dir.File("new.txt")), "hello");
    EXPECT_EQ(fs::status(dir.File("new.txt")).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                  fs::perms::others_read);
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"new.txt"});
}

// A file made new from a picture read (a result, a picture saved under a new name) is
// no more open than the picture, nor than the umask gives.
TEST(SafeFile, ANewFileMadeFromAPictureIsNoMoreOpenThanIt) {
    const struct {
        mode_t picture;
        mode_t umask;
        mode_t made;
    } cases[] = {{0600, 022, 0600}, {0640, 022, 0640}, {0644, 077, 0600}, {0755, 022, 0644}};
    for (const auto& c : cases) {
        for (const FileRole::Kind kind : {FileRole::Kind::Result, FileRole::Kind::Named}) {
            SCOPED_TRACE(std::to_string(c.picture) +
                         (kind == FileRole::Kind::Result ? " result" : " saved"));
            TempDir dir;
            test::WriteText(dir.File("p.bmp"), "picture");
            ::chmod(dir.File("p.bmp").c_str(), c.picture);
            const FileIdentity read = ReadOnlyFile(dir.File("p.bmp")).Identity();
            const mode_t old = ::umask(c.umask);
            ReplaceFile(dir.File("new.bmp"), Bytes("result"), FileRole{kind, read});
            ::umask(old);
            struct stat info {};
            ASSERT_EQ(::stat(dir.File("new.bmp").c_str(), &info), 0);
            EXPECT_EQ(info.st_mode & 07777, c.made);
        }
    }
}

TEST(SafeFile, ReplacingKeepsThePermissionBits) {
    TempDir dir;
    const std::string path = dir.File("old.txt");
    test::WriteText(path, "old content, longer than the new one");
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
    fs::create_symlink("real/target.txt", dir.Path() / "link.txt");
    fs::create_symlink(dir.Path() / "link.txt", dir.Path() / "link2.txt");

    ReplaceFile(dir.File("link2.txt"), Bytes("new"));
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

    std::string message;
    try {
        const test::FileSizeLimit limit(1000);
        ReplaceFile(path, Bytes(big));
    } catch (const Error& e) {
        message = e.what();
    }

    EXPECT_EQ(message, Msg::StreamWriteTo(path, Msg::SystemText(EFBIG)));
    EXPECT_EQ(Text(path), "the user's picture");
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"old.txt"});
}

TEST(SafeFile, ADeviceIsNotReplaced) {
    TempDir dir;
    fs::create_symlink("/dev/null", dir.Path() / "null");
    EXPECT_THROW(ReplaceFile(dir.File("null"), Bytes("x")), Error);
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"null"});
}

TEST(SafeFile, ADanglingLinkGetsItsTargetMade) {
    TempDir dir;
    fs::create_symlink("made.txt", dir.Path() / "link.txt");
    ReplaceFile(dir.File("link.txt"), Bytes("new"));
    EXPECT_TRUE(fs::is_symlink(dir.Path() / "link.txt"));
    EXPECT_EQ(Text(dir.File("made.txt")), "new");
}

TEST(SafeFile, ACopyHoldsEveryByteOfItsSource) {
    TempDir dir;
    // Larger than one round of any buffer, and of an odd length.
    std::vector<std::uint8_t> big((std::size_t{3} << 20) + 7);
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<std::uint8_t>(i * 7 ^ i >> 11);
    test::WriteBytes(dir.File("big"), big);
    test::WriteBytes(dir.File("empty"), {});
    test::WriteText(dir.File("copy"), "an older, longer copy than the empty source");
    for (const std::string& source : {dir.File("big"), dir.File("empty")}) {
        const ReadOnlyFile file(source);
        ReplaceFileWithCopy(dir.File("copy"), file);
        EXPECT_EQ(ReadBytes(dir.File("copy")), ReadBytes(source)) << source;
    }
}

// A copy is of the file as it was opened: one appended to meanwhile, without end
// perhaps, gives the bytes it had; one cut short fails, and nothing is written.
TEST(SafeFile, ACopyTakesTheSizeTheFileWasOpenedWith) {
    const std::string picture((std::size_t{2} << 20) + 3, 'p');
    const struct {
        const char* name;
        std::function<void(const std::string& path)> change;
        bool copied;
    } cases[] = {
        {"appended to",
         [](const std::string& path) {
             std::FILE* file = std::fopen(path.c_str(), "ab");
             std::fputs(std::string(std::size_t{1} << 20, 'a').c_str(), file);
             std::fclose(file);
         },
         true},
        {"cut short", [](const std::string& path) { fs::resize_file(path, 1000); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        test::WriteText(dir.File("p.bmp"), picture);
        test::WriteText(dir.File("p_backup.bmp"), "an older backup");
        const ReadOnlyFile file(dir.File("p.bmp"));
        c.change(dir.File("p.bmp"));
        std::string message;
        try {
            ReplaceFileWithCopy(dir.File("p_backup.bmp"), file);
        } catch (const Error& e) {
            message = e.what();
        }
        EXPECT_EQ(message, c.copied ? "" : Msg::StreamRead());
        EXPECT_TRUE(Text(dir.File("p_backup.bmp")) == (c.copied ? picture : "an older backup"));
        EXPECT_EQ(dir.Names(), (std::vector<std::string>{"p.bmp", "p_backup.bmp"}));
    }
}

// While it lives, new files start under a temporary name, as on a file system that
// refuses O_TMPFILE.
class NamedNewFiles {
public:
    explicit NamedNewFiles(bool named = true) { UseUnnamedNewFiles(!named); }
    ~NamedNewFiles() { UseUnnamedNewFiles(true); }
    NamedNewFiles(const NamedNewFiles&) = delete;
    NamedNewFiles& operator=(const NamedNewFiles&) = delete;
};

const std::regex kTemporaryName(R"(\.rindel-[0-9]+-[0-9]+\.tmp)");

// The names made in folder while action runs; an unnamed file shows none.
std::vector<std::string> NamesMadeWhile(const fs::path& folder,
                                        const std::function<void()>& action) {
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch < 0 || ::inotify_add_watch(watch, folder.c_str(), IN_CREATE) < 0)
        throw std::runtime_error("inotify failed");
    action();
    std::vector<std::string> names;
    alignas(inotify_event) char buffer[8192];
    for (ssize_t got; (got = ::read(watch, buffer, sizeof buffer)) > 0;) {
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if (event->len > 0)
                names.emplace_back(event->name);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    ::close(watch);
    return names;
}

TEST(SafeFile, WhileWritingNoFileIsNamedWhereTheFileSystemAllows) {
    for (const bool named : {false, true}) {
        SCOPED_TRACE(named ? "named" : "unnamed");
        const NamedNewFiles mode(named);
        TempDir dir;
        const std::string path = dir.File("old.txt");
        test::WriteText(path, "the user's picture");
        std::string message;
        const auto made = NamesMadeWhile(dir.Path(), [&] {
            try {
                const test::FileSizeLimit limit(1000);
                ReplaceFile(path, Bytes(std::string(4096, 'x')));
            } catch (const Error& e) {
                message = e.what();
            }
        });
        EXPECT_EQ(message, Msg::StreamWriteTo(path, Msg::SystemText(EFBIG)));
        EXPECT_EQ(Text(path), "the user's picture");
        EXPECT_EQ(dir.Names(), std::vector<std::string>{"old.txt"});
        if (named) {
            ASSERT_EQ(made.size(), 1u);
            EXPECT_TRUE(std::regex_match(made[0], kTemporaryName)) << made[0];
        } else {
            EXPECT_EQ(made, std::vector<std::string>{});
        }
    }
}

// NAME_MAX is 255: a temporary name built on the target's would not fit.
TEST(SafeFile, NamesNearTheLimitAreReplacedAndMade) {
    for (const bool named : {false, true}) {
        SCOPED_TRACE(named ? "named" : "unnamed");
        const NamedNewFiles mode(named);
        TempDir dir;
        const std::string old = std::string(250, 'o') + ".bmp";
        const std::string made = std::string(251, 'm') + ".bmp";
        test::WriteText(dir.File(old), "old");
        ReplaceFile(dir.File(old), Bytes("new"));
        ReplaceFile(dir.File(made), Bytes("made"));
        EXPECT_EQ(Text(dir.File(old)), "new");
        EXPECT_EQ(Text(dir.File(made)), "made");
        EXPECT_EQ(dir.Names(), (std::vector<std::string>{made, old}));
    }
}

// The named file is caught while it is written: the writer is stopped, the file is
// seen, then the signal comes. An attempt in which the writer was already done
// does not count.
TEST(SafeFile, ASignalMidWriteLeavesTheOldFileAndNoTemporaryFile) {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(sigabbrev_np(signal));
        TempDir dir;
        const std::string path = dir.File("old.bmp");
        test::WriteText(path, "the user's picture");
        const int watch = ::inotify_init1(IN_CLOEXEC);
        ASSERT_GE(::inotify_add_watch(watch, dir.Path().c_str(), IN_CREATE), 0);
        bool caught = false;
        for (int attempt = 0; attempt < 20 && !caught; ++attempt) {
            const pid_t child = test::StartChild([&] {
                UseUnnamedNewFiles(false);
                RemoveTemporaryFilesOnSignals();
                const std::vector<std::byte> picture(std::size_t{64} << 20);
                ReplaceFile(path, picture);
                return 0;
            });
            pollfd ready{watch, POLLIN, 0};
            ASSERT_EQ(::poll(&ready, 1, 60'000), 1) << "no file was made";
            alignas(inotify_event) char buffer[sizeof(inotify_event) + NAME_MAX + 1];
            ASSERT_GT(::read(watch, buffer, sizeof buffer), 0);
            const std::string made = reinterpret_cast<const inotify_event*>(buffer)->name;
            ::kill(child, SIGSTOP);
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, WUNTRACED), child);
            caught = WIFSTOPPED(status) && fs::exists(dir.Path() / made);
            if (caught)
                ::kill(child, signal);
            if (WIFSTOPPED(status)) {
                ::kill(child, SIGCONT);
                status = test::WaitForChild(child);
            }
            if (caught) {
                EXPECT_TRUE(std::regex_match(made, kTemporaryName)) << made;
                EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal)
                    << test::HowItEnded(status);
                EXPECT_EQ(Text(path), "the user's picture");
            } else {
                test::WriteText(path, "the user's picture");
            }
        }
        ::close(watch);
        EXPECT_TRUE(caught);
        EXPECT_EQ(dir.Names(), std::vector<std::string>{"old.bmp"});
    }
}

// A file of two names rewritten in place, ended by a signal: while its new content is
// written (SIGKILL), nothing is left beside it; at the moment its complete copy is
// named, as the rewrite starts, SIGTERM waits for the rewrite and the copy goes, and
// SIGKILL leaves the copy, the picture's owner's and as open as the picture, to put
// it right from.
TEST(FileReplacement, AnInPlaceRewriteEndedByASignalLeavesOnlyWhatIsNeeded) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to give the picture to another user";
    const std::string picture(std::size_t{64} << 20, 'n');
    const struct {
        const char* name;
        int signal;
        bool atTheRewrite; // else while the content is written
        bool rewritten;    // the picture holds the new content
        bool copyLeft;
    } cases[] = {
        {"SIGKILL while the content is written", SIGKILL, false, false, false},
        {"SIGTERM as the rewrite starts", SIGTERM, true, true, false},
        {"SIGKILL as the rewrite starts", SIGKILL, true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.File("p.bmp");
        test::WriteText(path, "the user's picture");
        fs::create_hard_link(path, dir.File("q.bmp"));
        Own(path, kBob, kShared, 0640);
        const auto body = [&] {
            RemoveTemporaryFilesOnSignals();
            FileReplacement replacement(path);
            replacement.Write(Bytes(picture));
            replacement.Prepare();
            if (!c.atTheRewrite)
                ::raise(c.signal);
            replacement.Commit();
            return 0;
        };
        int status = 0;
        if (c.atTheRewrite) {
            const test::StoppedRun run =
                test::StopAtFirst(dir.Path().string(), IN_CREATE, body,
                                  [&](pid_t child) { ::kill(child, c.signal); });
            ASSERT_TRUE(run.stopped);
            status = run.status;
        } else {
            status = test::WaitForChild(test::StartChild(body));
        }
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal)
            << test::HowItEnded(status);

        std::vector<std::string> copies;
        for (const std::string& name : dir.Names())
            if (std::regex_match(name, kTemporaryName))
                copies.push_back(dir.File(name));
        EXPECT_EQ(copies.size(), c.copyLeft ? 1u : 0u);
        if (c.copyLeft && copies.size() == 1) {
            EXPECT_TRUE(Text(copies[0]) == picture) << "the copy is not the whole picture";
            struct stat copy {};
            ASSERT_EQ(::stat(copies[0].c_str(), &copy), 0);
            EXPECT_EQ(copy.st_uid, kBob);
            EXPECT_EQ(copy.st_gid, kShared);
            EXPECT_EQ(copy.st_mode & 07777, 0640u);
        } else {
            EXPECT_TRUE((Text(path) == picture) == c.rewritten);
            EXPECT_TRUE(c.rewritten || Text(path) == "the user's picture");
            EXPECT_EQ(Text(dir.File("q.bmp")) == picture, c.rewritten);
        }
    }
}

// A small file system of its own, so that a write can run out of room part-way.
class SmallTmpfs {
public:
    SmallTmpfs(const fs::path& at, const char* size) : m_path(at) {
        fs::create_directory(at);
        const std::string options = std::string("size=") + size;
        m_mounted = ::mount("rindel-test", at.c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
    ~SmallTmpfs() {
        if (m_mounted)
            ::umount2(m_path.c_str(), MNT_DETACH);
    }
    SmallTmpfs(const SmallTmpfs&) = delete;
    SmallTmpfs& operator=(const SmallTmpfs&) = delete;

    bool Mounted() const { return m_mounted; }
    std::uint64_t Free() const {
        struct statvfs info {};
        ::statvfs(m_path.c_str(), &info);
        return std::uint64_t{info.f_bavail} * info.f_frsize;
    }

private:
    fs::path m_path;
    bool m_mounted = false;
};

// A file with two names is rewritten in place from a complete copy beside it, and
// the result is larger than the file. Room for less than the copy: the copy fails.
// Room for the copy but not for the result's growth: the room is taken before any
// byte of the picture is overwritten, so that fails too. Either way both names keep
// the picture whole, no copy is left and the room is given back; with room for
// both, both names get the result.
TEST(SafeFile, AnInPlaceRewriteTakesTheResultsRoomBeforeItOverwrites) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to mount a small tmpfs";
    constexpr std::size_t kOldSize = 4096;
    constexpr std::size_t kNewSize = std::size_t{128} << 10;
    const struct {
        const char* name;
        std::size_t room;
        bool fits;
    } cases[] = {
        {"no room for the copy", kNewSize / 2, false},
        {"room for the copy only", kNewSize + kNewSize / 2, false},
        {"room for both", 2 * kNewSize + (std::size_t{16} << 10), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const SmallTmpfs small(dir.Path() / "small", "1m");
        if (!small.Mounted())
            GTEST_SKIP() << "cannot mount a tmpfs here";
        const std::string folder = dir.File("small");
        const std::string old(kOldSize, 'o');
        test::WriteText(folder + "/p.bmp", old);
        fs::create_hard_link(folder + "/p.bmp", folder + "/q.bmp");
        ASSERT_GT(small.Free(), c.room);
        test::WriteText(folder + "/filler", std::string(small.Free() - c.room, 'f'));
        const std::uint64_t freeBefore = small.Free();
        const std::string picture(kNewSize, 'n');

        std::string message;
        try {
            ReplaceFile(folder + "/p.bmp", Bytes(picture));
        } catch (const Error& e) {
            message = e.what();
        }

        EXPECT_EQ(message,
                  c.fits ? "" : Msg::StreamWriteTo(folder + "/p.bmp", Msg::SystemText(ENOSPC)));
        for (const char* name : {"/p.bmp", "/q.bmp"})
            EXPECT_TRUE(Text(folder + name) == (c.fits ? picture : old)) << name << " is neither";
        EXPECT_EQ(NamesIn(folder), (std::vector<std::string>{"filler", "p.bmp", "q.bmp"}));
        if (!c.fits) {
            EXPECT_EQ(small.Free(), freeBefore);
        }
    }
}

// The three ways a content takes its place: a new file, renamed over the old one, or
// the old one rewritten in place because it has a second name.
struct Way {
    const char* name;
    bool exists;
    bool twoNames;
};
constexpr Way kWays[] = {
    {"new file", false, false},
    {"renamed over", true, false},
    {"rewritten in place", true, true},
};

// Makes the target p.bmp in dir as the way finds it; gives the names then in dir.
std::vector<std::string> MakeTarget(const TempDir& dir, const Way& way) {
    std::vector<std::string> names;
    if (way.exists) {
        test::WriteText(dir.File("p.bmp"), "the user's picture");
        names.push_back("p.bmp");
    }
    if (way.twoNames) {
        fs::create_hard_link(dir.File("p.bmp"), dir.File("q.bmp"));
        names.push_back("q.bmp");
    }
    return names;
}

// After a content committed (written is its text) or dropped (written empty): the
// target holds it under every name, or is as the way found it, and no other file is left.
void ExpectTheWayEnded(const TempDir& dir, const Way& way, const std::string& written,
                       std::vector<std::string> names) {
    const std::string path = dir.File("p.bmp");
    const bool commit = !written.empty();
    EXPECT_EQ(fs::exists(path) ? Text(path) : "(none)", commit       ? written
                                                        : way.exists ? "the user's picture"
                                                                     : "(none)");
    if (way.twoNames) {
        EXPECT_EQ(Text(dir.File("q.bmp")), Text(path));
    }
    if (commit && !way.exists)
        names.push_back("p.bmp");
    EXPECT_EQ(dir.Names(), names);
}

// The three ways a content takes its place: a new file, a file replaced by a rename,
// a file of two names rewritten in place. Committed, the target holds every piece;
// dropped, it is as it was; either way nothing else is left.
TEST(FileReplacement, CommittedOrDroppedLeavesTheTargetWholeAndNothingElse) {
    for (const Way& way : kWays) {
        for (const bool named : {false, true}) {
            for (const bool commit : {true, false}) {
                SCOPED_TRACE(std::string(way.name) + (named ? ", named" : ", unnamed") +
                             (commit ? ", committed" : ", dropped"));
                const NamedNewFiles mode(named);
                TempDir dir;
                const std::string path = dir.File("p.bmp");
                const std::vector<std::string> names = MakeTarget(dir, way);
                {
                    FileReplacement replacement(path);
                    replacement.Write(Bytes("head-"));
                    replacement.Write(Bytes("rows"));
                    replacement.Prepare();
                    // Prepared is not yet in place, under any name.
                    EXPECT_EQ(fs::exists(path) ? Text(path) : "",
                              way.exists ? "the user's picture" : "");
                    if (commit)
                        replacement.Commit();
                }
                ExpectTheWayEnded(dir, way, commit ? "head-rows" : "", names);
            }
        }
    }
}

// The folder is moved away between the opening and the commit and a link to another
// folder put in its place: the content still goes where the folder was found, in each
// of the three ways, and the other folder's file of the same name is untouched.
TEST(FileReplacement, AFolderSwappedBeforeTheCommitDoesNotSendTheContentElsewhere) {
    for (const Way& way : kWays) {
        for (const bool named : {false, true}) {
            SCOPED_TRACE(std::string(way.name) + (named ? ", named" : ", unnamed"));
            const NamedNewFiles mode(named);
            TempDir outer;
            const fs::path work = outer.Path() / "work";
            fs::create_directory(work);
            fs::create_directory(outer.Path() / "other");
            test::WriteText(outer.File("other/p.bmp"), "another file");
            if (way.exists)
                test::WriteText((work / "p.bmp").string(), "the user's picture");
            if (way.twoNames)
                fs::create_hard_link(work / "p.bmp", work / "q.bmp");
            {
                FileReplacement replacement((work / "p.bmp").string());
                replacement.Write(Bytes("new rows"));
                fs::rename(work, outer.Path() / "moved");
                fs::create_directory_symlink("other", work);
                replacement.Commit();
            }
            EXPECT_EQ(Text(outer.File("moved/p.bmp")), "new rows");
            if (way.twoNames) {
                EXPECT_EQ(Text(outer.File("moved/q.bmp")), "new rows");
            }
            EXPECT_EQ(Text(outer.File("other/p.bmp")), "another file");
            EXPECT_EQ(std::distance(fs::directory_iterator(outer.Path() / "other"),
                                    fs::directory_iterator()),
                      1);
        }
    }
}

// The picture written over is changed by another program after it was read: before
// the replacement is made, or between that and the commit. Replaced by another file or
// written into, the other program's file is kept and nothing is written; removed,
// the picture is written again under its name, as nothing is lost.
TEST(FileReplacement, APictureChangedSinceItWasReadIsNotWrittenOver) {
    const struct {
        const char* name;
        void (*change)(const TempDir& dir);
        bool refused;
    } changes[] = {
        {"replaced",
         [](const TempDir& dir) {
             test::WriteText(dir.File("new.bmp"), "another program's picture");
             fs::rename(dir.File("new.bmp"), dir.File("p.bmp"));
         },
         true},
        {"written into",
         [](const TempDir& dir) {
             std::FILE* file = std::fopen(dir.File("p.bmp").c_str(), "ab");
             std::fputs(", and more", file);
             std::fclose(file);
         },
         true},
        {"removed", [](const TempDir& dir) { fs::remove(dir.File("p.bmp")); }, false},
    };
    for (const Way& way : kWays) {
        if (!way.exists)
            continue;
        for (const auto& change : changes) {
            for (const bool beforeOpening : {true, false}) {
                SCOPED_TRACE(std::string(way.name) + ", " + change.name +
                             (beforeOpening ? " before opening" : " before the commit"));
                TempDir dir;
                const std::string path = dir.File("p.bmp");
                MakeTarget(dir, way);
                const FileIdentity read = ReadOnlyFile(path).Identity();
                std::string message;
                try {
                    if (beforeOpening)
                        change.change(dir);
                    FileReplacement replacement(path, FileRole::Over(read));
                    replacement.Write(Bytes("new rows"));
                    if (!beforeOpening)
                        change.change(dir);
                    replacement.Commit();
                } catch (const Error& e) {
                    message = e.what();
                }
                EXPECT_EQ(message, change.refused ? Msg::ChangedSinceRead(path) : "");
                if (change.refused) {
                    EXPECT_NE(Text(path), "new rows");
                    EXPECT_NE(Text(path), "the user's picture");
                } else {
                    EXPECT_EQ(Text(path), "new rows");
                }
                std::vector<std::string> names = dir.Names();
                std::erase_if(names, [](const std::string& name) {
                    return std::regex_match(name, kTemporaryName);
                });
                EXPECT_EQ(names, dir.Names());
            }
        }
    }
}

// The check a backup is written under: the path must still name the file as read.
TEST(FileReplacement, RefuseIfChangedPassesOnlyTheFileAsRead) {
    TempDir dir;
    const std::string path = dir.File("p.bmp");
    test::WriteText(path, "the user's picture");
    const FileIdentity read = ReadOnlyFile(path).Identity();
    EXPECT_NO_THROW(RefuseIfChanged(path, read));
    test::WriteText(dir.File("new.bmp"), "the user's picture");
    fs::rename(dir.File("new.bmp"), path);
    EXPECT_THROW(RefuseIfChanged(path, read), Error);
    fs::remove(path);
    EXPECT_NO_THROW(RefuseIfChanged(path, read));
}

// Whether this process holds a file open whose name was path before it was replaced.
bool HoldsReplaced(const std::string& path) {
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        if (fs::read_symlink(entry.path(), error).string() == path + " (deleted)")
            return true;
    }
    return false;
}

// Closing the replaced file (whose freeing may wait for the disk) is left to the caller
// once committed, and does nothing before: the commit still has everything it needs.
TEST(FileReplacement, CloseReplacedLetsTheOldFileGoOnlyOnceCommitted) {
    for (const Way& way : kWays) {
        SCOPED_TRACE(way.name);
        TempDir dir;
        const std::string path = dir.File("p.bmp");
        MakeTarget(dir, way);
        FileReplacement replacement(path);
        replacement.Write(Bytes("new rows"));
        replacement.CloseReplaced();
        replacement.Prepare();
        replacement.CloseReplaced();
        replacement.Commit(FileReplacement::FolderSync::Later);
        EXPECT_EQ(HoldsReplaced(path), way.exists && !way.twoNames);
        replacement.CloseReplaced();
        EXPECT_FALSE(HoldsReplaced(path));
        replacement.FlushFolder();
        EXPECT_EQ(Text(path), "new rows");
        if (way.twoNames) {
            EXPECT_EQ(Text(dir.File("q.bmp")), "new rows");
        }
    }
}

// Rows written from the end, as a bottom-up picture read top-down gives them, land
// where they belong whatever the order; sequential writes go on after the last one.
TEST(FileReplacement, PositionalWritesFillTheirPlaceAndLeaveTheSequenceAlone) {
    TempDir dir;
    const std::string path = dir.File("rows.bmp");
    test::WriteText(path, "an older picture, longer than the new one by far");
    FileReplacement replacement(path);
    replacement.Write(Bytes("HEAD"));
    replacement.WriteAt(10, Bytes("333"));
    replacement.WriteAt(7, Bytes("222"));
    replacement.WriteAt(4, Bytes("111"));
    replacement.Write(Bytes("aaa"));
    replacement.Commit();
    // Write went on from the end of its own pieces, over the first positional row.
    EXPECT_EQ(Text(path), "HEADaaa222333");
}

// A new file is made under its final name once complete, and under no other where the
// file system allows: one change in the folder instead of two.
TEST(FileReplacement, ANewFileIsNamedOnceWhereTheFileSystemAllows) {
    for (const bool named : {false, true}) {
        SCOPED_TRACE(named ? "named" : "unnamed");
        const NamedNewFiles mode(named);
        TempDir dir;
        const auto made = NamesMadeWhile(dir.Path(), [&] {
            FileReplacement replacement(dir.File("new.bmp"));
            replacement.Write(Bytes("picture"));
            EXPECT_FALSE(fs::exists(dir.File("new.bmp")));
            replacement.Commit();
        });
        EXPECT_EQ(Text(dir.File("new.bmp")), "picture");
        if (named) {
            ASSERT_EQ(made.size(), 1u);
            EXPECT_TRUE(std::regex_match(made[0], kTemporaryName)) << made[0];
        } else {
            EXPECT_EQ(made, std::vector<std::string>{"new.bmp"});
        }
        EXPECT_EQ(dir.Names(), std::vector<std::string>{"new.bmp"});
    }
}

// A file made under the new file's name after it was opened is replaced, as the
// target of a rename always was.
TEST(FileReplacement, ANewFileWhoseNameWasTakenMeanwhileReplacesIt) {
    TempDir dir;
    const std::string path = dir.File("new.bmp");
    FileReplacement replacement(path);
    replacement.Write(Bytes("picture"));
    test::WriteText(path, "made meanwhile");
    replacement.Commit();
    EXPECT_EQ(Text(path), "picture");
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"new.bmp"});
}

// The window's batch: several prepared ahead, committed in order, the commit of the
// second fails, the third is thrown away untouched.
TEST(FileReplacement, PreparedAheadAndCommittedInOrderStopsAtAFailure) {
    for (const bool secondExists : {true, false}) {
        SCOPED_TRACE(secondExists ? "second replaced" : "second new");
        TempDir dir;
        for (const char* name : {"a.bmp", "c.bmp"})
            test::WriteText(dir.File(name), std::string("old ") + name);
        if (secondExists)
            test::WriteText(dir.File("b.bmp"), "old b.bmp");
        std::vector<FileReplacement> prepared;
        for (const char* name : {"a.bmp", "b.bmp", "c.bmp"}) {
            prepared.emplace_back(dir.File(name));
            prepared.back().Write(Bytes(std::string("new ") + name));
            prepared.back().Prepare();
        }
        // A folder where the second goes: its rename cannot happen.
        fs::remove(dir.File("b.bmp"));
        fs::create_directory(dir.File("b.bmp"));

        std::string message;
        try {
            for (FileReplacement& replacement : prepared)
                replacement.Commit();
        } catch (const Error& e) {
            message = e.what();
        }
        prepared.clear();

        EXPECT_EQ(message, Msg::FileCreate(dir.File("b.bmp"), Msg::SystemText(EISDIR)));
        EXPECT_EQ(Text(dir.File("a.bmp")), "new a.bmp");
        EXPECT_TRUE(fs::is_directory(dir.File("b.bmp")));
        EXPECT_EQ(Text(dir.File("c.bmp")), "old c.bmp");
        EXPECT_EQ(dir.Names(), (std::vector<std::string>{"a.bmp", "b.bmp", "c.bmp"}));
    }
}

// A write that fails part-way (a file size limit, as a full disk) spoils the whole
// content: a later Commit refuses it rather than put half a picture in place.
TEST(FileReplacement, AContentThatFailedPartWayIsNeverCommitted) {
    for (const bool exists : {true, false}) {
        SCOPED_TRACE(exists ? "replaced" : "new");
        TempDir dir;
        const std::string path = dir.File("p.bmp");
        if (exists)
            test::WriteText(path, "the user's picture");
        FileReplacement replacement(path);
        replacement.Write(Bytes("head"));
        {
            const test::FileSizeLimit limit(1000);
            EXPECT_THROW(replacement.Write(Bytes(std::string(4096, 'x'))), Error);
        }
        std::string message;
        try {
            replacement.Commit();
        } catch (const Error& e) {
            message = e.what();
        }
        EXPECT_EQ(message, Msg::StreamWriteTo(path, Msg::SystemText(EFBIG)));
        EXPECT_EQ(fs::exists(path) ? Text(path) : "(none)",
                  exists ? "the user's picture" : "(none)");
        EXPECT_EQ(dir.Names(),
                  exists ? std::vector<std::string>{"p.bmp"} : std::vector<std::string>{});
    }
}

// The one temporary file in folder (the content being written, named so that it can
// be looked at), or "" when there is not exactly one.
std::string OnlyTemporaryFileIn(const fs::path& folder) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder))
        if (std::regex_match(entry.path().filename().string(), kTemporaryName))
            found.push_back(entry.path().string());
    EXPECT_EQ(found.size(), 1u);
    return found.size() == 1 ? found[0] : "";
}

// Whether the file system of folder takes room ahead at all, asked of it directly.
bool TakesRoomAhead(const fs::path& folder) {
    const std::string probe = (folder / "probe").string();
    const int fd = ::open(probe.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    const bool takes = fd >= 0 && ::fallocate(fd, 0, 0, 4096) == 0;
    if (fd >= 0)
        ::close(fd);
    ::unlink(probe.c_str());
    return takes;
}

bool OnTmpfs(const fs::path& folder) {
    struct statfs disk {};
    return ::statfs(folder.c_str(), &disk) == 0 && disk.f_type == TMPFS_MAGIC;
}

// A reserved content has its size and its room on the disk before any row is written;
// rows written from the last land where they belong, and it takes its place in each
// of the three ways (or, dropped, leaves nothing).
TEST(FileReplacement, AReservedContentHasItsRoomAtOnceAndItsRowsWhereWritten) {
    // Rows of a size that is no multiple of a page, as a picture's are.
    constexpr std::size_t kRows = 300;
    constexpr std::size_t kRowBytes = 1001;
    const std::string head = "HEAD";
    std::string rows;
    for (std::size_t i = 0; i < kRows; ++i)
        rows += std::string(kRowBytes, static_cast<char>('a' + i % 26));
    const std::uint64_t size = head.size() + rows.size();
    for (const Way& way : kWays) {
        for (const bool commit : {true, false}) {
            SCOPED_TRACE(std::string(way.name) + (commit ? ", committed" : ", dropped"));
            const NamedNewFiles named;
            TempDir dir;
            if (!TakesRoomAhead(dir.Path()))
                GTEST_SKIP() << "the file system takes no room ahead";
            const std::string path = dir.File("p.bmp");
            const std::vector<std::string> names = MakeTarget(dir, way);
            {
                FileReplacement replacement(path);
                ASSERT_TRUE(replacement.Reserve(size));
                struct stat content {};
                ASSERT_EQ(::stat(OnlyTemporaryFileIn(dir.Path()).c_str(), &content), 0);
                EXPECT_EQ(static_cast<std::uint64_t>(content.st_size), size);
                // tmpfs is only asked for the room (below).
                if (!OnTmpfs(dir.Path())) {
                    EXPECT_GE(static_cast<std::uint64_t>(content.st_blocks) * 512, size);
                }
                replacement.Write(Bytes(head));
                for (std::size_t i = kRows; i-- > 0;)
                    replacement.WriteAt(
                        head.size() + i * kRowBytes,
                        Bytes(std::string_view(rows).substr(i * kRowBytes, kRowBytes)));
                if (commit)
                    replacement.Commit();
            }
            ExpectTheWayEnded(dir, way, commit ? head + rows : "", names);
        }
    }
}

// Where the room cannot be taken, Reserve says so and leaves the content as it was (its
// size, no room kept): the writes then go on as without it, and meet the same failure.
TEST(FileReplacement, WhereNoRoomCanBeTakenReserveChangesNothing) {
    constexpr std::size_t kSize = std::size_t{2} << 20;
    const struct {
        const char* name;
        rlim_t limit;        // a file size limit, or none
        std::size_t written; // before Reserve
        std::uint64_t reserved;
        const char* disk; // a small file system of this size, or the usual folder
        bool fits;        // whether the whole content can be written after all
    } cases[] = {
        {"a file size limit below it", kSize / 2, 0, kSize, nullptr, false},
        {"less than is written already", 0, 4096, 16, nullptr, true},
        {"a full disk", 0, 0, kSize, "1m", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::optional<SmallTmpfs> small;
        fs::path folder = dir.Path();
        if (c.disk) {
            if (::geteuid() != 0)
                GTEST_SKIP() << "needs root to mount a small tmpfs";
            small.emplace(dir.Path() / "small", c.disk);
            if (!small->Mounted())
                GTEST_SKIP() << "cannot mount a tmpfs here";
            folder /= "small";
        }
        const NamedNewFiles named;
        const std::string path = (folder / "p.bmp").string();
        const std::string head(c.written, 'h');
        const std::string rest(kSize - c.written, 'r');
        std::string message;
        {
            FileReplacement replacement(path);
            replacement.Write(Bytes(head));
            const std::uint64_t freeBefore = small ? small->Free() : 0;
            std::optional<test::FileSizeLimit> limit;
            if (c.limit)
                limit.emplace(c.limit);
            EXPECT_FALSE(replacement.Reserve(c.reserved));
            EXPECT_EQ(fs::file_size(OnlyTemporaryFileIn(folder)), c.written);
            if (small) {
                EXPECT_EQ(small->Free(), freeBefore);
            }
            try {
                replacement.Write(Bytes(rest));
                replacement.Commit();
            } catch (const Error& e) {
                message = e.what();
            }
        }
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(folder))
            left.push_back(entry.path().filename().string());
        if (c.fits) {
            EXPECT_EQ(message, "");
            EXPECT_EQ(Text(path), head + rest);
            EXPECT_EQ(left, std::vector<std::string>{"p.bmp"});
        } else {
            EXPECT_EQ(message, Msg::StreamWriteTo(path, Msg::SystemText(c.limit ? EFBIG : ENOSPC)));
            EXPECT_EQ(left, std::vector<std::string>{});
        }
    }
}

// On tmpfs a reservation takes no pages ahead, since the writes take them anyway (the
// refusal of a content with no room is above). A disk filled after it fails the writes
// as a full disk would, with the old file whole under each of its names.
TEST(FileReplacement, OnTmpfsReserveTakesNoPagesAndAFullDiskLeavesTheOldFile) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to mount a small tmpfs";
    constexpr std::size_t kSize = std::size_t{256} << 10;
    const struct {
        const char* name;
        bool twoNames; // rewritten in place, else renamed over
        bool filledAfter;
    } cases[] = {
        {"renamed over", false, false},
        {"renamed over, the disk filled after", false, true},
        {"rewritten in place", true, false},
        {"rewritten in place, the disk filled after", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const SmallTmpfs small(dir.Path() / "small", "1m");
        if (!small.Mounted())
            GTEST_SKIP() << "cannot mount a tmpfs here";
        const std::string folder = dir.File("small");
        const std::string path = folder + "/p.bmp";
        const std::string old = "the user's picture";
        test::WriteText(path, old);
        std::vector<std::string> names{"p.bmp"};
        if (c.twoNames) {
            fs::create_hard_link(path, folder + "/q.bmp");
            names.push_back("q.bmp");
        }
        const std::string content(kSize, 'n');
        std::string message;
        {
            FileReplacement replacement(path);
            const std::uint64_t freeBefore = small.Free();
            ASSERT_TRUE(replacement.Reserve(kSize));
            EXPECT_EQ(small.Free(), freeBefore);
            if (c.filledAfter) {
                test::WriteText(folder + "/filler", std::string(small.Free() - 8192, 'f'));
                names.insert(names.begin(), "filler");
            }
            try {
                replacement.Write(Bytes(content));
                replacement.Commit();
            } catch (const Error& e) {
                message = e.what();
            }
        }
        EXPECT_EQ(message, c.filledAfter ? Msg::StreamWriteTo(path, Msg::SystemText(ENOSPC)) : "");
        for (const std::string& name : names)
            if (name != "filler") {
                EXPECT_TRUE(Text(folder + "/" + name) == (c.filledAfter ? old : content))
                    << name << " is neither";
            }
        EXPECT_EQ(NamesIn(folder), names);
    }
}

bool HasTool(const std::string& name) {
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// What a command printed; the test fails when it does not succeed.
std::string Run(const std::string& command) {
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        throw std::runtime_error("popen failed");
    std::string out;
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        out.append(buffer, got);
    EXPECT_EQ(::pclose(pipe), 0) << command;
    return out;
}

// ReplaceFile as user (root where none), in a child; its message, empty when done.
std::string ReplaceAs(const std::optional<test::User>& user, const std::string& path,
                      std::string_view bytes, const std::string& cacheHome) {
    return test::AsUser(
        user, [&] { ReplaceFile(path, Bytes(bytes)); }, cacheHome);
}

struct Facts {
    std::string text;
    uid_t uid = 0;
    gid_t gid = 0;
    mode_t mode = 0;
    ino_t inode = 0;
    // Every extended attribute, the ACL among them, as getfattr dumps them.
    std::string attributes;
    bool operator==(const Facts&) const = default;
};

Facts FactsOf(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        throw std::runtime_error("cannot stat " + path);
    Facts facts{Text(path), info.st_uid, info.st_gid, info.st_mode & 07777, info.st_ino, {}};
    if (HasTool("getfattr"))
        facts.attributes =
            Run("getfattr --absolute-names -d -m - -e hex '" + path + "' | tail -n +2");
    return facts;
}

void PrintTo(const Facts& f, std::ostream* os) {
    *os << "uid " << f.uid << " gid " << f.gid << " mode " << std::oct << f.mode << std::dec
        << " inode " << f.inode << " text \"" << f.text << "\" attributes\n"
        << f.attributes;
}

// A folder work/ holding f.bmp, and a cache home for the user who runs the program.
struct Scene {
    TempDir dir;
    std::string folder = dir.File("work");
    std::string path = dir.File("work/f.bmp");
    std::string cache = dir.File("cache");

    Scene() {
        Own(dir.Path(), 0, 0, 0755);
        fs::create_directory(folder);
        fs::create_directory(cache);
        Own(cache, kAlice, kAliceGroup, 0700);
        test::WriteText(path, "old picture");
    }
};

struct OwnershipCase {
    const char* name;
    std::vector<std::string> tools;
    std::function<void(const Scene&)> setup;
    std::optional<User> runner; // root where none
    int refusedWith;            // 0: replaced
    bool inPlace;               // every name of the file sees the new picture
};

const OwnershipCase kOwnershipCases[] = {
    {"AReadOnlyPictureOfOnesOwnIsRefused",
     {},
     [](const Scene& s) {
         Own(s.folder, kAlice, kAliceGroup, 0755);
         Own(s.path, kAlice, kAliceGroup, 0444);
     },
     kAliceUser,
     EACCES,
     false},
    {"RootWritesAReadOnlyPictureAsCpDoes",
     {},
     [](const Scene& s) { Own(s.path, kBob, kShared, 0444); },
     std::nullopt,
     0,
     false},
    {"AnothersPictureInASharedFolderIsRefused",
     {},
     [](const Scene& s) {
         Own(s.folder, 0, kShared, 0775);
         Own(s.path, kBob, kShared, 0644);
     },
     kAliceUser,
     EACCES,
     false},
    {"AnothersGroupWritablePictureKeepsItsOwner",
     {},
     [](const Scene& s) {
         Own(s.folder, 0, kShared, 0775);
         Own(s.path, kBob, kShared, 0664);
     },
     kAliceUser,
     0,
     true},
    {"AnAclEntryIsKeptAndTheGroupDoesNotWiden",
     {"setfacl", "getfattr"},
     [](const Scene& s) {
         Own(s.folder, kAlice, kAliceGroup, 0755);
         Own(s.path, kAlice, kAliceGroup, 0640);
         Run("setfacl -m u:" + std::to_string(kBob) + ":rw '" + s.path + "'");
     },
     kAliceUser,
     0,
     false},
    {"ADefaultAclOfTheFolderDoesNotReachTheNewFile",
     {"setfacl", "getfattr"},
     [](const Scene& s) {
         Own(s.folder, kAlice, kAliceGroup, 0755);
         Own(s.path, kAlice, kAliceGroup, 0600);
         Run("setfacl -d -m u:" + std::to_string(kBob) + ":rwx '" + s.folder + "'");
     },
     kAliceUser,
     0,
     false},
    {"ExtendedAttributesAreKept",
     {"setfattr", "getfattr"},
     [](const Scene& s) {
         Own(s.folder, kAlice, kAliceGroup, 0755);
         Own(s.path, kAlice, kAliceGroup, 0644);
         Run("setfattr -n user.origin -v scanner '" + s.path + "'");
     },
     kAliceUser,
     0,
     false},
    {"RootKeepsAnothersOwnerAndSetIdBits",
     {},
     [](const Scene& s) { Own(s.path, kBob, kShared, 06755); },
     std::nullopt,
     0,
     false},
    {"TheSetGroupIdBitOfOnesOwnFileIsKept",
     {},
     [](const Scene& s) {
         Own(s.folder, kAlice, kAliceGroup, 0755);
         Own(s.path, kAlice, kShared, 02755);
     },
     kAliceUser,
     0,
     false},
    {"AFileWithTwoNamesIsRewrittenInPlace",
     {},
     [](const Scene& s) { fs::create_hard_link(s.path, s.folder + "/other.bmp"); },
     std::nullopt,
     0,
     true},
    {"ASetIdFileWithTwoNamesOfOnesOwnKeepsItsBits",
     {},
     [](const Scene& s) {
         Own(s.folder, kAlice, kAliceGroup, 0755);
         Own(s.path, kAlice, kShared, 06755);
         fs::create_hard_link(s.path, s.folder + "/other.bmp");
     },
     kAliceUser,
     0,
     true},
    {"AWritablePictureInAClosedFolderIsRewrittenInPlace",
     {},
     [](const Scene& s) {
         Own(s.folder, 0, 0, 0755);
         Own(s.path, kAlice, kAliceGroup, 0644);
     },
     kAliceUser,
     0,
     true},
};

class SafeFileOwnership : public ::testing::TestWithParam<OwnershipCase> {};

TEST_P(SafeFileOwnership, TheFileIsRefusedOrKeepsEverythingButItsContent) {
    const OwnershipCase& c = GetParam();
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, for the scratch users and their files";
    for (const std::string& tool : c.tools)
        if (!HasTool(tool))
            GTEST_SKIP() << tool << " is missing (Debian packages acl and attr)";
    const Scene scene;
    c.setup(scene);
    const Facts before = FactsOf(scene.path);
    const std::vector<std::string> names = NamesIn(scene.folder);

    const std::string newText = "new picture";
    const std::string message = ReplaceAs(c.runner, scene.path, newText, scene.cache);

    Facts after = FactsOf(scene.path);
    if (c.refusedWith != 0) {
        EXPECT_EQ(message, Msg::FileCreate(scene.path, Msg::SystemText(c.refusedWith)));
        EXPECT_EQ(after, before);
    } else {
        EXPECT_EQ(message, "");
        EXPECT_EQ(after.text, newText);
        if (c.inPlace) {
            EXPECT_EQ(after.inode, before.inode);
        }
        after.text = before.text;
        after.inode = before.inode;
        EXPECT_EQ(after, before);
    }
    for (const std::string& name : names) {
        if (FactsOf(scene.folder + "/" + name).inode == after.inode) {
            EXPECT_EQ(Text(scene.folder + "/" + name), c.refusedWith ? before.text : newText)
                << name;
        }
    }
    EXPECT_EQ(NamesIn(scene.folder), names);
    if (fs::exists(scene.cache + "/rindel")) {
        EXPECT_EQ(NamesIn(scene.cache + "/rindel"), std::vector<std::string>{});
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SafeFileOwnership, ::testing::ValuesIn(kOwnershipCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace rindel
