// Runs the built rindel-cli on small pictures made here and reads what it did.
#include "cli/CliRun.h"
#include "core/Bitmap.h"
#include "core/Messages.h"
#include "formats/BmpLayout.h"
#include "formats/BmpReader.h"
#include "formats/BmpWriter.h"
#include "formats/FileNames.h"
#include "formats/FormatFixtures.h"
#include "formats/Formats.h"
#include "support/BmpBuilder.h"
#include "support/Fixtures.h"
#include "support/GifBuilder.h"
#include "support/PngBytes.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <optional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rindel {
namespace {

using test::CliRun;
using test::kCanLimitAddressSpace;
using test::ReadBytes;
using test::ReadText;
using test::RunCli;
using test::TempDir;

// Channels stand in the order of the command line's triples, red first. The defaulted comparison
// lets whole rows be compared as vectors.
struct Colour {
    std::uint8_t r, g, b;
    friend bool operator==(const Colour&, const Colour&) = default;
};

// A 3 x 1 picture: black, red, a grey.
const Colour kLeft{0, 0, 0}, kMiddle{255, 0, 0}, kRight{7, 8, 9};
// The fill colour of many tests: it is none of the three colours above, so a painted pixel cannot
// be taken for a kept one.
const Colour kMagenta{255, 0, 255};

// Writes a picture of one row, by default the three colours above. A bitmap row holds blue, green,
// red, the reverse of Colour, so red {255, 0, 0} is stored as 0, 0, 255.
void WritePicture(const std::string& path, std::vector<Colour> pixels = {kLeft, kMiddle, kRight}) {
    Bitmap picture = Bitmap::CreateBlack(static_cast<int>(pixels.size()), 1, RowOrder::BottomUp,
                                         HeaderForm::Info, BmpSource{});
    for (std::size_t x = 0; x < pixels.size(); ++x) {
        std::uint8_t* p = picture.PixelRow(0) + 3 * x;
        p[0] = pixels[x].b;
        p[1] = pixels[x].g;
        p[2] = pixels[x].r;
    }
    SaveBmpFile(picture, path);
}

// Undoes the channel order of WritePicture for row 0. For the one-row pictures that is the whole
// picture; of a taller one, such as the 1000 x 1000 pictures below, the other rows are not
// compared.
std::vector<Colour> PixelsOfTopRow(const Bitmap& picture) {
    std::vector<Colour> pixels;
    for (int x = 0; x < picture.Width(); ++x) {
        const std::uint8_t* p = picture.PixelRow(0) + 3 * x;
        pixels.push_back({p[2], p[1], p[0]});
    }
    return pixels;
}

// Reads with the BMP loader, so it is for results written as BMP; the tests of other formats go
// through ReadFormat.
std::vector<Colour> Pixels(const std::string& path) {
    Bitmap picture;
    picture = LoadBmpFile(path);
    return PixelsOfTopRow(picture);
}

// The keep options make a table of colours. Without --listed, pixels whose colour is not in the
// table are painted; with it, those whose colour is. --all lets an empty table through: nothing is
// listed, so --all alone paints all three pixels and --listed --all paints none. When the table
// holds a colour, --all makes no difference, as the last case gives the same row as the first.
TEST(Cli, FillKeepsTheGivenColoursAndPaintsTheRest) {
    // In the second case "$FF, 0,000" has to read as 255,0,0: a component may be hexadecimal after
    // a dollar sign, have a blank before it and carry leading zeros. The red middle pixel is then
    // kept beside the black one.
    const struct {
        std::vector<std::string> options;
        std::vector<Colour> result;
    } cases[] = {
        {{"--keep", "0,0,0"}, {kLeft, kMagenta, kMagenta}},
        {{"--keep", "0,0,0", "--keep", "$FF, 0,000"}, {kLeft, kMiddle, kMagenta}},
        {{"--keep", "0,0,0", "--listed"}, {kMagenta, kMiddle, kRight}},
        {{"--all"}, {kMagenta, kMagenta, kMagenta}},
        {{"--listed", "--all"}, {kLeft, kMiddle, kRight}},
        {{"--keep", "0,0,0", "--all"}, {kLeft, kMagenta, kMagenta}},
    };
    for (const auto& c : cases) {
        TempDir dir;
        WritePicture(dir.File("in.bmp"));
        std::vector<std::string> args = {"fill", "--fill", "255,0,255", "-o", dir.File("out.bmp")};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(dir.File("in.bmp"));
        const CliRun run = RunCli(dir, args);
        ASSERT_EQ(run.status, 0) << run.err;
        // A plain success says nothing on either stream. Other tests build on this when they
        // compare the whole error output with the few lines they expect.
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(Pixels(dir.File("out.bmp")), c.result);
        // With -o the result goes to a file of its own, so the input must still hold its three
        // colours.
        EXPECT_EQ(Pixels(dir.File("in.bmp")), (std::vector<Colour>{kLeft, kMiddle, kRight}));
    }
}

// A keep file gives one colour a row, and one bad row refuses the whole command. The two rows of
// the first file keep black and the grey, so only the red middle pixel becomes 1,2,3.
TEST(Cli, KeepFileRowsAreCheckedLikeTheTable) {
    TempDir dir;
    WritePicture(dir.File("in.bmp"));
    test::WriteText(dir.File("keep.txt"), "0,0,0\r\n7,8,9\r\n");
    CliRun run = RunCli(dir, {"fill", "--fill", "1,2,3", "--keep-file", dir.File("keep.txt"), "-o",
                              dir.File("out.bmp"), dir.File("in.bmp")});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Pixels(dir.File("out.bmp")), (std::vector<Colour>{kLeft, {1, 2, 3}, kRight}));

    // Green is 256 in the second row, one above the range, so the message names row 2 and green.
    // The --keep given after the file does not shift that number.
    test::WriteText(dir.File("bad.txt"), "0,0,0\r\n1,256,0\r\n");
    run = RunCli(dir, {"fill", "--fill", "1,2,3", "--keep-file", dir.File("bad.txt"), "--keep",
                       "1,1,1", "-o", dir.File("out2.bmp"), dir.File("in.bmp")});
    // Exit 2 means that the command was refused as a whole, with nothing written. A picture that
    // fails during the work gives exit 1 instead, and the other pictures are still done, as the
    // in-place test below shows.
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err,
              "rindel-cli: " + Msg::TableRow(2, Component::Green, Msg::ComponentRange()) + "\n");
    EXPECT_FALSE(std::filesystem::exists(dir.File("out2.bmp")));
}

// Command lines that cannot be carried out are refused before any work starts. The cases share one
// folder and one output path without cleaning up between them, which holds only because no case
// may create the output or change the input.
TEST(Cli, RefusalsExitTwoAndTouchNothing) {
    TempDir dir;
    WritePicture(dir.File("in.bmp"));
    WritePicture(dir.File("in2.bmp"));
    const std::string in = dir.File("in.bmp");
    const std::string out = dir.File("out.bmp");
    // Messages about a value, a file or a stream are compared whole. For mistakes of usage only
    // the form is checked: a colour of two components, no output at all, -o together with
    // --in-place, --backup or a second input, zero workers, zero memory, an unknown command and no
    // command.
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
        {{"fill", "--fill", "0,0,0", "--all", "--in-place", "-"}, Msg::StreamNotReplaced("-")},
        {{"fill", "--fill", "0,0,0", "--all", "--out-dir", dir.File("."), "-", in, "-"},
         Msg::SameStreamTwice("-")},
        {{"fill", "--fill", "0,0,0", "--all", "--memory", "0", "-o", out, in}, ""},
        {{"info", in, "-", "-"}, Msg::SameStreamTwice("-")},
        {{"frobnicate"}, ""},
        {{}, ""},
    };
    for (const auto& c : cases) {
        const CliRun run = RunCli(dir, c.args);
        EXPECT_EQ(run.status, 2) << run.err;
        // One newline means one line: a hint whose wording is left open here may still not grow
        // into a page of usage text.
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        if (!c.message.empty()) {
            EXPECT_EQ(run.err, "rindel-cli: " + c.message + "\n");
        }
        EXPECT_FALSE(std::filesystem::exists(out));
        EXPECT_EQ(Pixels(in), (std::vector<Colour>{kLeft, kMiddle, kRight}));
    }
}

// A file that fails in the middle of a batch stops neither the one before it nor the one after it,
// unlike FillFilesInPlace, which ends at its first failure. Here b.bmp is named in the one error
// line, keeps its bytes and gets no backup, while a.bmp and c.bmp are painted; the exit status is
// 1 for the one failure.
TEST(Cli, InPlaceWithBackupAndAFailingFileAmongGoodOnes) {
    TempDir dir;
    WritePicture(dir.File("a.bmp"));
    test::WriteText(dir.File("b.bmp"), "not a picture at all");
    WritePicture(dir.File("c.bmp"), {kRight, kLeft});
    const CliRun run =
        RunCli(dir, {"fill", "--fill", "255,0,255", "--keep", "7,8,9", "--in-place", "--backup",
                     "-j", "2", dir.File("a.bmp"), dir.File("b.bmp"), dir.File("c.bmp")});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, dir.File("b.bmp") + ": " + Msg::BadBitmap() + "\n");
    EXPECT_EQ(Pixels(dir.File("a.bmp")), (std::vector<Colour>{kMagenta, kMagenta, kRight}));
    // The backup shows the row as it was before the fill, although a.bmp itself now has two
    // magenta pixels.
    EXPECT_EQ(Pixels(BackupName(dir.File("a.bmp"))), (std::vector<Colour>{kLeft, kMiddle, kRight}));
    EXPECT_EQ(Pixels(dir.File("c.bmp")), (std::vector<Colour>{kRight, kMagenta}));
    EXPECT_EQ(ReadText(dir.File("b.bmp")), "not a picture at all");
    EXPECT_FALSE(std::filesystem::exists(BackupName(dir.File("b.bmp"))));
}

// Both results take the names of their inputs in the other folder. The one pixel of two.bmp is a
// kept colour, so nothing in it is painted, and still a result is written: leaving out a file that
// does not change is for work in place only.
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

// A write that breaks off part-way must not harm the picture it was to replace. 400 pixels of 3
// bytes make 1200 bytes of rows, so the result cannot fit into the 600 bytes allowed and the write
// fails with EFBIG.
TEST(Cli, AFailedInPlaceWriteLeavesTheOriginal) {
    TempDir dir;
    std::vector<Colour> wide(400, kMiddle);
    WritePicture(dir.File("big.bmp"), wide);
    const auto before = ReadBytes(dir.File("big.bmp"));
    const CliRun run =
        RunCli(dir, {"fill", "--fill", "0,0,0", "--all", "--in-place", dir.File("big.bmp")},
               {.fileSizeLimit = 600});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, dir.File("big.bmp") + ": " +
                           Msg::StreamWriteTo(dir.File("big.bmp"), Msg::SystemText(EFBIG)) + "\n");
    EXPECT_EQ(ReadBytes(dir.File("big.bmp")), before);
    // The picture is alone in its folder again: a partly written temporary file left beside it
    // would show up here.
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"big.bmp"});
}

