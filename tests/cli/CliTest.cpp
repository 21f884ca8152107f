// Runs the built rindel-cli on small pictures made here and reads what it did.
#include "core/Bitmap.h"
#include "core/FileNames.h"
#include "core/Messages.h"
#include "support/Fixtures.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace rindel {
namespace {

using test::ReadBytes;
using test::TempDir;

struct CliRun {
    int status = -1;
    std::string out;
    std::string err;
};

std::string ReadText(const std::string& path) {
    const auto bytes = ReadBytes(path);
    return {bytes.begin(), bytes.end()};
}

struct RunOptions {
    // Above 0: the tool runs with that RLIMIT_FSIZE and SIGXFSZ ignored, so its
    // writes fail part-way as on a full disk.
    rlim_t fileSizeLimit = 0;
    // stderr is a terminal (a pseudo-terminal read here) instead of a file.
    bool stderrTerminal = false;
    // Above 0: the tool runs with that RLIMIT_AS, so that allocations and new
    // threads fail as under a memory limit.
    rlim_t addressSpaceLimit = 0;
};

// The sanitizers reserve far more address space than any limit worth testing.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kCanLimitAddressSpace = false;
#else
constexpr bool kCanLimitAddressSpace = true;
#endif

CliRun RunCli(const TempDir& dir, std::vector<std::string> args, RunOptions options = {}) {
    args.insert(args.begin(), RINDEL_CLI_PATH);
    if (options.addressSpaceLimit)
        args.insert(args.begin(), {"/usr/bin/prlimit",
                                   "--as=" + std::to_string(options.addressSpaceLimit), "--"});
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    const std::string outPath = dir.File(".stdout"), errPath = dir.File(".stderr");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    int terminal = -1;
    if (options.stderrTerminal) {
        terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (terminal < 0 || ::grantpt(terminal) != 0 || ::unlockpt(terminal) != 0)
            return {};
        posix_spawn_file_actions_addopen(&actions, 2, ::ptsname(terminal), O_WRONLY | O_NOCTTY, 0);
    } else {
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
    }

    pid_t pid = 0;
    int spawned = 0;
    {
        std::optional<test::FileSizeLimit> limit;
        if (options.fileSizeLimit)
            limit.emplace(options.fileSizeLimit);
        spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    }
    posix_spawn_file_actions_destroy(&actions);

    CliRun run;
    if (spawned != 0)
        return run;
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = ReadText(outPath);
    if (terminal >= 0) {
        // What the tool wrote waits in the terminal; read it without blocking.
        ::fcntl(terminal, F_SETFL, O_NONBLOCK);
        char buffer[4096];
        for (ssize_t got; (got = ::read(terminal, buffer, sizeof buffer)) > 0;)
            run.err.append(buffer, static_cast<std::size_t>(got));
        ::close(terminal);
    } else {
        run.err = ReadText(errPath);
    }
    std::remove(outPath.c_str());
    std::remove(errPath.c_str());
    return run;
}

struct Colour {
    std::uint8_t r, g, b;
    friend bool operator==(const Colour&, const Colour&) = default;
};

// A 3 x 1 picture: black, red, a grey.
const Colour kLeft{0, 0, 0}, kMiddle{255, 0, 0}, kRight{7, 8, 9};
const Colour kMagenta{255, 0, 255};

void WritePicture(const std::string& path, std::vector<Colour> pixels = {kLeft, kMiddle, kRight}) {
    Bitmap picture = Bitmap::CreateBlack(static_cast<int>(pixels.size()), 1, RowOrder::BottomUp,
                                         HeaderForm::Info, BmpSource{});
    for (std::size_t x = 0; x < pixels.size(); ++x) {
        std::uint8_t* p = picture.PixelRow(0) + 3 * x;
        p[0] = pixels[x].b;
        p[1] = pixels[x].g;
        p[2] = pixels[x].r;
    }
    picture.WriteBmpFile(path);
}

std::vector<Colour> Pixels(const std::string& path) {
    Bitmap picture;
    picture.ReadBmpFile(path);
    std::vector<Colour> pixels;
    for (int x = 0; x < picture.Width(); ++x) {
        const std::uint8_t* p = std::as_const(picture).PixelRow(0) + 3 * x;
        pixels.push_back({p[2], p[1], p[0]});
    }
    return pixels;
}

TEST(Cli, FillKeepsTheGivenColoursAndPaintsTheRest) {
    const struct {
        std::vector<std::string> options;
        std::vector<Colour> result;
    } cases[] = {
        {{"--keep", "0,0,0"}, {kLeft, kMagenta, kMagenta}},
        {{"--keep", "0,0,0", "--keep", "$FF, 0,000"}, {kLeft, kMiddle, kMagenta}},
        {{"--keep", "0,0,0", "--listed"}, {kMagenta, kMiddle, kRight}},
        {{}, {kMagenta, kMagenta, kMagenta}},
        {{"--listed"}, {kLeft, kMiddle, kRight}},
    };
    for (const auto& c : cases) {
        TempDir dir;
        WritePicture(dir.File("in.bmp"));
        std::vector<std::string> args = {"fill", "--fill", "255,0,255", "-o", dir.File("out.bmp")};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(dir.File("in.bmp"));
        const CliRun run = RunCli(dir, args);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(Pixels(dir.File("out.bmp")), c.result);
        EXPECT_EQ(Pixels(dir.File("in.bmp")), (std::vector<Colour>{kLeft, kMiddle, kRight}));
    }
}

TEST(Cli, KeepFileRowsAreCheckedLikeTheTable) {
    TempDir dir;
    WritePicture(dir.File("in.bmp"));
    test::WriteText(dir.File("keep.txt"), "0,0,0\r\n7,8,9\r\n");
    CliRun run = RunCli(dir, {"fill", "--fill", "1,2,3", "--keep-file", dir.File("keep.txt"), "-o",
                              dir.File("out.bmp"), dir.File("in.bmp")});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Pixels(dir.File("out.bmp")), (std::vector<Colour>{kLeft, {1, 2, 3}, kRight}));