// The counter is drawn when standard error is a terminal and there is more than one file; either
// condition missing, nothing is shown. One worker is used, and the files are written anew, as an
// unchanged file would add a line of its own to the output compared here.
TEST(Cli, ProgressIsShownOnATerminalOnlyForSeveralFiles) {
    TempDir dir;
    WritePicture(dir.File("a.bmp"));
    WritePicture(dir.File("b.bmp"));
    const std::vector<std::string> base = {"fill", "--fill", "0,0,0",     "--all",
                                           "-j",   "1",      "--in-place"};
    // Painted afresh before each run, so that each writes them.
    auto with = [&](std::vector<std::string> inputs) {
        WritePicture(dir.File("a.bmp"));
        WritePicture(dir.File("b.bmp"));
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
    // The same two files with standard error in a file: no counter, so that what is kept there
    // holds messages only.
    const CliRun notTerminal = RunCli(dir, with({dir.File("a.bmp"), dir.File("b.bmp")}));
    EXPECT_EQ(notTerminal.err, "");
}

// The count is not redrawn for every file, but the first and the last count always show,
// the last one too when the files after it failed.
TEST(Cli, ProgressOnATerminalShowsTheFirstAndTheLastCount) {
    TempDir dir;
    std::vector<std::string> many = {"fill", "--fill", "0,0,0", "--all", "-j", "1", "--in-place"};
    for (int i = 0; i < 40; ++i) {
        many.push_back(dir.File("p" + std::to_string(i) + ".bmp"));
        WritePicture(many.back());
    }
    const CliRun run = RunCli(dir, many, {.stderrTerminal = true});
    EXPECT_EQ(run.status, 0);
    ASSERT_TRUE(run.err.starts_with("\r1 / 40")) << run.err;
    ASSERT_TRUE(run.err.ends_with("\r40 / 40\r\n")) << run.err;
    // Goes from one carriage return to the next, leaving out the one that belongs to the end of
    // the line, and checks that the counts rise. Counts may be skipped, as in 1, 17, 40, but none
    // may come twice or go back.
    std::size_t shown = 0;
    for (std::size_t at = 0;
         (at = run.err.find('\r', at)) != std::string::npos && at + 1 < run.err.size(); ++at)
        if (run.err[at + 1] != '\n') {
            // The conversion stops at the blank before the slash, so "17 / 40" gives 17.
            const std::size_t count = std::stoul(run.err.substr(at + 1));
            EXPECT_GT(count, shown) << run.err;
            shown = count;
        }

    test::WriteBytes(dir.File("empty.bmp"), {});
    // Another fill, so that the files filled before are written again.
    const CliRun failing = RunCli(dir,
                                  {"fill", "--fill", "1,1,1", "--all", "-j", "1", "--in-place",
                                   dir.File("empty.bmp"), dir.File("p0.bmp"), dir.File("p1.bmp")},
                                  {.stderrTerminal = true});
    EXPECT_EQ(failing.status, 1);
    // The empty file counts in the total but not among the files done, so the counter ends at 2 /
    // 3. As the failing file comes first and there is one worker, its message is written on a line
    // of its own before the counter first appears.
    EXPECT_EQ(failing.err,
              dir.File("empty.bmp") + ": " + Msg::EmptyPicture() + "\r\n\r1 / 3\r2 / 3\r\n");
}

// The input is a 24-bit BMP made by the same writer, so reading it and writing it again has to
// give the same bytes, headers included.
TEST(Cli, ConvertWritesTheDecodedPictureAs24Bits) {
    TempDir dir;
    WritePicture(dir.File("in.bmp"));
    const CliRun run = RunCli(dir, {"convert", dir.File("in.bmp"), dir.File("out.bmp")});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadBytes(dir.File("out.bmp")), ReadBytes(dir.File("in.bmp")));

    // A missing picture is the failure of that file: exit 1, with the file's name in front of the
    // message. A missing keep file, tested above, is a refusal of the command: exit 2, with the
    // tool's name in front.
    const CliRun missing = RunCli(dir, {"convert", dir.File("none.bmp"), dir.File("out2.bmp")});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, dir.File("none.bmp") + ": " +
                               Msg::FileOpen(dir.File("none.bmp"), Msg::SystemText(ENOENT)) + "\n");
}

// A bad file does not keep the others from being told. Records go to standard output and messages
// to standard error, so the two can be taken apart, and one failure among the files makes the exit
// status 1.
TEST(Cli, InfoPrintsOneLinePerFile) {
    TempDir dir;
    WritePicture(dir.File("in.bmp"));
    test::WriteText(dir.File("bad.bmp"), "MB");
    const CliRun run = RunCli(dir, {"info", dir.File("in.bmp"), dir.File("bad.bmp")});
    EXPECT_EQ(run.status, 1);
    // The columns, set apart by tabs, are the name, width, height, bits a pixel, header size,
    // compression, row order, format, whether there is alpha, and the number of frames.
    EXPECT_EQ(run.out, dir.File("in.bmp") + "\t3\t1\t24\t40\tBI_RGB\tbottom-up\tbmp\tno\t1\n");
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
        {{"fill", "--fill", "0,0,0", "--all", "-o", dir.File("out/filled.bmp"), empty}, ""},
        {{"fill", "--fill", "0,0,0", "--all", "--in-place", "--backup", empty}, ""},
        {{"fill", "--fill", "0,0,0", "--all", "--out-dir", dir.File("out"), empty,
          dir.File("good.bmp")},
         ""},
        {{"info", empty, dir.File("good.bmp")},
         dir.File("good.bmp") + "\t3\t1\t24\t40\tBI_RGB\tbottom-up\tbmp\tno\t1\n"},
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
    // Looked at after the loop because one case alone writes it, the batch with --out-dir. Its
    // fill is black and --all keeps nothing, so the three pixels all become kLeft.
    EXPECT_EQ(Pixels(dir.File("out/good.bmp")), (std::vector<Colour>(3, kLeft)));
}