    test::WriteText(dir.File("bad.txt"), "0,0,0\r\n1,256,0\r\n");
    run = RunCli(dir, {"fill", "--fill", "1,2,3", "--keep-file", dir.File("bad.txt"), "--keep",
                       "1,1,1", "-o", dir.File("out2.bmp"), dir.File("in.bmp")});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err,
              "rindel-cli: " + Msg::TableRow(2, Component::Green, Msg::ComponentRange()) + "\n");
    EXPECT_FALSE(std::filesystem::exists(dir.File("out2.bmp")));
}

TEST(Cli, RefusalsExitTwoAndTouchNothing) {
    TempDir dir;
    WritePicture(dir.File("in.bmp"));
    WritePicture(dir.File("in2.bmp"));
    const std::string in = dir.File("in.bmp");
    const std::string out = dir.File("out.bmp");
    const struct {
        std::vector<std::string> args;
        std::string message; // empty: any one-line hint
    } cases[] = {
        {{"fill", "--fill", "256,0,0", "-o", out, in},
         Msg::FillColor(Component::Red, Msg::ComponentRange())},
        {{"fill", "--fill", "0,abc,0", "-o", out, in},
         Msg::FillColor(Component::Green, Msg::NotInteger("abc"))},
        {{"fill", "--fill", "0,0,0", "--keep", "1,2,", "-o", out, in},
         Msg::TableRow(1, Component::Blue, Msg::NotInteger(""))},
        {{"fill", "--fill", "0,0", "-o", out, in}, ""},
        {{"fill", "--fill", "0,0,0", in}, ""},
        {{"fill", "--fill", "0,0,0", "-o", out, "--in-place", in}, ""},
        {{"fill", "--fill", "0,0,0", "-o", out, in, dir.File("in2.bmp")}, ""},
        {{"fill", "--fill", "0,0,0", "--backup", "-o", out, in}, ""},
        {{"fill", "--fill", "0,0,0", "-j", "0", "--in-place", in}, ""},
        {{"fill", "--fill", "0,0,0", "--keep-file", dir.File("missing.txt"), "-o", out, in},
         Msg::FileOpen(dir.File("missing.txt"), Msg::SystemText(ENOENT))},
        {{"frobnicate"}, ""},
        {{}, ""},
    };
    for (const auto& c : cases) {
        const CliRun run = RunCli(dir, c.args);
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        if (!c.message.empty()) {
            EXPECT_EQ(run.err, "rindel-cli: " + c.message + "\n");
        }
        EXPECT_FALSE(std::filesystem::exists(out));
        EXPECT_EQ(Pixels(in), (std::vector<Colour>{kLeft, kMiddle, kRight}));
    }
}

TEST(Cli, InPlaceWithBackupAndAFailingFileAmongGoodOnes) {
    TempDir dir;
    WritePicture(dir.File("a.bmp"));
    test::WriteText(dir.File("b.bmp"), "not a picture at all");
    WritePicture(dir.File("c.bmp"), {kRight});
    const CliRun run =
        RunCli(dir, {"fill", "--fill", "255,0,255", "--keep", "7,8,9", "--in-place", "--backup",
                     "-j", "2", dir.File("a.bmp"), dir.File("b.bmp"), dir.File("c.bmp")});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, dir.File("b.bmp") + ": " + Msg::BadBitmap() + "\n");
    EXPECT_EQ(Pixels(dir.File("a.bmp")), (std::vector<Colour>{kMagenta, kMagenta, kRight}));
    EXPECT_EQ(Pixels(BackupName(dir.File("a.bmp"))), (std::vector<Colour>{kLeft, kMiddle, kRight}));
    EXPECT_EQ(Pixels(dir.File("c.bmp")), (std::vector<Colour>{kRight}));
    EXPECT_EQ(ReadText(dir.File("b.bmp")), "not a picture at all");
    EXPECT_FALSE(std::filesystem::exists(BackupName(dir.File("b.bmp"))));
}

TEST(Cli, OutDirWritesEachResultUnderItsOwnName) {
    TempDir dir;
    std::filesystem::create_directory(dir.Path() / "in");
    std::filesystem::create_directory(dir.Path() / "out");
    WritePicture(dir.File("in/one.bmp"));
    WritePicture(dir.File("in/two.bmp"), {kMiddle});
    const CliRun run =
        RunCli(dir, {"fill", "--fill", "1,1,1", "--keep", "255,0,0", "--out-dir", dir.File("out"),
                     dir.File("in/one.bmp"), dir.File("in/two.bmp")});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Pixels(dir.File("out/one.bmp")),
              (std::vector<Colour>{{1, 1, 1}, kMiddle, {1, 1, 1}}));
    EXPECT_EQ(Pixels(dir.File("out/two.bmp")), (std::vector<Colour>{kMiddle}));
}

TEST(Cli, AFailedInPlaceWriteLeavesTheOriginal) {
    TempDir dir;
    std::vector<Colour> wide(400, kMiddle);
    WritePicture(dir.File("big.bmp"), wide);
    const auto before = ReadBytes(dir.File("big.bmp"));
    const CliRun run = RunCli(dir, {"fill", "--fill", "0,0,0", "--in-place", dir.File("big.bmp")},
                              {.fileSizeLimit = 600});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, dir.File("big.bmp") + ": " + Msg::StreamWrite() + "\n");
    EXPECT_EQ(ReadBytes(dir.File("big.bmp")), before);
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"big.bmp"});
}