// A keep file is judged by what the system says of it before its contents are read: /dev/zero
// would give bytes without end, and a folder has no rows. As the table belongs to the command and
// not to one picture, each case is exit 2 and no output is made.
TEST(Cli, ColourFilesThatAreNoTablesAreRefusedUnread) {
    TempDir dir;
    WritePicture(dir.File("in.bmp"));
    std::filesystem::create_directory(dir.Path() / "folder.txt");
    // Sparse: the size is all that is looked at.
    test::WriteText(dir.File("huge.txt"), "");
    // One byte more than 64 MiB, 67,108,865 in all, so that the file is just over the limit which
    // the message gives as 64.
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

// When memory runs out, the tool has to say so and end in order, not be ended by an abort. The
// first half takes a table that does not fit, which refuses the command; the second asks for more
// workers than the address space holds.
TEST(Cli, UnderAMemoryLimitFailuresAreReportedNotAborted) {
    if (!kCanLimitAddressSpace)
        GTEST_SKIP() << "the sanitizers need more address space than the limit leaves";
    TempDir dir;
    WritePicture(dir.File("in.bmp"));
    // Ten million rows of three cells, within the file size cap: a table far larger
    // than the limit allows.
    std::string rows;
    // A row is 6 bytes with its newline, so the file has 60,000,000 bytes. That is below the 64
    // MiB at which colour files are refused for their size, so the refusal has to come from the
    // memory the table takes.
    for (int i = 0; i < 10'000'000; ++i)
        rows += "1,1,1\n";
    test::WriteText(dir.File("lines.txt"), rows);
    const CliRun table = RunCli(dir,
                                {"fill", "--fill", "0,0,0", "--keep-file", dir.File("lines.txt"),
                                 "-o", dir.File("out.bmp"), dir.File("in.bmp")},
                                {.addressSpaceLimit = rlim_t{512} << 20});
    EXPECT_EQ(table.status, 2);
    EXPECT_EQ(table.err, "rindel-cli: " + Msg::OutOfResources() + "\n");
    EXPECT_FALSE(std::filesystem::exists(dir.File("out.bmp")));
    // Cleared away so that the folder listing below holds the 64 pictures and nothing else.
    std::filesystem::remove(dir.File("lines.txt"));
    std::filesystem::remove(dir.File("in.bmp"));

    // Sixty-four workers do not fit: the threads there are do the work.
    std::vector<std::string> args = {"fill", "--fill", "1,2,3", "--all", "--in-place", "-j", "64"};
    std::vector<std::string> names;
    for (int i = 0; i < 64; ++i) {
        // The numbers run from 100 to 163, all of three digits, so the order in which the names
        // are made is also their sorted order, and no name is found inside another when the error
        // text is searched.
        names.push_back("p" + std::to_string(100 + i) + ".bmp");
        WritePicture(dir.File(names.back()));
        args.push_back(dir.File(names.back()));
    }
    const CliRun batch = RunCli(dir, args, {.addressSpaceLimit = rlim_t{40} << 20});
    // How many files get through depends on the machine, so success and failure of some files are
    // both accepted. An end by a signal, which RunCli gives as 128 or more, is not, and neither is
    // a refusal of the whole command.
    ASSERT_TRUE(batch.status == 0 || batch.status == 1) << batch.status << batch.err;
    EXPECT_EQ(dir.Names(), names); // no temporary file left
    for (const std::string& name : names) {
        // Ties each file's pixels to what was told of it: a name in the error text must go with
        // the old pixels, and a name that is missing there with the new ones. A file lost in
        // silence, or one reported and yet painted, fails here.
        const bool reported = batch.err.find(name) != std::string::npos;
        const std::vector<Colour> filled(3, {1, 2, 3});
        const std::vector<Colour> untouched = {kLeft, kMiddle, kRight};
        EXPECT_EQ(Pixels(dir.File(name)), reported ? untouched : filled) << name;
    }
}

// With nothing in the table a fill would paint the whole picture, or nothing at all with --listed,
// so the command is refused unless --all says that this is meant. It makes no difference whether
// no table was given or a file without a colour in it.
TEST(Cli, AnEmptyKeepTableIsRefusedUnlessAllIsGiven) {
    TempDir dir;
    WritePicture(dir.File("in.bmp"));
    const std::string in = dir.File("in.bmp");
    // The third file starts with a NUL byte and a colour row follows; it is refused like the
    // others, so that row does not count. Its length is given, 1 + 5 + 2 = 8, because the text
    // would otherwise end at the NUL, and the literal is cut in two so that the 0 after it is not
    // read as part of the escape.
    const struct {
        std::optional<std::string> keepFile; // none: no --keep-file at all
        std::vector<std::string> options;
    } cases[] = {
        {std::nullopt, {}},
        {"", {}},
        {std::string("\0"
                     "0,0,0\r\n",
                     8),
         {}},
        {"\r\n", {}},
        {"\n", {"--listed"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"fill", "--fill", "1,2,3", "--in-place"};
        if (c.keepFile) {
            test::WriteText(dir.File("keep.txt"), *c.keepFile);
            args.insert(args.end(), {"--keep-file", dir.File("keep.txt")});
        }
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(in);
        const CliRun run = RunCli(dir, args);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, "rindel-cli: " + Msg::NothingKept() + "\n");
        EXPECT_EQ(Pixels(in), (std::vector<Colour>{kLeft, kMiddle, kRight}));
    }
}

// A dash stands for standard input or output, and /dev/stdin works as an input too. The picture
// comes through a pipe each time, and the pixels must be the same whichever way they went in and
// out: black kept, the other two magenta.
TEST(Cli, PipesAndStandardStreamsAreReadAndWritten) {
    TempDir dir;
    WritePicture(dir.File("in.bmp"));
    const std::string picture = ReadText(dir.File("in.bmp"));
    const std::vector<std::string> fill = {"fill", "--fill", "255,0,255", "--keep", "0,0,0"};
    // With --out-dir a result takes its input's name, so what came in as "-" is written to a file
    // called "-" in that folder.
    const struct {
        std::vector<std::string> args; // after the fill options
        std::string output;            // empty: standard output
    } cases[] = {
        {{"-o", "-", "-"}, ""},
        {{"-o", dir.File("out.bmp"), "/dev/stdin"}, dir.File("out.bmp")},
        {{"--out-dir", dir.File("."), "-"}, dir.File("-")},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = fill;
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CliRun run = RunCli(dir, args, {.input = picture});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        if (c.output.empty())
            test::WriteText(dir.File("stdout.bmp"), run.out);
        EXPECT_EQ(Pixels(c.output.empty() ? dir.File("stdout.bmp") : c.output),
                  (std::vector<Colour>{kLeft, kMagenta, kMagenta}));
    }

    // Neither end has a name that could tell a format, and the BMP given comes out as the same
    // bytes.
    const CliRun convert = RunCli(dir, {"convert", "-", "-"}, {.input = picture});
    EXPECT_EQ(convert.status, 0) << convert.err;
    EXPECT_EQ(convert.out, picture);
    const CliRun info = RunCli(dir, {"info", "-"}, {.input = picture});
    EXPECT_EQ(info.out, "-\t3\t1\t24\t40\tBI_RGB\tbottom-up\tbmp\tno\t1\n");
    // Standard input ends at once, which counts as an empty picture. The message names the stream
    // by its dash, and no output file is started.
    const CliRun empty = RunCli(dir, {"convert", "-", dir.File("none.bmp")}, {.input = ""});
    EXPECT_EQ(empty.status, 1);
    EXPECT_EQ(empty.err, "-: " + Msg::EmptyPicture() + "\n");
    EXPECT_FALSE(std::filesystem::exists(dir.File("none.bmp")));
}

// Opening a named pipe for reading in the ordinary way waits until somebody opens it for writing.
// The tool must not hang there: with no writer it sees the end at once and tells of an empty
// picture.
TEST(Cli, ANamedPipeIsReadWithoutWaitingForAWriter) {
    TempDir dir;
    WritePicture(dir.File("in.bmp"));
    const std::string pipe = dir.File("pipe");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const CliRun alone = RunCli(dir, {"convert", pipe, dir.File("out.bmp")});
    EXPECT_EQ(alone.status, 1);
    EXPECT_EQ(alone.err, pipe + ": " + Msg::EmptyPicture() + "\n");

    // A writer that never closes: the picture is read as far as its rows reach.
    const int writer = ::open(pipe.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    // The picture is 54 bytes of headers and one row of 9 bytes padded to 12, so 66 bytes, and
    // 4000 zeros follow. All 4066 are written before the tool starts, so they have to fit into the
    // pipe's buffer. The writer stays open meanwhile, so a tool that read on to the end of the
    // stream would wait for good.
    const std::string bytes = ReadText(dir.File("in.bmp")) + std::string(4000, '\0');
    ASSERT_EQ(::write(writer, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    const CliRun endless = RunCli(dir, {"convert", pipe, dir.File("out.bmp")});
    ::close(writer);
    EXPECT_EQ(endless.status, 0) << endless.err;
    EXPECT_EQ(ReadBytes(dir.File("out.bmp")), ReadBytes(dir.File("in.bmp")));
}

// The two devices would give bytes without end and a folder gives none, so each is refused with
// the system's own error text. Here they stand as pictures, so the refusal is a failure of that
// file with exit 1; the same paths given as a keep file are exit 2.
TEST(Cli, DevicesAndFoldersAreRefusedAsPictures) {
    TempDir dir;
    std::filesystem::create_directory(dir.Path() / "folder.bmp");
    const struct {
        std::string path;
        int error;
    } cases[] = {
        {"/dev/zero", EINVAL},
        {"/dev/urandom", EINVAL},
        {dir.File("folder.bmp"), EISDIR},
    };
    for (const auto& c : cases) {
        const std::string message =
            c.path + ": " + Msg::FileOpen(c.path, Msg::SystemText(c.error)) + "\n";
        const CliRun convert = RunCli(dir, {"convert", c.path, dir.File("out.bmp")});
        EXPECT_EQ(convert.status, 1);
        EXPECT_EQ(convert.err, message);
        const CliRun fill =
            RunCli(dir, {"fill", "--fill", "0,0,0", "--all", "--out-dir", dir.File("."), c.path});
        EXPECT_EQ(fill.status, 1);
        EXPECT_EQ(fill.err, message);
        // The folder made above is all there is: no result, and no temporary file begun for one.
        EXPECT_EQ(dir.Names(), std::vector<std::string>{"folder.bmp"});
    }
}

// /dev/stdin on a file is that file under no name of its own: a replacement would be
// made beside the link in /proc or /dev, never where the file is.
TEST(Cli, OnlyARegularFileByANameOfItsOwnIsReplaced) {
    TempDir dir;
    const std::string pic = dir.File("pic.bmp");
    WritePicture(pic);
    // Two ways in which the stream hides behind a link: mine.bmp leads to /dev/stdin, and fds
    // leads to the folder of descriptors, so that fds/0 is standard input. Looking at the spelling
    // of the path alone would let both through.
    std::filesystem::create_symlink("/dev/stdin", dir.Path() / "mine.bmp");
    std::filesystem::create_symlink("/proc/self/fd", dir.Path() / "fds");
    std::filesystem::create_directory(dir.Path() / "folder.bmp");
    ASSERT_EQ(::mkfifo(dir.File("fifo.bmp").c_str(), 0600), 0);
    // Standard input is pic.bmp in every run, so a write that followed one of the stream names
    // would reach a real picture. In the sixth case that picture is also given by its own name,
    // before the stream, and still has to stay as it is, as the refusal comes before the first
    // write. A device, a named pipe and a folder are refused with the same message.
    const struct {
        std::vector<std::string> args; // after the fill options; the refused path last
        bool backup;
    } cases[] = {
        {{"/dev/stdin"}, true},
        {{"/dev/fd/0"}, false},
        {{"/proc/self/fd/0"}, true},
        {{dir.File("mine.bmp")}, true},
        {{dir.File("fds/0")}, false},
        {{pic, "/dev/stdin"}, false},
        {{"/dev/null"}, true},
        {{dir.File("fifo.bmp")}, false},
        {{dir.File("folder.bmp")}, true},
    };
    const auto before = ReadBytes(pic);
    const std::vector<std::string> names = dir.Names();
    for (const auto& c : cases) {
        std::vector<std::string> args = {"fill", "--fill", "1,2,3", "--all", "--in-place"};
        if (c.backup)
            args.push_back("--backup");
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CliRun run = RunCli(dir, args, {.inputFile = pic});
        EXPECT_EQ(run.status, 2) << c.args.back();
        EXPECT_EQ(run.err, "rindel-cli: " + Msg::StreamNotReplaced(c.args.back()) + "\n");
        EXPECT_EQ(ReadBytes(pic), before) << c.args.back();
        EXPECT_EQ(dir.Names(), names) << c.args.back();
        // As root the backup of /dev/stdin went to /dev.
        EXPECT_FALSE(std::filesystem::remove("/dev/stdin_backup.bmp"));
    }

    // A link of the user's own to a picture is written through, as ever.
    std::filesystem::create_symlink("pic.bmp", dir.Path() / "link.bmp");
    // The link stays a link and the picture it leads to is painted. The backup takes its name from
    // the path as given, so it is link_backup.bmp and not pic_backup.bmp.
    const CliRun linked = RunCli(
        dir, {"fill", "--fill", "1,2,3", "--all", "--in-place", "--backup", dir.File("link.bmp")});
    EXPECT_EQ(linked.status, 0) << linked.err;
    EXPECT_TRUE(std::filesystem::is_symlink(dir.Path() / "link.bmp"));
    EXPECT_EQ(Pixels(pic), (std::vector<Colour>(3, {1, 2, 3})));
    EXPECT_EQ(ReadBytes(dir.File("link_backup.bmp")), before);
}

// Files are compared as files and not by the spelling of their names: two inputs that are one
// file, a backup that would land on an input or on another backup, and a result that would land on
// another input. Each refuses the whole command, so the listing and the pixels of all six pictures
// are checked after every case.
TEST(Cli, OneFileUnderTwoNamesIsRefusedBeforeAnythingIsWritten) {
    TempDir dir;
    std::filesystem::create_directory(dir.Path() / "out");
    std::filesystem::create_directory(dir.Path() / "src");
    for (const char* name : {"a.bmp", "a.BMP", "c.bmp", "x.bmp", "src/x.bmp", "src/y.bmp"})
        WritePicture(dir.File(name));
    std::filesystem::create_symlink("a.bmp", dir.Path() / "link.bmp");
    std::filesystem::create_hard_link(dir.Path() / "a.bmp", dir.Path() / "hard.bmp");
    // Backups are judged by where their links lead: that of c.bmp would land on a.bmp, and that of
    // x.bmp on x.bmp itself, the very file it is to save.
    std::filesystem::create_symlink("a.bmp", dir.Path() / "c_backup.bmp");
    std::filesystem::create_symlink("x.bmp", dir.Path() / "x_backup.bmp");
    // Written through this link, the result of src/y.bmp would replace src/x.bmp, which is an
    // input of the same run.
    std::filesystem::create_symlink("../src/x.bmp", dir.Path() / "out/y.bmp");
    const std::string a = dir.File("a.bmp");
    const std::vector<std::string> inPlace = {"fill",  "--fill",     "1,2,3",
                                              "--all", "--in-place", "--backup"};
    // a.bmp and a.BMP are two files where the file system tells capitals apart, but both would
    // have a_backup.bmp as their backup, and the second would replace the first. In the last case
    // one input is spelt in two ways, so its result would be written twice.
    const struct {
        std::vector<std::string> args; // after the in-place options unless they begin with "fill"
        std::string message;
    } cases[] = {
        {{a, dir.File("./a.bmp")}, Msg::SameOutputTwice(dir.File("./a.bmp"))},
        {{a, dir.File("link.bmp")}, Msg::SameOutputTwice(dir.File("link.bmp"))},
        {{a, dir.File("hard.bmp")}, Msg::SameOutputTwice(dir.File("hard.bmp"))},
        {{a, dir.File("c.bmp")}, Msg::BackupOverwrites(dir.File("c_backup.bmp"), a)},
        {{dir.File("x.bmp")}, Msg::BackupOverwrites(dir.File("x_backup.bmp"), dir.File("x.bmp"))},
        {{a, dir.File("a.BMP")},
         Msg::BackupOverwrites(dir.File("a_backup.bmp"), dir.File("a_backup.bmp"))},
        {{"fill", "--fill", "1,2,3", "--all", "--out-dir", dir.File("out"), dir.File("src/x.bmp"),
          dir.File("src/y.bmp")},
         Msg::OutputIsAnotherInput(dir.File("out/y.bmp"), dir.File("src/x.bmp"))},
        {{"fill", "--fill", "1,2,3", "--all", "--out-dir", dir.File("out"), dir.File("src/y.bmp"),
          dir.File("src/../src/y.bmp")},
         Msg::SameOutputTwice(dir.File("out/y.bmp"))},
    };
    const std::vector<std::string> names = dir.Names();
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        if (args.front() != "fill")
            args.insert(args.begin(), inPlace.begin(), inPlace.end());
        const CliRun run = RunCli(dir, args);
        EXPECT_EQ(run.status, 2) << c.message;
        EXPECT_EQ(run.err, "rindel-cli: " + c.message + "\n");
        EXPECT_EQ(dir.Names(), names);
        for (const char* name : {"a.bmp", "a.BMP", "c.bmp", "x.bmp", "src/x.bmp", "src/y.bmp"})
            EXPECT_EQ(Pixels(dir.File(name)), (std::vector<Colour>{kLeft, kMiddle, kRight}))
                << name;
    }
}

// What is refused must not depend on which thread finds its clash first. Of several clashes the
// one whose file comes earliest on the command line is told, so that the same command gives the
// same message each time.
TEST(Cli, OfSeveralClashesAmongManyFilesTheFirstInOrderIsRefused) {
    // Enough files that their names are looked up on several threads, in several parts.
    TempDir dir;
    std::filesystem::create_directory(dir.Path() / "out");
    std::filesystem::create_directory(dir.Path() / "src");
    const auto name = [](int i) {
        const std::string digits = std::to_string(i);
        return "f" + std::string(3 - digits.size(), '0') + digits + ".bmp";
    };
    std::vector<std::string> inputs;
    for (int i = 0; i < 700; ++i) {
        inputs.push_back(dir.File("src/" + name(i)));
        WritePicture(inputs.back());
    }
    // A dangling link is written through: out/f300.bmp lands where out/f010.bmp does.
    std::filesystem::create_symlink(name(10), dir.Path() / "out" / name(300));
    // The backup of input 300 leads to input 200, and that of input 600 to input 100. The first is
    // told, although the second leads to an earlier picture: what counts is the place of the file
    // whose backup it is, not of the one it would overwrite.
    std::filesystem::create_symlink(name(200), dir.Path() / "src/f300_backup.bmp");
    std::filesystem::create_symlink(name(100), dir.Path() / "src/f600_backup.bmp");
    const std::string out = dir.File("out") + "/";
    // In the first case input 650 repeats input 260, but the result of 300 already lands on that
    // of 10 and comes earlier, so f300.bmp is told. In the second the results are PNG files, for
    // which the link at out/f300.bmp plays no part; input 400 repeats input 10 and 650 repeats
    // 260, so the clash at 400 is told, over f010.png.
    const struct {
        std::vector<std::string> options;
        std::vector<int> renamed; // the input at p named as the one at p - 390, another way
        std::string message;
    } cases[] = {
        {{"--out-dir", dir.File("out")}, {650}, Msg::SameOutputTwice(out + name(300))},
        {{"--out-dir", dir.File("out"), "--format", "png"},
         {400, 650},
         Msg::SameOutputTwice(out + "f010.png")},
        {{"--in-place", "--backup"},
         {},
         Msg::BackupOverwrites(dir.File("src/f300_backup.bmp"), inputs[200])},
        // Results are compared before backups.
        {{"--in-place", "--backup"}, {650}, Msg::SameOutputTwice(dir.File("src/../src/f260.bmp"))},
    };
    const std::vector<std::string> names = dir.Names();
    for (const auto& c : cases) {
        std::vector<std::string> args = {"fill", "--fill", "1,2,3", "--all", "-j", "4"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        std::vector<std::string> files = inputs;
        // The detour through ".." gives the same file another spelling, so a comparison of the
        // paths as given would not find the pair.
        for (const int p : c.renamed)
            files[p] = dir.File("src/../src/" + name(p - 390));
        args.insert(args.end(), files.begin(), files.end());
        const CliRun run = RunCli(dir, args);
        EXPECT_EQ(run.status, 2) << c.message;
        EXPECT_EQ(run.err, "rindel-cli: " + c.message + "\n");
        EXPECT_EQ(dir.Names(), names);
    }
}

// Bytes are compared here, as equal pixels would not be enough: a backup made by writing the
// decoded picture again would show the same colours in another coding.
TEST(Cli, ABackupIsTheFileAsItWasRead) {
    // 3 x 1 pictures of black, red and a grey in two codings the writer does not make.
    const std::vector<std::uint8_t> withAlpha =
        test::BmpBuilder()
            .Size(3, 1)
            .BitCount(32)
            .Row({0, 0, 0, 0x80, 0, 0, 255, 0xFF, 9, 8, 7, 0x10})
            .Build();
    // The run-length codes are pairs of a count and a palette index: 1,0 then 1,1 then 1,2 give
    // one pixel each of black, red and the grey, and 0,1 ends the bitmap.
    const std::vector<std::uint8_t> runLength = test::BmpBuilder()
                                                    .Size(3, 1)
                                                    .BitCount(8)
                                                    .Compression(1)
                                                    .Palette({{0, 0, 0}, {255, 0, 0}, {7, 8, 9}})
                                                    .Pixels({1, 0, 1, 1, 1, 2, 0, 1})
                                                    .Build();
    for (const auto& original : {withAlpha, runLength}) {
        TempDir dir;
        const std::string path = dir.File("p.bmp");
        test::WriteBytes(path, original);
        const CliRun run = RunCli(dir, {"fill", "--fill", "255,0,255", "--keep", "0,0,0",
                                        "--in-place", "--backup", path});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(ReadBytes(BackupName(path)), original);
        EXPECT_EQ(Pixels(path), (std::vector<Colour>{kLeft, kMagenta, kMagenta}));
    }
}

// In place, a file whose change leaves every pixel and alpha as it is, is not written,
// nor is its backup: told, and no failure. One pixel to change is enough to write it.
TEST(Cli, InPlaceWritesOnlyAFileItsChangeChanges) {
    // A picture of magenta and red only is what this fill itself leaves behind, so there is
    // nothing more to do in it. In the same way a remap whose table holds red and black has
    // nothing to do in a picture of those two colours.
    const std::vector<std::string> fill = {"fill", "--fill", "255,0,255", "--keep", "255,0,0"};
    const std::vector<std::string> remap = {"remap", "--keep", "255,0,0", "--keep", "0,0,0"};
    const auto bmp = [](std::vector<Colour> pixels) {
        return [pixels](const std::string& path) { WritePicture(path, pixels); };
    };
    // Goes by way of a BMP under the same path, whose decoded picture is then encoded as PNG over
    // it, so both kinds of file hold the same pixels.
    const auto png = [](std::vector<Colour> pixels) {
        return [pixels](const std::string& path) {
            WritePicture(path, pixels);
            Bitmap picture;
            picture = LoadBmpFile(path);
            test::WriteBytes(path, EncodePicture(picture, PictureFormat::Png));
        };
    };
    // 32 bits a pixel with alpha, which the writer would make 32-bit again.
    const auto withAlpha = [](const std::string& path) {
        // Red with alpha 0x80 and magenta with alpha 0x40, stored blue first. The one is a kept
        // colour and the other is the fill colour already, so no pixel changes.
        test::WriteBytes(path, test::BmpBuilder()
                                   .Size(2, 1)
                                   .BitCount(32)
                                   .Row({0, 0, 255, 0x80, 255, 0, 255, 0x40})
                                   .Build());
    };
    // The cases that are written differ from the others by a single pixel: the grey among kept and
    // filled ones, or 250,0,0, which is close to red but not in the remap's table.
    const struct {
        const char* name;
        std::vector<std::string> command;
        std::function<void(const std::string& path)> write;
        bool written;
    } cases[] = {
        {"filled before", fill, bmp({kMagenta, kMiddle, kMagenta}), false},
        {"filled before, a PNG", fill, png({kMagenta, kMiddle}), false},
        {"of kept colours only, with alpha", fill, withAlpha, false},
        {"remapped before", remap, bmp({kLeft, kMiddle, kLeft}), false},
        {"one pixel to fill", fill, bmp({kMiddle, kMiddle, kRight}), true},
        {"one pixel to fill, a PNG", fill, png({kMagenta, kRight}), true},
        {"one pixel to remap", remap, bmp({kLeft, kMiddle, {250, 0, 0}}), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.File("p.bmp");
        c.write(path);
        const auto before = ReadBytes(path);
        // A backup from before lies there already. A run that changes nothing must leave it alone,
        // or the older state would be lost for no gain; a run that does write replaces it with the
        // picture as it was read.
        test::WriteText(BackupName(path), "an earlier backup");
        struct stat was {};
        ASSERT_EQ(::stat(path.c_str(), &was), 0);
        std::vector<std::string> args = c.command;
        args.insert(args.end(), {"--in-place", "--backup", path});
        const CliRun run = RunCli(dir, args);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, c.written ? "" : path + ": " + Msg::UnchangedNotWritten() + "\n");
        struct stat now {};
        ASSERT_EQ(::stat(path.c_str(), &now), 0);
        // The same inode and the same modification time, down to the nanosecond, show that the
        // file was not touched at all. Equal bytes alone would not tell this from a file replaced
        // by an identical one, so both are checked, each in both directions.
        EXPECT_EQ(now.st_ino == was.st_ino && now.st_mtim.tv_nsec == was.st_mtim.tv_nsec &&
                      now.st_mtim.tv_sec == was.st_mtim.tv_sec,
                  !c.written);
        EXPECT_EQ(ReadBytes(path) == before, !c.written);
        if (c.written) {
            EXPECT_EQ(ReadBytes(BackupName(path)), before);
        } else {
            EXPECT_EQ(ReadText(BackupName(path)), "an earlier backup");
        }
    }
}

// A run in place that failed at one file (a JPEG), run again: the files it did are left
// as they are, their backups still the files as they were first, each told; exit 1 for
// the JPEG alone.
TEST(Cli, ARunAgainKeepsTheBackupsOfTheFilesDone) {
    TempDir dir;
    // The JPEG stands third so that a file follows the failure: d.bmp has to be done in the first
    // run and told as unchanged in the second. One worker and the order of the names give the
    // order of the messages.
    const std::vector<std::string> names = {"a.bmp", "b.bmp", "c.jpg", "d.bmp"};
    std::vector<std::string> args = {"fill",       "--fill",   "255,0,255", "--keep", "7,8,9",
                                     "--in-place", "--backup", "-j",        "1"};
    std::map<std::string, std::vector<std::uint8_t>> originals;
    for (const std::string& name : names) {
        const std::string path = dir.File(name);
        if (name.ends_with(".jpg"))
            test::WriteBytes(path, test::FlatGreyJpeg(2, 2, 128, 95));
        else
            WritePicture(path);
        originals[name] = ReadBytes(path);
        args.push_back(path);
    }
    const std::string jpegRefused = dir.File("c.jpg") + ": " + Msg::CannotOverwrite("JPEG") + "\n";
    const CliRun first = RunCli(dir, args);
    EXPECT_EQ(first.status, 1);
    EXPECT_EQ(first.err, jpegRefused);
    // Taken between the two runs. The second must leave these very bytes, while the backups must
    // still be the originals: had it made backups again, the painted pictures would now lie over
    // them.
    std::map<std::string, std::vector<std::uint8_t>> results;
    for (const char* name : {"a.bmp", "b.bmp", "d.bmp"})
        results[name] = ReadBytes(dir.File(name));

    const CliRun again = RunCli(dir, args);
    EXPECT_EQ(again.status, 1);
    const auto told = [&](const char* name) {
        return dir.File(name) + ": " + Msg::UnchangedNotWritten() + "\n";
    };
    // The lines follow the order of the files, with the refusal of the JPEG between them. Being
    // told as unchanged is no failure, so the exit status of 1 comes from the JPEG alone.
    EXPECT_EQ(again.err, told("a.bmp") + told("b.bmp") + jpegRefused + told("d.bmp"));
    for (const char* name : {"a.bmp", "b.bmp", "d.bmp"}) {
        EXPECT_EQ(ReadBytes(dir.File(name)), results[name]) << name;
        EXPECT_NE(results[name], originals[name]) << name;
        EXPECT_EQ(ReadBytes(BackupName(dir.File(name))), originals[name]) << name;
    }
    EXPECT_EQ(ReadBytes(dir.File("c.jpg")), originals["c.jpg"]);
}

// A private picture's backup and its result elsewhere are as private as it is.
TEST(Cli, APrivatePicturesBackupAndResultStayPrivate) {
    TempDir dir;
    const std::string path = dir.File("private.bmp");
    WritePicture(path);
    ::chmod(path.c_str(), 0600);
    // Under a mask of 022 a new file commonly gets mode 0644, so the 0600 expected below has to
    // come from the source picture. The tool inherits the mask, which is put back after both runs,
    // as it belongs to the whole test process.
    const mode_t umask = ::umask(022);
    const CliRun inPlace = RunCli(
        dir, {"fill", "--fill", "255,0,255", "--keep", "0,0,0", "--in-place", "--backup", path});
    // Reads the file that the run before has just replaced, so its result can only be private if
    // that replacement kept the mode as well.
    const CliRun out = RunCli(
        dir, {"fill", "--fill", "255,0,255", "--keep", "0,0,0", "-o", dir.File("out.bmp"), path});
    ::umask(umask);
    ASSERT_EQ(inPlace.status, 0) << inPlace.err;
    ASSERT_EQ(out.status, 0) << out.err;
    for (const std::string& made : {BackupName(path), dir.File("out.bmp")}) {
        struct stat info {};
        ASSERT_EQ(::stat(made.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u) << made;
    }
}

// A file of headers only that claims width x height 24-bit pixels: missing rows are black.
std::vector<std::uint8_t> ClaimingPicture(std::int32_t width, std::int32_t height) {
    // No row is added, so a file of a few dozen bytes stands for a picture of megabytes.
    return test::BmpBuilder().Size(width, height).Build();
}

// The budget is given in MiB and counts what the workers hold together. With 2, which is 2,097,152
// bytes, the big picture does not fit even alone and fails, while the small one beside it is done.
// With 3, which is 3,145,728, either big picture fits but not the two together, and having to wait
// is no failure: both are done and the exit status is 0.
TEST(Cli, WorkersStayWithinTheMemoryBudget) {
    TempDir dir;
    // 1000 x 1000 takes 3,000,000 bytes: more than 2 MiB, less than 3 MiB.
    test::WriteBytes(dir.File("big.bmp"), ClaimingPicture(1000, 1000));
    test::WriteBytes(dir.File("big2.bmp"), ClaimingPicture(1000, 1000));
    WritePicture(dir.File("small.bmp"));
    const auto bigBefore = ReadBytes(dir.File("big.bmp"));

    const CliRun tooBig =
        RunCli(dir, {"fill", "--fill", "1,2,3", "--all", "--memory", "2", "-j", "2", "--in-place",
                     dir.File("big.bmp"), dir.File("small.bmp")});
    EXPECT_EQ(tooBig.status, 1);
    EXPECT_EQ(tooBig.err, dir.File("big.bmp") + ": " + Msg::OutOfResources() + "\n");
    EXPECT_EQ(ReadBytes(dir.File("big.bmp")), bigBefore);
    EXPECT_EQ(Pixels(dir.File("small.bmp")), (std::vector<Colour>(3, {1, 2, 3})));

    // Each fits alone, not both at once: the second waits for the first.
    const CliRun inTurn =
        RunCli(dir, {"fill", "--fill", "4,5,6", "--all", "--memory", "3", "-j", "2", "--in-place",
                     "--allow-missing-rows", dir.File("big.bmp"), dir.File("big2.bmp")});
    EXPECT_EQ(inTurn.status, 0) << inTurn.err;
    for (const char* name : {"big.bmp", "big2.bmp"}) {
        Bitmap picture;
        picture = LoadBmpFile(dir.File(name));
        EXPECT_EQ(picture.Width(), 1000);
        // The rows which the file lacked are read as black, and with --all black is painted like
        // any other colour.
        EXPECT_EQ(PixelsOfTopRow(picture), (std::vector<Colour>(1000, {4, 5, 6}))) << name;
    }
}

// A BMP that ends before its last row is read with that row black: told for each file,
// and written over itself only when asked, lest the black rows stay for good.
TEST(Cli, ABmpCutShortIsToldAndReplacedOnlyWhenAllowed) {
    TempDir dir;
    // 3 x 2 whose data holds the bottom row only: black, red, a grey; once uncompressed,
    // once in run-length codes whose rows are known only once decoded.
    const std::map<std::string, std::vector<std::uint8_t>> files = {
        {"cut.bmp", test::BmpBuilder().Size(3, 2).Row({0, 0, 0, 0, 0, 255, 9, 8, 7}).Build()},
        {"rle.bmp", test::BmpBuilder()
                        .Size(3, 2)
                        .BitCount(8)
                        .Compression(1)
                        .Palette({{0, 0, 0}, {255, 0, 0}, {7, 8, 9}})
                        .Pixels({1, 0, 1, 1, 1, 2, 0, 0})
                        .Build()},
    };
    const std::string cut = dir.File("cut.bmp"), rle = dir.File("rle.bmp");
    const std::string good = dir.File("good.bmp");
    const std::vector<std::string> fill = {"fill", "--fill", "1,2,3", "--keep", "0,0,0", "-j", "1"};
    const auto with = [&](std::vector<std::string> more) {
        more.insert(more.begin(), fill.begin(), fill.end());
        return more;
    };
    // Both pictures are two rows high and hold one, so each message counts one row.
    const std::string refused = ": " + Msg::MissingRowsNotReplaced(1) + "\n";
    const std::string told = ": " + Msg::MissingRowsFilled(1) + "\n";
    // What matters is where the result goes. Written to out.png, a picture cut short is done and
    // told; written over itself, by --in-place, by -o or by convert, it is refused unless
    // --allow-missing-rows is given. check writes nothing, so it only tells of the row.
    const struct {
        std::vector<std::string> args;
        int status;
        std::string err;
        std::vector<std::string> written; // besides the inputs left as they were
    } cases[] = {
        // The others are done.
        {with({"--in-place", "--backup", cut, rle, good}),
         1,
         cut + refused + rle + refused,
         {"good.bmp", "good_backup.bmp"}},
        {with({"--in-place", "--backup", "--allow-missing-rows", cut, rle, good}),
         0,
         cut + told + rle + told,
         {"cut.bmp", "cut_backup.bmp", "good.bmp", "good_backup.bmp", "rle.bmp", "rle_backup.bmp"}},
        {with({"-o", dir.File("out.png"), cut}), 0, cut + told, {"out.png"}},
        {with({"-o", cut, cut}), 1, cut + refused, {}},
        {{"convert", rle, rle}, 1, rle + refused, {}},
        {{"convert", "--allow-missing-rows", cut, cut}, 0, cut + told, {"cut.bmp"}},
        {{"check", "--keep", "0,0,0", cut}, 1, cut + told, {}},
    };
    // The folder is emptied and filled again for every case, as some of them replace the inputs
    // that the next one needs in their first state.
    for (const auto& c : cases) {
        for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
            std::filesystem::remove(entry.path());
        for (const auto& [name, bytes] : files)
            test::WriteBytes(dir.File(name), bytes);
        WritePicture(good);
        const auto goodBytes = ReadBytes(good);
        const CliRun run = RunCli(dir, c.args);
        EXPECT_EQ(run.status, c.status) << c.args.back();
        EXPECT_EQ(run.err, c.err);
        // Collects the names that are no input and the inputs whose bytes have changed. For the
        // in-place run that allows missing rows these are three pictures and three backups; for a
        // refused one the list stays empty, so a stray temporary file would be noticed too.
        std::vector<std::string> written;
        for (const std::string& name : dir.Names())
            if (!(files.contains(name) ? ReadBytes(dir.File(name)) == files.at(name)
                                       : name == "good.bmp" && ReadBytes(good) == goodBytes))
                written.push_back(name);
        EXPECT_EQ(written, c.written) << c.args.back();
        if (c.args.front() == "fill" && c.status == 0) {
            // What the file held is painted, the row it lacked kept as black.
            Bitmap result;
            ASSERT_NO_THROW(result = DecodePicture(ReadBytes(dir.File(c.written.front()))).picture);
            // Listed from the top: the missing row, black and therefore kept by the table, then
            // the row the file held, with its black pixel kept and its red and grey ones painted.
            EXPECT_EQ(test::PixelsOf(result),
                      (std::vector<Rgb>{
                          {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {1, 2, 3}, {1, 2, 3}}));
        }
    }
}

// info has to answer from the headers without making room for the rows. Here they would take 16384
// x 3 x 43690 = 2,147,450,880 bytes, just under 2 GiB, while the address space ends at 512 MiB.
// That the rows are missing from the file is no failure either, as they are not looked for.
TEST(Cli, InfoReadsTheHeadersOnly) {
    if (!kCanLimitAddressSpace)
        GTEST_SKIP() << "the sanitizers need more address space than the limit leaves";
    TempDir dir;
    // 2 GiB of pixels claimed by 54 bytes; the tool gets a quarter of that to live in.
    test::WriteBytes(dir.File("claims.bmp"), ClaimingPicture(16384, 43690));
    const CliRun run =
        RunCli(dir, {"info", dir.File("claims.bmp")}, {.addressSpaceLimit = rlim_t{512} << 20});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out,
              dir.File("claims.bmp") + "\t16384\t43690\t24\t40\tBI_RGB\tbottom-up\tbmp\tno\t1\n");
}

// Control characters in a name are shown as escapes: 0x1b as \x1b, a newline as \n, and the two
// bytes that stand for U+009B in UTF-8 as \xc2\x9b. Written raw, they could change the terminal's
// colours or break one message into two lines.
TEST(Cli, ControlCharactersInMessagesAreWrittenOut) {
    TempDir dir;
    WritePicture(dir.File("in.bmp"));
    const std::string missing = dir.File("a\x1b[31m\nb\xc2\x9b.bmp");
    const std::string shown = dir.File("a\\x1b[31m\\nb\\xc2\\x9b.bmp");
    const CliRun convert = RunCli(dir, {"convert", missing, dir.File("out.bmp")});
    EXPECT_EQ(convert.status, 1);
    // The name stands twice in the line, in front and inside the message, and is escaped in both
    // places.
    EXPECT_EQ(convert.err, shown + ": " + Msg::FileOpen(shown, Msg::SystemText(ENOENT)) + "\n");
    // What was typed for a colour is repeated in the message as well, so the bell character in it
    // must come out as \x07.
    const CliRun fill = RunCli(
        dir, {"fill", "--fill", "1,\a,3", "--all", "-o", dir.File("out.bmp"), dir.File("in.bmp")});
    EXPECT_EQ(fill.status, 2);
    EXPECT_EQ(fill.err,
              "rindel-cli: " + Msg::FillColor(Component::Green, Msg::NotInteger("\\x07")) + "\n");
}

// A file name can hold any byte but "/" and NUL: on standard output as in messages it
// must neither reach the terminal raw nor forge a record of its own.
TEST(Cli, NamesOnStandardOutputAreWrittenOut) {
    TempDir dir;
    // The second name imitates the rest of an info record, a newline and the start of another:
    // written raw, it would look like a record for x.bmp. Bytes that are no valid UTF-8 are
    // escaped too, while Japanese letters stay readable. The fourth literal is cut after \x9b
    // because the hexadecimal escape would otherwise take in the 2 that follows.
    const struct {
        std::string name;
        std::string shown;
    } cases[] = {
        {"title\x1b]0;owned\a.bmp", "title\\x1b]0;owned\\x07.bmp"},
        {"x.bmp\t1\t1\t24\t40\tBI_RGB\tbottom-up\tbmp\tno\t1\nforged.bmp",
         "x.bmp\\t1\\t1\\t24\\t40\\tBI_RGB\\tbottom-up\\tbmp\\tno\\t1\\nforged.bmp"},
        {"stray\xff\xfe.bmp", "stray\\xff\\xfe.bmp"},
        {"csi\xc2\x9b"
         "2J.bmp",
         "csi\\xc2\\x9b2J.bmp"},
        {"写真.bmp", "写真.bmp"},
    };
    std::vector<std::string> paths;
    std::string info, check;
    for (const auto& c : cases) {
        paths.push_back(dir.File(c.name));
        WritePicture(paths.back());
        info += dir.File(c.shown) + "\t3\t1\t24\t40\tBI_RGB\tbottom-up\tbmp\tno\t1\n";
        // Black and red are kept, so the grey is the one colour left for check to find, in one
        // pixel. The file's line ends in two counts, both 1 here, and the indented line gives the
        // colour and how many pixels have it.
        check += dir.File(c.shown) + "\t1\t1\n\t7,8,9\t1\n";
    }
    std::vector<std::string> args = {"info"};
    args.insert(args.end(), paths.begin(), paths.end());
    const CliRun infoRun = RunCli(dir, args);
    EXPECT_EQ(infoRun.status, 0) << infoRun.err;
    EXPECT_EQ(infoRun.out, info);
    args = {"check", "--keep", "0,0,0", "--keep", "255,0,0", "-j", "2"};
    args.insert(args.end(), paths.begin(), paths.end());
    // Two workers share the files, and still the records must come in the order in which the files
    // were given.
    const CliRun checkRun = RunCli(dir, args);
    EXPECT_EQ(checkRun.status, 1) << checkRun.err;
    EXPECT_EQ(checkRun.out, check);
}

// Asking for help or the version is a success, written to standard output. The help holds the
// Japanese and the English text together, so the words for the fill colour are looked for in both.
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

// 3 x 2, rows from the top: black, red, a grey; transparent black, green, blue.
Bitmap AlphaPicture() {
    // The pixel lists compared below run row by row, so the transparent pixel, at x 0 and y 1, has
    // index 3. Alpha is either 0 or 255 here, which a GIF can hold too; a value in between would
    // not survive the conversions to it.
    return test::MakeAlphaPicture(
        3, 2,
        [](int x, int y) {
            const Rgb rows[2][3] = {{{0, 0, 0}, {255, 0, 0}, {7, 8, 9}},
                                    {{0, 0, 0}, {10, 200, 30}, {0, 0, 255}}};
            return rows[y][x];
        },
        [](int x, int y) { return x == 0 && y == 1 ? 0 : 255; });
}

// The format is given by the caller and not taken from the name, so a test can put a PNG under a
// name that ends in .bmp.
void WriteFormat(const std::string& path, const Bitmap& picture, PictureFormat format) {
    test::WriteBytes(path, EncodePicture(picture, format));
}

DecodedPicture ReadFormat(const std::string& path) {
    return DecodePicture(ReadBytes(path));
}

// Looks at the content, and so tells what was really written whatever the file is called.
PictureFormat SniffedFormat(const std::string& path) {
    return SniffFormat(ReadBytes(path));
}

// Two frames of 2 x 1: red then green, and all blue.
std::vector<std::uint8_t> TwoFrameGif() {
    // Each entry gives a frame's place, its size and the colour indices of its pixels, where 0 is
    // red, 1 green and 2 blue.
    return test::MakeGif(2, 1, 0, {{0, 0, 2, 1, {0, 1}}, {0, 0, 2, 1, {2, 2}}});
}

// Each conversion is done by convert and by a fill that paints nothing, and both must keep every
// colour and every alpha. The format of the result comes from the extension of the output's name,
// in small letters or capitals: out.TIF becomes a TIFF.
TEST(CliFormats, ConversionsKeepPixelsAndAlpha) {
    const struct {
        const char* input;
        PictureFormat inputFormat;
        const char* output;
        PictureFormat outputFormat;
    } cases[] = {
        {"in.png", PictureFormat::Png, "out.bmp", PictureFormat::Bmp},
        {"in.bmp", PictureFormat::Bmp, "out.png", PictureFormat::Png},
        {"in.png", PictureFormat::Png, "out.gif", PictureFormat::Gif},
        {"in.gif", PictureFormat::Gif, "out.webp", PictureFormat::Webp},
        {"in.webp", PictureFormat::Webp, "out.TIF", PictureFormat::Tiff},
        {"in.tiff", PictureFormat::Tiff, "out.png", PictureFormat::Png},
    };
    const Bitmap source = AlphaPicture();
    for (const auto& c : cases) {
        TempDir dir;
        WriteFormat(dir.File(c.input), source, c.inputFormat);
        // convert, and fill painting nothing: both only change the format.
        const std::vector<std::vector<std::string>> commands = {
            {"convert", dir.File(c.input), dir.File(c.output)},
            {"fill", "--fill", "1,2,3", "--all", "--listed", "-o", dir.File(c.output),
             dir.File(c.input)},
        };
        for (const auto& args : commands) {
            // Removed before each command, so that the second one cannot pass on the file left by
            // the first.
            std::filesystem::remove(dir.File(c.output));
            const CliRun run = RunCli(dir, args);
            ASSERT_EQ(run.status, 0) << c.input << " " << c.output << " " << run.err;
            EXPECT_EQ(run.err, "");
            EXPECT_EQ(SniffedFormat(dir.File(c.output)), c.outputFormat) << c.output;
            const DecodedPicture result = ReadFormat(dir.File(c.output));
            EXPECT_EQ(test::PixelsOf(result.picture), test::PixelsOf(source)) << c.output;
            EXPECT_EQ(test::AlphasOf(result.picture), test::AlphasOf(source)) << c.output;
        }
        // The bits a pixel stand at byte 28: 14 bytes of file header, then 14 bytes into the info
        // header. One byte is enough to compare, as the field is stored lowest byte first.
        if (c.outputFormat == PictureFormat::Bmp) {
            EXPECT_EQ(ReadBytes(dir.File(c.output))[28], 32); // biBitCount: alpha kept
        }
    }
}

// A fully transparent pixel is left alone even when its colour is not in the table: the first one
// stays 7,8,9. One that shows at all is painted, but only in colour, so the red pixel turns
// magenta and keeps its alpha of 128.
TEST(CliFormats, FillLeavesFullyTransparentPixelsAndKeepsAlpha) {
    TempDir dir;
    // Transparent grey, half-transparent red, opaque black and green.
    const Bitmap source = test::MakeAlphaPicture(
        4, 1,
        [](int x, int) {
            const Rgb colours[] = {{7, 8, 9}, {255, 0, 0}, {0, 0, 0}, {10, 200, 30}};
            return colours[x];
        },
        [](int x, int) {
            return std::array{0, 128, 255, 255}[x];
        });
    WriteFormat(dir.File("in.png"), source, PictureFormat::Png);
    const CliRun run = RunCli(dir, {"fill", "--fill", "255,0,255", "--keep", "0,0,0", "-o",
                                    dir.File("out.png"), dir.File("in.png")});
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(SniffedFormat(dir.File("out.png")), PictureFormat::Png);
    const DecodedPicture result = ReadFormat(dir.File("out.png"));
    EXPECT_EQ(test::PixelsOf(result.picture),
              (std::vector<Rgb>{{7, 8, 9}, {255, 0, 255}, {0, 0, 0}, {255, 0, 255}}));
    EXPECT_EQ(test::AlphasOf(result.picture), (std::vector<int>{0, 128, 255, 255}));
}

// In place, each file keeps the format of its content, whatever its name says.
TEST(CliFormats, InPlaceWritesEachFilesOwnFormat) {
    TempDir dir;
    const Bitmap source = AlphaPicture();
    const struct {
        const char* name;
        PictureFormat format;
    } files[] = {
        {"a.png", PictureFormat::Png},
        {"bmp-inside.png", PictureFormat::Bmp},
        {"png-inside.bmp", PictureFormat::Png},
        {"c.tif", PictureFormat::Tiff},
    };
    std::vector<std::string> args = {"fill",  "--fill",     "255,0,255", "--keep",
                                     "0,0,0", "--in-place", "--backup"};
    for (const auto& f : files) {
        WriteFormat(dir.File(f.name), source, f.format);
        args.push_back(dir.File(f.name));
    }
    // Read before the run, as a fill in place puts its results over these files; the backups are
    // compared with these bytes afterwards.
    std::map<std::string, std::vector<std::uint8_t>> before;
    for (const auto& f : files)
        before[f.name] = ReadBytes(dir.File(f.name));
    const CliRun run = RunCli(dir, args);
    ASSERT_EQ(run.status, 0) << run.err;
    const Colour painted = kMagenta;
    for (const auto& f : files) {
        EXPECT_EQ(SniffedFormat(dir.File(f.name)), f.format) << f.name;
        const DecodedPicture result = ReadFormat(dir.File(f.name));
        // From the top: black kept, red and the grey painted; then the transparent pixel left as
        // it was, green and blue painted.
        EXPECT_EQ(test::PixelsOf(result.picture),
                  (std::vector<Rgb>{{0, 0, 0},
                                    {painted.r, painted.g, painted.b},
                                    {painted.r, painted.g, painted.b},
                                    {0, 0, 0},
                                    {painted.r, painted.g, painted.b},
                                    {painted.r, painted.g, painted.b}}))
            << f.name;
        EXPECT_EQ(test::AlphasOf(result.picture), test::AlphasOf(source)) << f.name;
        EXPECT_EQ(ReadBytes(BackupName(dir.File(f.name))), before[f.name]) << f.name;
    }
    // A backup keeps the extension of its file's name when that names a picture format, even if
    // the content is of another one: the PNG called png-inside.bmp is saved as
    // png-inside_backup.bmp.
    EXPECT_TRUE(std::filesystem::exists(dir.File("a_backup.png")));
    EXPECT_TRUE(std::filesystem::exists(dir.File("png-inside_backup.bmp")));
}

// A name that tells no format gets the backup extension of what its content was read
// as, and the names compared before anything is written are those written.
TEST(CliFormats, ABackupOfANameOfNoFormatTakesTheFormatReadAs) {
    TempDir dir;
    // The ending of tiff.inside names no picture format, so it is dropped and the backup is
    // tiff_backup.tif, without the "inside".
    const struct {
        const char* name;
        PictureFormat format;
        const char* backup;
    } files[] = {
        {"png-inside", PictureFormat::Png, "png-inside_backup.png"},
        {"bmp-inside", PictureFormat::Bmp, "bmp-inside_backup.bmp"},
        {"tiff.inside", PictureFormat::Tiff, "tiff_backup.tif"},
    };
    std::vector<std::string> args = {"fill",  "--fill",     "255,0,255", "--keep",
                                     "0,0,0", "--in-place", "--backup"};
    std::map<std::string, std::vector<std::uint8_t>> before;
    for (const auto& f : files) {
        WriteFormat(dir.File(f.name), AlphaPicture(), f.format);
        before[f.name] = ReadBytes(dir.File(f.name));
        args.push_back(dir.File(f.name));
    }
    const CliRun run = RunCli(dir, args);
    ASSERT_EQ(run.status, 0) << run.err;
    for (const auto& f : files) {
        EXPECT_EQ(SniffedFormat(dir.File(f.name)), f.format) << f.name;
        EXPECT_EQ(ReadBytes(dir.File(f.backup)), before[f.name]) << f.backup;
    }
    // Three pictures and their three backups: no backup was also made under some other name.
    EXPECT_EQ(dir.Names().size(), 6u);

    // The PNG's backup would land on another input; a BMP backup of that name would not.
    WriteFormat(dir.File("other.png"), AlphaPicture(), PictureFormat::Png);
    std::filesystem::remove(dir.File("png-inside_backup.png"));
    // Makes the backup name of png-inside lead to other.png, an input of the next run. The clash
    // can only be found if the names compared carry the extension taken from the content, so each
    // such file has to be looked into before anything is written.
    std::filesystem::create_symlink("other.png", dir.Path() / "png-inside_backup.png");
    const std::vector<std::string> names = dir.Names();
    const auto other = ReadBytes(dir.File("other.png"));
    const CliRun clash = RunCli(dir, {"fill", "--fill", "1,2,3", "--all", "--in-place", "--backup",
                                      dir.File("png-inside"), dir.File("other.png")});
    EXPECT_EQ(clash.status, 2);
    EXPECT_EQ(clash.err,
              "rindel-cli: " +
                  Msg::BackupOverwrites(dir.File("png-inside_backup.png"), dir.File("other.png")) +
                  "\n");
    EXPECT_EQ(dir.Names(), names);
    EXPECT_EQ(ReadBytes(dir.File("other.png")), other);
}

// Three pages of 2 x 1 in red, green and blue.
std::vector<std::uint8_t> ThreePageTiff(const TempDir& dir) {
    // The pages are written to a file under a hidden name and read back, as the tests want the
    // bytes. The file is removed again so that it does not turn up in their folder listings.
    const std::string path = dir.File(".pages.tif");
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    for (const std::uint8_t page : {0, 1, 2}) {
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 2);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 1);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        std::uint8_t row[6] = {};
        // Sets component number page in both pixels: for page 1 these are bytes 1 and 4 of the
        // row, which gives green twice.
        row[page] = row[page + 3] = 255;
        TIFFWriteScanline(tif, row, 0, 0);
        TIFFWriteDirectory(tif);
    }
    TIFFClose(tif);
    auto bytes = ReadBytes(path);
    std::filesystem::remove(path);
    return bytes;
}

// A result written over its own input, under any name that leads there, is written in
// place: its other frames are not lost, nor is a JPEG rewritten or a file's format
// changed, each refused as that file's failure with nothing written.
TEST(CliFormats, AnOutputThatIsItsOwnInputIsWrittenInPlace) {
    TempDir dir;
    const auto gif =
        test::MakeGif(2, 1, 0, {{0, 0, 2, 1, {0, 1}}, {0, 0, 2, 1, {2, 2}}, {0, 0, 2, 1, {1, 1}}});
    const auto tiff = ThreePageTiff(dir);
    const auto single = EncodePicture(AlphaPicture(), PictureFormat::Gif);
    const auto jpeg = test::FlatGreyJpeg(2, 2, 128, 95);
    const auto bmpInside = EncodePicture(AlphaPicture(), PictureFormat::Bmp);
    const std::map<std::string, std::vector<std::uint8_t>> files = {{"a.gif", gif},
                                                                    {"c.gif", gif},
                                                                    {"x.gif", gif},
                                                                    {"m.tif", tiff},
                                                                    {"one.gif", single},
                                                                    {"photo.jpg", jpeg},
                                                                    {"bmp-inside.png", bmpInside}};
    const std::string fill[] = {"fill", "--fill", "1,2,3", "--all"};
    const auto with = [&](std::vector<std::string> args) {
        args.insert(args.begin(), std::begin(fill), std::end(fill));
        return args;
    };
    const auto at = [&](const char* name) { return dir.File(name); };
    // The output leads to the input by its own name, through a symbolic link, through a hard link,
    // or because --out-dir is the input's own folder. With -o and convert the extension asks for a
    // format, so bmp-inside.png, which holds a BMP, is refused; with --out-dir the format comes
    // from the content, and the same file is written back as the BMP it is.
    const struct {
        std::vector<std::string> args;
        const char* input;
        std::string message; // empty: done, in its own format
    } cases[] = {
        {with({"-o", at("a.gif"), at("a.gif")}), "a.gif", Msg::CannotOverwriteFrames(3)},
        {with({"-o", at("alias.gif"), at("c.gif")}), "c.gif", Msg::CannotOverwriteFrames(3)},
        {with({"-o", at("hard.gif"), at("c.gif")}), "c.gif", Msg::CannotOverwriteFrames(3)},
        {with({"--out-dir", at("."), at("x.gif")}), "x.gif", Msg::CannotOverwriteFrames(3)},
        {{"remap", "--keep", "1,2,3", "--out-dir", dir.Path().string(), at("x.gif")},
         "x.gif",
         Msg::CannotOverwriteFrames(3)},
        {{"convert", at("m.tif"), at("m.tif")}, "m.tif", Msg::CannotOverwriteFrames(3)},
        {with({"-o", at("alias.png"), at("photo.jpg")}), "photo.jpg", Msg::CannotOverwrite("JPEG")},
        {{"convert", at("one.gif"), at("one-link.png")},
         "one.gif",
         Msg::OutputIsInputOfAnotherFormat(at("one-link.png"))},
        {with({"-o", at("bmp-inside.png"), at("bmp-inside.png")}), "bmp-inside.png",
         Msg::OutputIsInputOfAnotherFormat(at("bmp-inside.png"))},
        // One frame is all there is to write back.
        {with({"-o", at("one.gif"), at("one.gif")}), "one.gif", ""},
        {{"convert", at("one.gif"), at("one.gif")}, "one.gif", ""},
        {with({"--out-dir", at("."), at("bmp-inside.png")}), "bmp-inside.png", ""},
    };
    for (const auto& c : cases) {
        for (const auto& [name, bytes] : files)
            test::WriteBytes(dir.File(name), bytes);
        // The links are made anew for every case. A result put in place by a rename would leave
        // hard.gif on the old file, and it would no longer be the same file as c.gif.
        std::filesystem::remove(dir.File("alias.gif"));
        std::filesystem::create_symlink("c.gif", dir.Path() / "alias.gif");
        std::filesystem::remove(dir.File("hard.gif"));
        std::filesystem::create_hard_link(dir.Path() / "c.gif", dir.Path() / "hard.gif");
        std::filesystem::remove(dir.File("alias.png"));
        std::filesystem::create_symlink("photo.jpg", dir.Path() / "alias.png");
        std::filesystem::remove(dir.File("one-link.png"));
        std::filesystem::create_symlink("one.gif", dir.Path() / "one-link.png");
        const std::vector<std::string> names = dir.Names();

        const CliRun run = RunCli(dir, c.args);
        const std::string input = dir.File(c.input);
        EXPECT_EQ(dir.Names(), names) << c.args.back();
        if (c.message.empty()) {
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(SniffedFormat(input), SniffFormat(files.at(c.input))) << c.input;
            if (c.args.front() == "fill") {
                // All painted but the transparent pixel.
                std::vector<Rgb> painted(6, {1, 2, 3});
                painted[3] = {0, 0, 0};
                EXPECT_EQ(test::PixelsOf(ReadFormat(input).picture), painted) << c.input;
            }
            continue;
        }
        EXPECT_EQ(run.status, 1) << c.args.back();
        EXPECT_EQ(run.err, input + ": " + c.message + "\n");
        EXPECT_EQ(ReadBytes(input), files.at(c.input)) << c.input;
    }
}

// What is never written back fails alone, untouched and without a backup; to another
// file the same inputs are written.
TEST(CliFormats, JpegAndManyFrameFilesAreNotReplaced) {
    TempDir dir;
    test::WriteBytes(dir.File("photo.jpg"), test::FlatGreyJpeg(2, 2, 128, 95));
    test::WriteBytes(dir.File("anim.gif"), TwoFrameGif());
    WriteFormat(dir.File("a.png"), AlphaPicture(), PictureFormat::Png);
    const auto jpeg = ReadBytes(dir.File("photo.jpg"));
    const auto gif = ReadBytes(dir.File("anim.gif"));
    // The two files that are refused come first, and a.png after them is still painted and backed
    // up. With one worker the messages stand in the order of the files.
    const CliRun inPlace =
        RunCli(dir, {"fill", "--fill", "255,0,255", "--keep", "0,0,0", "--in-place", "--backup",
                     "-j", "1", dir.File("photo.jpg"), dir.File("anim.gif"), dir.File("a.png")});
    EXPECT_EQ(inPlace.status, 1);
    EXPECT_EQ(inPlace.err, dir.File("photo.jpg") + ": " + Msg::CannotOverwrite("JPEG") + "\n" +
                               dir.File("anim.gif") + ": " + Msg::CannotOverwriteFrames(2) + "\n");
    EXPECT_EQ(ReadBytes(dir.File("photo.jpg")), jpeg);
    EXPECT_EQ(ReadBytes(dir.File("anim.gif")), gif);
    EXPECT_EQ(dir.Names(),
              (std::vector<std::string>{"a.png", "a_backup.png", "anim.gif", "photo.jpg"}));
    // Index 1 is the red pixel of the first row; it is not in the table, so magenta there shows
    // that the fill was done.
    EXPECT_EQ(test::PixelsOf(ReadFormat(dir.File("a.png")).picture)[1], (Rgb{255, 0, 255}));

    // To another file the first frame is written by itself. That the second is left out is told in
    // a notice, but it is no failure. Of the two pixels the red one is kept and the green one
    // painted black.
    const CliRun frames = RunCli(dir, {"fill", "--fill", "0,0,0", "--keep", "255,0,0", "-o",
                                       dir.File("first.png"), dir.File("anim.gif")});
    EXPECT_EQ(frames.status, 0);
    EXPECT_EQ(frames.err, dir.File("anim.gif") + ": " + Msg::FirstFrameOnly(2) + "\n");
    EXPECT_EQ(test::PixelsOf(ReadFormat(dir.File("first.png")).picture),
              (std::vector<Rgb>{{255, 0, 0}, {0, 0, 0}}));

    // A JPEG result is refused for that file; --format gives it another.
    const std::vector<std::string> toDir = {"fill",     "--fill",    "0,0,0",        "--all",
                                            "--listed", "--out-dir", dir.File("out")};
    std::filesystem::create_directory(dir.Path() / "out");
    auto withInput = [&](std::vector<std::string> args) {
        args.push_back(dir.File("photo.jpg"));
        return args;
    };
    // --out-dir alone changes the folder and not the format, so the result would have to be a
    // JPEG, which is not written. It is told as that file's failure, exit 1, and the folder stays
    // empty.
    const CliRun same = RunCli(dir, withInput(toDir));
    EXPECT_EQ(same.status, 1);
    EXPECT_EQ(same.err, dir.File("photo.jpg") + ": " + Msg::CannotSaveAs("JPEG") + "\n");
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path() / "out"));
    std::vector<std::string> asPng = toDir;
    asPng.insert(asPng.end(), {"--format", "png"});
    // --format changes the extension along with the format: photo.jpg becomes photo.png.
    const CliRun converted = RunCli(dir, withInput(asPng));
    EXPECT_EQ(converted.status, 0) << converted.err;
    EXPECT_EQ(test::PixelsOf(ReadFormat(dir.File("out/photo.png")).picture),
              (std::vector<Rgb>(4, {128, 128, 128})));
}

// An animated PNG is a many-frame file: counted in info's last column, never written
// over (nor backed up) by any command, its default image painted to another file with
// the notice.
TEST(CliFormats, AnAnimatedPngIsNotReplaced) {
    TempDir dir;
    const std::string path = dir.File("anim.png");
    const std::vector<Rgb> frames = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    const std::vector<std::uint8_t> apng = test::MakeAnimatedPng(2, 1, frames);
    test::WriteBytes(path, apng);
    const CliRun info = RunCli(dir, {"info", path});
    EXPECT_EQ(info.status, 0) << info.err;
    // Header size, compression and row order belong to BMP files, so they are dashes for a PNG;
    // the last column counts the three frames.
    EXPECT_EQ(info.out, path + "\t2\t1\t24\t-\t-\t-\tpng\tno\t3\n");

    // Four commands that would write over their own input: fill with --in-place and a backup, fill
    // with -o on the same path, remap with --in-place, and convert from the path to itself. All
    // meet the same refusal, and the folder listing shows that no backup was made before it.
    const std::vector<std::string> inPlace[] = {
        {"fill", "--fill", "1,2,3", "--keep", "0,255,0", "--in-place", "--backup", path},
        {"fill", "--fill", "1,2,3", "--all", "-o", path, path},
        {"remap", "--keep", "1,2,3", "--in-place", path},
        {"convert", path, path},
    };
    for (const std::vector<std::string>& args : inPlace) {
        // The last argument is the path in every command, so the one before it is shown to tell
        // the cases apart.
        SCOPED_TRACE(args.front() + " " + args[args.size() - 2]);
        const CliRun run = RunCli(dir, args);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, path + ": " + Msg::CannotOverwriteFrames(3) + "\n");
        EXPECT_EQ(ReadBytes(path), apng);
        EXPECT_EQ(dir.Names(), std::vector<std::string>{"anim.png"});
    }

    const CliRun first = RunCli(
        dir, {"fill", "--fill", "1,2,3", "--keep", "0,255,0", "-o", dir.File("first.png"), path});
    EXPECT_EQ(first.status, 0);
    EXPECT_EQ(first.err, path + ": " + Msg::FirstFrameOnly(3) + "\n");
    // The default image is the first frame, with two red pixels. Only green is kept, so both are
    // painted.
    EXPECT_EQ(test::PixelsOf(ReadFormat(dir.File("first.png")).picture),
              (std::vector<Rgb>(2, {1, 2, 3})));
}