TEST(Cli, ProgressIsShownOnATerminalOnlyForSeveralFiles) {
    TempDir dir;
    WritePicture(dir.File("a.bmp"));
    WritePicture(dir.File("b.bmp"));
    const std::vector<std::string> base = {"fill", "--fill", "0,0,0", "-j", "1", "--in-place"};
    auto with = [&](std::vector<std::string> inputs) {
        std::vector<std::string> args = base;
        args.insert(args.end(), inputs.begin(), inputs.end());
        return args;
    };
    const CliRun two =
        RunCli(dir, with({dir.File("a.bmp"), dir.File("b.bmp")}), {.stderrTerminal = true});
    EXPECT_EQ(two.status, 0);
    // The terminal turns each "\n" into "\r\n".
    EXPECT_EQ(two.err, "\r1 / 2\r2 / 2\r\n");
    const CliRun one = RunCli(dir, with({dir.File("a.bmp")}), {.stderrTerminal = true});
    EXPECT_EQ(one.status, 0);
    EXPECT_EQ(one.err, "");
    const CliRun notTerminal = RunCli(dir, with({dir.File("a.bmp"), dir.File("b.bmp")}));
    EXPECT_EQ(notTerminal.err, "");
}

TEST(Cli, ConvertWritesTheDecodedPictureAs24Bits) {
    TempDir dir;
    WritePicture(dir.File("in.bmp"));
    const CliRun run = RunCli(dir, {"convert", dir.File("in.bmp"), dir.File("out.bmp")});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadBytes(dir.File("out.bmp")), ReadBytes(dir.File("in.bmp")));

    const CliRun missing = RunCli(dir, {"convert", dir.File("none.bmp"), dir.File("out2.bmp")});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, dir.File("none.bmp") + ": " +
                               Msg::FileOpen(dir.File("none.bmp"), Msg::SystemText(ENOENT)) + "\n");
}

TEST(Cli, InfoPrintsOneLinePerFile) {
    TempDir dir;
    WritePicture(dir.File("in.bmp"));
    test::WriteText(dir.File("bad.bmp"), "MB");
    const CliRun run = RunCli(dir, {"info", dir.File("in.bmp"), dir.File("bad.bmp")});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, dir.File("in.bmp") + "\t3\t1\t24\t40\tBI_RGB\tbottom-up\n");
    EXPECT_EQ(run.err, dir.File("bad.bmp") + ": " + Msg::StreamRead() + "\n");
}

TEST(Cli, AnEmptyPictureIsAFailureOfThatFile) {
    TempDir dir;
    test::WriteText(dir.File("empty.bmp"), "");
    WritePicture(dir.File("good.bmp"));
    std::filesystem::create_directory(dir.Path() / "out");
    const std::string empty = dir.File("empty.bmp");
    const struct {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"convert", empty, dir.File("out/converted.bmp")}, ""},
        {{"fill", "--fill", "0,0,0", "-o", dir.File("out/filled.bmp"), empty}, ""},
        {{"fill", "--fill", "0,0,0", "--in-place", "--backup", empty}, ""},
        {{"fill", "--fill", "0,0,0", "--out-dir", dir.File("out"), empty, dir.File("good.bmp")},
         ""},
        {{"info", empty, dir.File("good.bmp")},
         dir.File("good.bmp") + "\t3\t1\t24\t40\tBI_RGB\tbottom-up\n"},
    };
    for (const auto& c : cases) {
        const CliRun run = RunCli(dir, c.args);
        EXPECT_EQ(run.status, 1) << c.args[0];
        EXPECT_EQ(run.err, empty + ": " + Msg::EmptyPicture() + "\n") << c.args[0];
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(ReadText(empty), "");
        EXPECT_FALSE(std::filesystem::exists(dir.File("out/converted.bmp")));
        EXPECT_FALSE(std::filesystem::exists(dir.File("out/filled.bmp")));
        EXPECT_FALSE(std::filesystem::exists(dir.File("out/empty.bmp")));
        EXPECT_FALSE(std::filesystem::exists(BackupName(empty)));
    }
    EXPECT_EQ(Pixels(dir.File("out/good.bmp")), (std::vector<Colour>(3, kLeft)));
}