// Animations as another program writes them: Pillow's, with the default image in the
// animation and outside it.
TEST(CliFormats, AnAnimatedPngOfAnotherWriterIsCountedAndNotReplaced) {
    TempDir dir;
    test::WriteText(dir.File("write.py"),
                    "import sys\n"
                    "from PIL import Image\n"
                    "frames = [Image.new('RGB', (4, 3), c)\n"
                    "          for c in ((255, 0, 0), (0, 255, 0), (0, 0, 255), (9, 9, 9))]\n"
                    "for path, hidden in (('shown.png', False), ('hidden.png', True)):\n"
                    "    frames[0].save(sys.argv[1] + '/' + path, save_all=True,\n"
                    "                   append_images=frames[1:], duration=100, loop=0,\n"
                    "                   default_image=hidden)\n");
    // The folder is handed to the script as its argument, and error output is thrown away, since a
    // machine without Python or Pillow is no failure of the tool: any exit status but 0 skips the
    // test.
    const std::string command =
        "/usr/bin/python3 '" + dir.File("write.py") + "' '" + dir.Path().string() + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0)
        GTEST_SKIP() << "no Python with Pillow to write the animations";
    std::filesystem::remove(dir.File("write.py"));
    for (const char* name : {"shown.png", "hidden.png"}) {
        SCOPED_TRACE(name);
        const std::string path = dir.File(name);
        const std::vector<std::uint8_t> bytes = ReadBytes(path);
        const CliRun info = RunCli(dir, {"info", path});
        EXPECT_EQ(info.status, 0) << info.err;
        // Both files must count four. In hidden.png the default image is not part of the
        // animation, which then has three frames, so the picture outside it has to be counted with
        // them: it too would be lost if the file were written over.
        EXPECT_TRUE(info.out.ends_with("\tpng\tno\t4\n")) << info.out;
        const CliRun run = RunCli(dir, {"fill", "--fill", "1,2,3", "--all", "--in-place", path});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, path + ": " + Msg::CannotOverwriteFrames(4) + "\n");
        EXPECT_EQ(ReadBytes(path), bytes);
    }
}

// What the refusals list as written, as the help and the man page give it.
constexpr const char* kWrittenExtensions = ".bmp .png .gif .webp .tif .tiff";
// The names that --format takes. TIFF has one name here, while a file may end in .tif or .tiff.
constexpr const char* kWrittenNames = "bmp png gif webp tiff";

// The command line alone tells that a result could not be written, so each case is refused as a
// whole: exit 2, one line, nothing on standard output, and the input left alone in its folder with
// its bytes unchanged.
TEST(CliFormats, OutputFormatsAreRefusedBeforeAnythingIsDone) {
    TempDir dir;
    WritePicture(dir.File("in.bmp"));
    const std::string in = dir.File("in.bmp");
    const std::vector<std::string> fill = {"fill", "--fill", "0,0,0", "--all"};
    // JPEG is a known format that is not written, so it gets a message of its own, apart from
    // names that mean nothing to the tool. Capitals make no difference, as out.JPEG shows. A
    // --format that disagrees with the extension given to -o is refused instead of letting one of
    // them win, and with --in-place, where each file keeps its own format, --format is refused
    // altogether.
    const struct {
        std::vector<std::string> args; // after the fill options unless they begin with "convert"
        std::string message;           // empty: any one-line hint
    } cases[] = {
        {{"-o", dir.File("out.xyz"), in},
         Msg::UnknownOutputFormat(dir.File("out.xyz"), kWrittenExtensions)},
        {{"-o", dir.File("out"), in},
         Msg::UnknownOutputFormat(dir.File("out"), kWrittenExtensions)},
        {{"-o", dir.File("out.jpg"), in}, Msg::CannotSaveAs("JPEG")},
        {{"-o", dir.File("out.bmp"), "--format", "png", in},
         Msg::FormatDisagrees("png", dir.File("out.bmp"))},
        {{"--out-dir", dir.File("."), "--format", "jpeg", in}, Msg::CannotSaveAs("JPEG")},
        {{"--out-dir", dir.File("."), "--format", "x.png", in},
         Msg::UnknownFormatName("x.png", kWrittenNames)},
        {{"--in-place", "--format", "png", in}, ""},
        {{"convert", in, dir.File("out.JPEG")}, Msg::CannotSaveAs("JPEG")},
        {{"convert", in, dir.File("out.txt")},
         Msg::UnknownOutputFormat(dir.File("out.txt"), kWrittenExtensions)},
        {{"convert", "--format", "ico", in, "-"}, Msg::UnknownFormatName("ico", kWrittenNames)},
    };
    const auto before = ReadBytes(in);
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        if (args.front() != "convert")
            args.insert(args.begin(), fill.begin(), fill.end());
        const CliRun run = RunCli(dir, args);
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        if (!c.message.empty()) {
            EXPECT_EQ(run.err, "rindel-cli: " + c.message + "\n");
        }
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(dir.Names(), std::vector<std::string>{"in.bmp"});
        EXPECT_EQ(ReadBytes(in), before);
    }
}