TEST(Cli, ColourFilesThatAreNoTablesAreRefusedUnread) {
    TempDir dir;
    WritePicture(dir.File("in.bmp"));
    std::filesystem::create_directory(dir.Path() / "folder.txt");
    // Sparse: the size is all that is looked at.
    test::WriteText(dir.File("huge.txt"), "");
    std::filesystem::resize_file(dir.File("huge.txt"), (std::uintmax_t{64} << 20) + 1);
    const struct {
        std::string path;
        std::string message;
    } cases[] = {
        {"/dev/zero", Msg::FileOpen("/dev/zero", Msg::SystemText(EINVAL))},
        {dir.File("folder.txt"), Msg::FileOpen(dir.File("folder.txt"), Msg::SystemText(EISDIR))},
        {dir.File("huge.txt"), Msg::ColourFileTooLarge(dir.File("huge.txt"), 64)},
    };
    for (const auto& c : cases) {
        const CliRun run = RunCli(dir, {"fill", "--fill", "0,0,0", "--keep-file", c.path, "-o",
                                        dir.File("out.bmp"), dir.File("in.bmp")});
        EXPECT_EQ(run.status, 2) << c.path;
        EXPECT_EQ(run.err, "rindel-cli: " + c.message + "\n");
        EXPECT_FALSE(std::filesystem::exists(dir.File("out.bmp")));
    }
}

TEST(Cli, UnderAMemoryLimitFailuresAreReportedNotAborted) {
    if (!kCanLimitAddressSpace)
        GTEST_SKIP() << "the sanitizers need more address space than the limit leaves";
    TempDir dir;
    WritePicture(dir.File("in.bmp"));
    // Thirty million empty lines: a table far larger than the limit allows.
    test::WriteText(dir.File("lines.txt"), std::string(30'000'000, '\n'));
    const CliRun table = RunCli(dir,
                                {"fill", "--fill", "0,0,0", "--keep-file", dir.File("lines.txt"),
                                 "-o", dir.File("out.bmp"), dir.File("in.bmp")},
                                {.addressSpaceLimit = rlim_t{512} << 20});
    EXPECT_EQ(table.status, 2);
    EXPECT_EQ(table.err, "rindel-cli: " + Msg::OutOfResources() + "\n");
    EXPECT_FALSE(std::filesystem::exists(dir.File("out.bmp")));
    std::filesystem::remove(dir.File("lines.txt"));
    std::filesystem::remove(dir.File("in.bmp"));

    // Sixty-four workers do not fit: the threads there are do the work.
    std::vector<std::string> args = {"fill", "--fill", "1,2,3", "--in-place", "-j", "64"};
    std::vector<std::string> names;
    for (int i = 0; i < 64; ++i) {
        names.push_back("p" + std::to_string(100 + i) + ".bmp");
        WritePicture(dir.File(names.back()));
        args.push_back(dir.File(names.back()));
    }
    const CliRun batch = RunCli(dir, args, {.addressSpaceLimit = rlim_t{40} << 20});
    ASSERT_TRUE(batch.status == 0 || batch.status == 1) << batch.status << batch.err;
    EXPECT_EQ(dir.Names(), names); // no temporary file left
    for (const std::string& name : names) {
        const bool reported = batch.err.find(name) != std::string::npos;
        const std::vector<Colour> filled(3, {1, 2, 3});
        const std::vector<Colour> untouched = {kLeft, kMiddle, kRight};
        EXPECT_EQ(Pixels(dir.File(name)), reported ? untouched : filled) << name;
    }
}

TEST(Cli, HelpAndVersion) {
    TempDir dir;
    const CliRun help = RunCli(dir, {"fill", "--help"});
    EXPECT_EQ(help.status, 0);
    for (const char* text :
         {"--keep-file", "塗りつぶし色", "Fill colour", "--in-place", "--backup", "-j"})
        EXPECT_NE(help.out.find(text), std::string::npos) << text;
    const CliRun version = RunCli(dir, {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, std::string("rindel-cli ") + RINDEL_VERSION + "\n");
}

} // namespace
} // namespace rindel