// --format decides the extension of the results and with it their names: a.bmp and b.png become
// a.tiff and b.tiff. The format's name may be given in capitals.
TEST(CliFormats, FormatWithOutDirChangesTheNamesAndTheirClashes) {
    TempDir dir;
    std::filesystem::create_directory(dir.Path() / "out");
    WritePicture(dir.File("a.bmp"));
    WriteFormat(dir.File("b.png"), AlphaPicture(), PictureFormat::Png);
    WriteFormat(dir.File("b.gif"), AlphaPicture(), PictureFormat::Gif);
    const std::vector<std::string> base = {"fill",     "--fill",    "0,0,0",        "--all",
                                           "--listed", "--out-dir", dir.File("out")};
    auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> args = base;
        args.insert(args.end(), more.begin(), more.end());
        return args;
    };
    const CliRun run =
        RunCli(dir, with({"--format", "TIFF", dir.File("a.bmp"), dir.File("b.png")}));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(SniffedFormat(dir.File("out/a.tiff")), PictureFormat::Tiff);
    EXPECT_EQ(SniffedFormat(dir.File("out/b.tiff")), PictureFormat::Tiff);
    EXPECT_EQ(test::AlphasOf(ReadFormat(dir.File("out/b.tiff")).picture),
              test::AlphasOf(AlphaPicture()));

    // Without --format each keeps its own name and format.
    const CliRun own = RunCli(dir, with({dir.File("a.bmp"), dir.File("b.gif")}));
    ASSERT_EQ(own.status, 0) << own.err;
    EXPECT_EQ(SniffedFormat(dir.File("out/a.bmp")), PictureFormat::Bmp);
    EXPECT_EQ(SniffedFormat(dir.File("out/b.gif")), PictureFormat::Gif);

    const std::vector<std::string> names = dir.Names();
    // Under their own names b.png and b.gif do not clash, but as PNG both would be out/b.png. The
    // names therefore have to be compared after the extension is changed. The folder still holds
    // the results of the runs above, so the listing is compared with one taken just before.
    const CliRun clash =
        RunCli(dir, with({"--format", "png", dir.File("b.png"), dir.File("b.gif")}));
    EXPECT_EQ(clash.status, 2);
    EXPECT_EQ(clash.err, "rindel-cli: " + Msg::SameOutputTwice(dir.File("out/b.png")) + "\n");
    EXPECT_EQ(dir.Names(), names);
}

// Standard output has no name to tell a format by, so the input's content decides: a PNG comes out
// as a PNG. A JPEG cannot be answered in kind and fails with exit 1 and no output, until --format
// names something else.
TEST(CliFormats, StandardOutputTakesTheInputsFormatUnlessFormatSays) {
    TempDir dir;
    const auto png = EncodePicture(AlphaPicture(), PictureFormat::Png);
    const std::string pngText(png.begin(), png.end());
    const auto jpeg = test::FlatGreyJpeg(2, 2, 128, 95);
    const std::vector<std::string> fill = {"fill",     "--fill", "0,0,0", "--all",
                                           "--listed", "-o",     "-"};
    const struct {
        std::string input;
        std::vector<std::string> args; // after the fill options
        int status;
        PictureFormat format; // Unknown: nothing written
    } cases[] = {
        {pngText, {"-"}, 0, PictureFormat::Png},
        {pngText, {"--format", "bmp", "-"}, 0, PictureFormat::Bmp},
        {std::string(jpeg.begin(), jpeg.end()), {"-"}, 1, PictureFormat::Unknown},
        {std::string(jpeg.begin(), jpeg.end()), {"--format", "webp", "-"}, 0, PictureFormat::Webp},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = fill;
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CliRun run = RunCli(dir, args, {.input = c.input});
        EXPECT_EQ(run.status, c.status) << run.err;
        if (c.format == PictureFormat::Unknown) {
            EXPECT_EQ(run.err, "-: " + Msg::CannotSaveAs("JPEG") + "\n");
            EXPECT_EQ(run.out, "");
            continue;
        }
        const std::vector<std::uint8_t> out(run.out.begin(), run.out.end());
        EXPECT_EQ(SniffFormat(out), c.format);
        // The PNG is 3 pixels wide and the JPEG 2, so the width shows that the result was made
        // from the right input.
        EXPECT_EQ(DecodePicture(out).picture.Width(), c.input == pngText ? 3 : 2);
    }
    // convert follows the same rule between two streams, and the alpha has to come through as
    // well.
    const CliRun convert = RunCli(dir, {"convert", "-", "-"}, {.input = pngText});
    EXPECT_EQ(convert.status, 0) << convert.err;
    EXPECT_EQ(test::AlphasOf(
                  DecodePicture(std::vector<std::uint8_t>(convert.out.begin(), convert.out.end()))
                      .picture),
              test::AlphasOf(AlphaPicture()));
}

TEST(CliFormats, InfoAddsFormatAlphaAndFramesAfterTheBmpColumns) {
    TempDir dir;
    WriteFormat(dir.File("a.png"), AlphaPicture(), PictureFormat::Png);
    test::WriteBytes(dir.File("anim.gif"), TwoFrameGif());
    // Four masks in a 56-byte header, the last of them for alpha: it is this mask that gives the
    // fourth byte of a pixel its meaning and lets info say yes.
    test::WriteBytes(dir.File("alpha.bmp"), test::BmpBuilder()
                                                .Size(1, 1)
                                                .HeaderSize(56)
                                                .BitCount(32)
                                                .Compression(3)
                                                .Masks({0xFF0000, 0xFF00, 0xFF, 0xFF000000})
                                                .Row({1, 2, 3, 4})
                                                .Build());
    WritePicture(dir.File("plain.bmp"));
    const CliRun run = RunCli(dir, {"info", dir.File("a.png"), dir.File("anim.gif"),
                                    dir.File("alpha.bmp"), dir.File("plain.bmp")});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out,
              // The file's own bits: RGBA at 8 bits, a GIF of a four-colour map.
              dir.File("a.png") + "\t3\t2\t32\t-\t-\t-\tpng\tyes\t1\n" + dir.File("anim.gif") +
                  "\t2\t1\t2\t-\t-\t-\tgif\tno\t2\n" + dir.File("alpha.bmp") +
                  "\t1\t1\t32\t56\tBI_BITFIELDS\tbottom-up\tbmp\tyes\t1\n" + dir.File("plain.bmp") +
                  "\t3\t1\t24\t40\tBI_RGB\tbottom-up\tbmp\tno\t1\n");
    // Read from a stream, the same picture has to give the same record, with the dash in place of
    // a name.
    const CliRun piped = RunCli(dir, {"info", "-"}, {.input = ReadText(dir.File("a.png"))});
    EXPECT_EQ(piped.out, "-\t3\t2\t32\t-\t-\t-\tpng\tyes\t1\n");
}

// 1000 x 1000 takes 3,000,000 bytes of rows: a PNG says so in its header, a TIFF does not
// at a fixed place, so it is held to the budget; so is a stream, unless it ended in its
// first bytes.
TEST(CliFormats, OtherFormatsStayWithinTheMemoryBudget) {
    TempDir dir;
    const Bitmap big = test::MakePicture(1000, 1000, [](int, int) { return Rgb{1, 2, 3}; });
    WriteFormat(dir.File("big.png"), big, PictureFormat::Png);
    WriteFormat(dir.File("big.tif"), big, PictureFormat::Tiff);
    WriteFormat(dir.File("big.bmp"), big, PictureFormat::Bmp);
    // A size above the cap is refused as too large, with no room taken for it: a PNG's
    // IHDR claiming 60000 x 60000, a GIF's screen 65535 x 65535.
    std::vector<std::uint8_t> hugePng = EncodePicture(AlphaPicture(), PictureFormat::Png);
    // In a PNG's header the width stands at byte 16 and the height at 20, four bytes each, highest
    // first. Setting the lower two to 0xEA60 gives 60000; the upper two are zero already, as the
    // picture is only 3 x 2.
    for (const std::size_t field : {16, 20}) {
        hugePng[field + 2] = 0xEA;
        hugePng[field + 3] = 0x60;
    }
    // The header's check sum has to match the new numbers, or the file could be refused as damaged
    // instead of as too large.
    test::FixPngCrc(hugePng, 16);
    test::WriteBytes(dir.File("huge.png"), hugePng);
    std::vector<std::uint8_t> hugeGif = TwoFrameGif();
    // A GIF's screen width stands at byte 6 and its height at 8, two bytes each; with every bit
    // set they give 65535, the largest size the fields can hold.
    for (const std::size_t field : {6, 8})
        hugeGif[field] = hugeGif[field + 1] = 0xFF;
    test::WriteBytes(dir.File("huge.gif"), hugeGif);
    const std::string png = ReadText(dir.File("big.png"));
    const std::string tiff = ReadText(dir.File("big.tif"));
    // Makes sure that the two stream cases differ: the PNG of one flat colour has ended within the
    // first bytes, so its size can be told from its header, and the TIFF has not.
    ASSERT_LT(png.size(), kBmpHeadBytes);
    ASSERT_GT(tiff.size(), kBmpHeadBytes);
    // Memory is in MiB. The BMP written as PNG takes 3,000,000 bytes of rows and four times that
    // for the encoder, 15,000,000 together: more than 8 MiB (8,388,608), less than 16 MiB
    // (16,777,216). The two huge pictures are given 1 MiB and must still be told as too large, not
    // as out of resources, so their size has to be judged before memory is asked for.
    const struct {
        std::string input;
        std::string standardInput; // of "-"
        const char* memory;
        std::string message; // empty: done
        std::string output = "out.bmp";
    } cases[] = {
        // A BMP read and written as PNG: its rows and the encoder's four times them.
        {dir.File("big.bmp"), "", "8", Msg::OutOfResources(), "out.png"},
        {dir.File("big.bmp"), "", "16", "", "out.png"},
        {dir.File("big.png"), "", "8", Msg::OutOfResources()},
        {dir.File("big.png"), "", "64", ""},
        {dir.File("big.tif"), "", "8", Msg::PictureTooLarge("TIFF", 1000, 1000)},
        {dir.File("big.tif"), "", "64", ""},
        {"-", png, "8", Msg::OutOfResources()},
        {"-", tiff, "8", Msg::PictureTooLarge("TIFF", 1000, 1000)},
        {"-", tiff, "64", ""},
        {dir.File("huge.png"), "", "1", Msg::PictureTooLarge("PNG", 60000, 60000)},
        {"-", std::string(hugePng.begin(), hugePng.end()), "1",
         Msg::PictureTooLarge("PNG", 60000, 60000)},
        {dir.File("huge.gif"), "", "1", Msg::PictureTooLarge("GIF", 65535, 65535)},
    };
    for (const auto& c : cases) {
        const std::string output = dir.File(c.output);
        // Most cases share out.bmp, so the one before is cleared away: after a failure the file
        // must not exist, and a leftover would look like a result.
        std::filesystem::remove(output);
        const CliRun run = RunCli(
            dir, {"fill", "--fill", "4,5,6", "--all", "--memory", c.memory, "-o", output, c.input},
            {.input = c.standardInput});
        if (c.message.empty()) {
            EXPECT_EQ(run.status, 0) << c.input << " " << run.err;
            EXPECT_EQ(test::PixelsOf(ReadFormat(output).picture),
                      (std::vector<Rgb>(1000 * 1000, {4, 5, 6})));
        } else {
            EXPECT_EQ(run.status, 1) << c.input << " " << c.memory;
            EXPECT_EQ(run.err, c.input + ": " + c.message + "\n");
            EXPECT_FALSE(std::filesystem::exists(output));
        }
    }
}

} // namespace
} // namespace rindel
