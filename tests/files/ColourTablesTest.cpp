/*
 * Checks how a colour table is read from several palette formats through one entry point,
 * ReadColourTable, and how RecogniseColourTable tells them apart by content and name. The text
 * formats share a path: a TextCase goes through ExpectCases to Load, which writes the bytes to a
 * temporary file, reads them into a prepared table and returns the path, rows and message. Load
 * itself checks that the header is kept and that a failed read leaves the rows alone, so the tests
 * built on it need not repeat this. Later tests cover the size limit, paths that are no regular
 * files, and the wording of the messages.
 */
#include "files/ColourTables.h"

#include "core/Error.h"
#include "core/Messages.h"
#include "files/ColourFile.h"
#include "support/Fixtures.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <span>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace rindel {
namespace {

namespace fs = std::filesystem;
using test::DataRows;
using test::MakeTable;
using test::TempDir;
using Row = test::TableRow;
using Rows = std::vector<Row>;
using namespace std::string_literals;

// The largest value of the type, for tests in which the size limit must not play a part.
constexpr std::uint64_t kNoLimit = std::numeric_limits<std::uint64_t>::max();
// Three different rows, so that a read which drops, reorders or overwrites some of them on failure
// is noticed.
const Rows kBefore = {{"9", "9", "9"}, {"8", "8", "8"}, {"7", "7", "7"}};
// What a valid palette without colours gives: one row of empty cells. This differs from an empty
// colour file, which leaves kBefore in place.
const Rows kNoColour = {{"", "", ""}};

// Returns "" when nothing is thrown, so an empty error stands for success in Loaded and in the
// comparisons below. Exceptions other than Error are left to fail the test.
std::string ErrorOf(auto&& action) {
    try {
        action();
    } catch (const Error& e) {
        return e.what();
    }
    return "";
}

struct Loaded {
    // Kept because the messages quote the path, and the temporary directory in it is known only
    // once Load has run.
    std::string path;
    Rows rows;
    std::string error;
};

// Writes bytes to a file of that name and reads it into a table of three rows whose
// header was renamed; the header must survive, and a failure must leave the rows.
Loaded Load(std::string_view name, std::string_view bytes, std::uint64_t maxBytes = kNoLimit) {
    TempDir dir;
    Loaded out;
    out.path = dir.File(name);
    test::WriteText(out.path, bytes);
    SpecifiedColorTable table = MakeTable(kBefore);
    // Renames one header cell and leaves the next at its default "G", so both a reset and an
    // overwrite of the header would be seen.
    table.SetCell(0, 0, "赤");
    out.error = ErrorOf([&] { ReadColourTable(table, out.path, maxBytes); });
    out.rows = DataRows(table);
    EXPECT_EQ(table.Cell(0, 0), "赤");
    EXPECT_EQ(table.Cell(1, 0), "G");
    if (!out.error.empty()) {
        EXPECT_EQ(out.rows, kBefore) << "a failed read changed the table";
    }
    return out;
}

// A case of a text format: the rows it gives, or the line its message names (badLine)
// or the number of lines after which it ends too early (endsAfter).
struct TextCase {
    std::string text;
    Rows rows;
    // Counted from 1, which leaves 0 free to mean that no line is at fault.
    long long badLine = 0;
    // Uses -1 for "not this case" because 0 is a real answer: an empty file ends after 0 lines.
    long long endsAfter = -1;
};

// Works out the one message a case should give, or "" when neither number is set. The format is
// the name the message must contain, not the one used for recognising the file; that comes from
// fileName and the text.
void ExpectCases(std::string_view fileName, std::string_view format,
                 std::span<const TextCase> cases) {
    for (const TextCase& c : cases) {
        const Loaded got = Load(fileName, c.text);
        std::string expected;
        if (c.badLine > 0)
            expected = Msg::BadColourTableLine(got.path, c.badLine, format);
        else if (c.endsAfter >= 0)
            expected = Msg::ColourTableEndsEarly(got.path, c.endsAfter, format);
        EXPECT_EQ(got.error, expected) << testing::PrintToString(c.text);
        // Rows are compared only for a successful read. After a failure Load has already required
        // them to equal kBefore, and the rows of such a case are left empty.
        if (expected.empty()) {
            EXPECT_EQ(got.rows, c.rows) << testing::PrintToString(c.text);
        }
    }
}

TEST(ColourTables, GimpPalettes) {
    const TextCase cases[] = {
        {"GIMP Palette\nName: Test\nColumns: 4\n#\n  0   0   0\tBlack\n255 255 255\tWhite\n",
         {{"0", "0", "0"}, {"255", "255", "255"}}},
        // A byte-order mark, CR LF, tabs, Japanese and missing names.
        {"\xEF\xBB\xBFGIMP Palette\r\nName: 日本の色\r\n255\t0\t128\t赤紫\r\n1 2 3\r\n",
         {{"255", "0", "128"}, {"1", "2", "3"}}},
        {"GIMP Palette\n\n# comment\n  # indented comment\n10 20 30 Dark red 2\n\n007 010 000\n",
         {{"10", "20", "30"}, {"7", "10", "0"}}},
        {"GIMP Palette\r1 2 3\r4 5 6", {{"1", "2", "3"}, {"4", "5", "6"}}},
        {"GIMP Palette\nName: empty\nColumns: 0\n# nothing\n", kNoColour},
        {"GIMP Palette", kNoColour},
        // Malformed lines, named by their number.
        {"GIMP Palette\n255 0\n", {}, 2},
        {"GIMP Palette\n\n# c\n1 2 256 too bright\n", {}, 4},
        {"GIMP Palette\n1 2 -3\n", {}, 2},
        {"GIMP Palette\n1 2 +3\n", {}, 2},
        {"GIMP Palette\n1 2 3x\n", {}, 2},
        {"GIMP Palette\n1,2,3\n", {}, 2},
        {"GIMP Palette\nName: a\n1 2 3\nName: b\n", {}, 4},
        {"GIMP Palette\r\n1 2 3\r\n4 5 six\r\n", {}, 3},
        {"GIMP Palette\r1 2 3\r\rbad", {}, 4},
        {"GIMP Palette\n99999999999999999999 0 0\n", {}, 2},
        // Named .gpl, so read as a palette even without the first line.
        {"1 2 3\n", {}, 1},
        {"GIMP Palette x\n1 2 3\n", {}, 1},
        {"", {}, 0, 0},
    };
    ExpectCases("colours.gpl", "GIMP Palette", cases);
}

TEST(ColourTables, HexLists) {
    const TextCase cases[] = {
        {"ff0000\n00FF00\r\n#0000fF\n\n  abcdef \t\n",
         {{"255", "0", "0"}, {"0", "255", "0"}, {"0", "0", "255"}, {"171", "205", "239"}}},
        {"\xEF\xBB\xBF"
         "000000\r\n",
         {{"0", "0", "0"}}},
        {"", kNoColour},
        {"\n\r\n", kNoColour},
        {"ff000\n", {}, 1},
        {"ff00000\n", {}, 1},
        {"ff00gg\n", {}, 1},
        {"#\n", {}, 1},
        {"##ff0000\n", {}, 1},
        {"ff0000\n0x00ff00\n", {}, 2},
        {"ff 00 00\n", {}, 1},
        {"\n\nzzzzzz\n", {}, 3},
        {"ff0000 red\n", {}, 1},
    };
    ExpectCases("palette.hex", "HEX", cases);
}

TEST(ColourTables, JascPalettes) {
    const TextCase cases[] = {
        {"JASC-PAL\r\n0100\r\n3\r\n255 0 0\r\n0 255 0\r\n0 0 255\r\n",
         {{"255", "0", "0"}, {"0", "255", "0"}, {"0", "0", "255"}}},
        {"\xEF\xBB\xBFJASC-PAL\n0100\n1\n  1\t2  3  \n\n\n", {{"1", "2", "3"}}},
        {"JASC-PAL\n0100\n0\n", kNoColour},
        {"JASC-PAL\n0101\n1\n1 2 3\n", {}, 2},
        {"JASC-PAL\n0100\nsixteen\n", {}, 3},
        {"JASC-PAL\n0100\n-1\n", {}, 3},
        {"JASC-PAL\n0100\n99999999999\n", {}, 3},
        {"JASC-PAL\n0100\n1\n1 2 3 4\n", {}, 4},
        {"JASC-PAL\n0100\n1\n1 2\n", {}, 4},
        {"JASC-PAL\n0100\n1\n1 2 300\n", {}, 4},
        {"JASC-PAL\n0100\n2\n1 2 3\n\n4 5 6\n", {}, 5},
        // More colours than counted, or fewer; a large count is not trusted.
        {"JASC-PAL\n0100\n1\n1 2 3\n4 5 6\n", {}, 5},
        {"JASC-PAL\n0100\n3\n1 2 3\n4 5 6\n", {}, 0, 5},
        {"JASC-PAL\n0100\n2147483647\n1 2 3\n", {}, 0, 4},
        {"JASC-PAL\n0100\n", {}, 0, 2},
        {"JASC-PAL", {}, 0, 1},
        {"", {}, 0, 0},
        {"JASC-PAL2\n0100\n0\n", {}, 1},
        {"0100\n0\n", {}, 1},
    };
    ExpectCases("paintshop.pal", "JASC-PAL", cases);
}

TEST(ColourTables, CvatLabelMaps) {
    // The colour is the second field between colons and needs exactly three numbers separated by
    // commas; blanks may surround them but cannot replace the commas. The label may be empty, and
    // the fields after the colour may be absent, as in "sea:0,128,255". A line with an empty
    // colour field gives no row, while "car", with no colon at all, is an error.
    const TextCase cases[] = {
        {"# label:color_rgb:parts:actions\nbackground:0,0,0::\ncar:255,0,0:wheel,door:open\n"
         ":1,2,3::\n人:10, 20 ,30::\n",
         {{"0", "0", "0"}, {"255", "0", "0"}, {"1", "2", "3"}, {"10", "20", "30"}}},
        {"\xEF\xBB\xBF"
         "sky:0,0,255::\r\n\r\n  # water\r\nsea:0,128,255\r\n",
         {{"0", "0", "255"}, {"0", "128", "255"}}},
        // A label given no colour has none to keep.
        {"person:::\nroad:128,64,128::\n", {{"128", "64", "128"}}},
        {"# label:color_rgb:parts:actions\n", kNoColour},
        {"car:255,0::\n", {}, 1},
        {"car:255,0,0,0::\n", {}, 1},
        {"car:256,0,0::\n", {}, 1},
        {"car:a,b,c::\n", {}, 1},
        {"car:1 2 3::\n", {}, 1},
        {"# header\n\ncar\n", {}, 3},
        {"sky:0,0,255::\r\ncar:-1,0,0::\r\n", {}, 2},
    };
    ExpectCases("labelmap.txt", "CVAT labelmap", cases);
}

// Entry i of the table is (i, 255 - i, i / 2); the counted form ends in count and index.
std::string AdobeTable(int count = -1, int transparent = 0xFFFF) {
    std::string bytes;
    for (int i = 0; i < 256; ++i) {
        bytes += static_cast<char>(i);
        bytes += static_cast<char>(255 - i);
        bytes += static_cast<char>(i / 2);
    }
    if (count >= 0) {
        for (const int value : {count, transparent}) {
            // High byte first: a count of 257 becomes 01 01, and 3 becomes 00 03.
            bytes += static_cast<char>(value >> 8);
            bytes += static_cast<char>(value & 0xFF);
        }
    }
    return bytes;
}

// The rows expected for the first count entries, using the same formula as AdobeTable, so entry 2
// is 2, 253, 1.
Rows AdobeRows(int count) {
    Rows rows;
    for (int i = 0; i < count; ++i)
        rows.push_back({std::to_string(i), std::to_string(255 - i), std::to_string(i / 2)});
    return rows;
}

TEST(ColourTables, AdobeTables) {
    // The counted tables still hold all 256 entries; the count alone decides how many become rows,
    // so AdobeTable(3) gives three. A count of 0 gives the single empty row.
    const struct {
        std::string bytes;
        Rows rows;
    } good[] = {
        {AdobeTable(), AdobeRows(256)},    {AdobeTable(3), AdobeRows(3)},
        {AdobeTable(3, 1), AdobeRows(3)}, // the transparent entry is still a colour
        {AdobeTable(256), AdobeRows(256)}, {AdobeTable(0), kNoColour},
    };
    for (const auto& c : good) {
        const Loaded got = Load("photoshop.act", c.bytes);
        EXPECT_EQ(got.error, "");
        EXPECT_EQ(got.rows, c.rows) << c.bytes.size();
    }

    // 257 is the first count past the 256 entries. 0xFFFF shows that the two bytes are taken as an
    // unsigned number, since as a signed one they would be -1.
    for (const int count : {257, 0xFFFF}) {
        const Loaded got = Load("photoshop.act", AdobeTable(count));
        EXPECT_EQ(got.error, Msg::BadAdobeTableCount(got.path, count));
    }
    // None of these is 768 or 772: they lie just beside the two accepted sizes, or are nothing at
    // all, or twice 768.
    for (const std::size_t size : {0, 767, 769, 771, 773, 1536}) {
        // Two counted tables make 1544 bytes, enough to be cut down to the longest size tried,
        // 1536, without padding.
        std::string bytes = AdobeTable(3) + AdobeTable(3);
        bytes.resize(size);
        const Loaded got = Load("photoshop.ACT", bytes);
        EXPECT_EQ(got.error, Msg::BadAdobeTableSize(got.path, size));
    }
}

TEST(ColourTables, RiffPalettesAreRefusedByName) {
    // Header, "data" chunk: version 0x0300, one entry (red, green, blue, flags).
    const std::string riff = "RIFF\x14\0\0\0PAL data\x08\0\0\0\0\x03\x01\0\xff\0\0\0"s;
    // The content decides here, so the refusal must be the same under a fitting extension, another
    // one and none.
    for (const std::string_view name : {"windows.pal", "windows.txt", "windows"}) {
        const Loaded got = Load(name, riff);
        EXPECT_EQ(got.error, Msg::RiffPaletteNotRead(got.path)) << name;
    }
    // Any RIFF file named .pal too: not read as JASC text.
    const Loaded wave = Load("sound.pal", "RIFF\x04\0\0\0WAVE"s);
    EXPECT_EQ(wave.error, Msg::RiffPaletteNotRead(wave.path));
}

TEST(ColourTables, TheKindIsToldByContentFirstThenByName) {
    const std::string adobe = AdobeTable();
    // "GIMP Palette\n" is 13 characters and takes the place of the first 13 bytes, so the length
    // stays at 768. Named .act, such bytes count as an Adobe table in spite of how they begin.
    const std::string adobeLikeGimp = "GIMP Palette\n" + adobe.substr(13);
    using K = ColourTableKind;
    // Content comes before the name, so a .hex file that starts as a GIMP palette is one; the
    // exception is a .act file of a full table's size. The name decides next, by its last
    // extension only and without regard to case: "a.hex.txt" and a folder called "palettes.hex" do
    // not count. Without a telling name, a label map is known by its header comment or by its
    // first line that is neither blank nor comment, which must have the closing colons:
    // "sky:0,0,255" alone stays a colour file.
    const struct {
        std::string path;
        std::string bytes;
        ColourTableKind kind;
    } cases[] = {
        {"a.txt", "GIMP Palette\n1 2 3\n", K::GimpPalette},
        {"a.txt", "\xEF\xBB\xBFGIMP Palette  \r\n", K::GimpPalette},
        {"a", "GIMP Palette", K::GimpPalette},
        {"a.hex", "GIMP Palette\nff0000\n", K::GimpPalette},
        {"a.txt", "GIMP Palettes\n", K::ColourFile},
        {"a.txt", " GIMP Palette\n", K::GimpPalette},
        {"a.gpl", "1,2,3\n", K::GimpPalette},
        {"a.hex", "1,2,3\n", K::HexList},
        {"dir/a.HeX", "ff0000\n", K::HexList},
        {"a.txt", "ff0000\n", K::ColourFile},
        {"a.hex.txt", "ff0000\n", K::ColourFile},
        {"palettes.hex/keep.txt", "ff0000\n", K::ColourFile},
        {"a.txt", "JASC-PAL\r\n0100\r\n0\r\n", K::JascPalette},
        {"a.pal", "0100\n", K::JascPalette},
        {"a.pal", std::string("RIFF\0\0\0\0WAVE", 12), K::RiffPalette},
        {"a.txt", std::string("RIFF\0\0\0\0PAL ", 12), K::RiffPalette},
        {"a.txt", std::string("RIFF\0\0\0\0WEBP", 12), K::ColourFile},
        {"a.act", adobe, K::AdobeTable},
        {"a.act", adobeLikeGimp, K::AdobeTable},
        {"a.act", "GIMP Palette\n", K::GimpPalette},
        {"a.act", "1,2,3\n", K::AdobeTable},
        {"a.txt", adobe, K::ColourFile},
        {"labelmap.txt", "1,2,3\n", K::CvatLabelMap},
        {"/data/set/LabelMap.TXT", "", K::CvatLabelMap},
        {"labelmap.txt.bak", "1,2,3\n", K::ColourFile},
        {"my_labelmap.txt", "1,2,3\n", K::ColourFile},
        {"labels.txt", "# label:color_rgb:parts:actions\n", K::CvatLabelMap},
        {"labels.txt", "\n# other comment\nsky:0,0,255::\n", K::CvatLabelMap},
        {"labels.txt", "sky:0,0,255\n", K::ColourFile},
        {"labels.txt", "sky:0,0:255:\n", K::ColourFile},
        {"labels.txt", "255,0,0\nsky:0,0,255::\n", K::ColourFile},
        {"a.txt", "255,0,0\r\n", K::ColourFile},
        {"a.txt", "", K::ColourFile},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RecogniseColourTable(c.path, c.bytes), c.kind)
            << c.path << " " << testing::PrintToString(c.bytes);
}

// Through the file too: a palette's text in a .txt is read as the palette.
TEST(ColourTables, APaletteNamedTxtIsReadByItsContent) {
    EXPECT_EQ(Load("keep.txt", "GIMP Palette\n1 2 3 x\n").rows, (Rows{{"1", "2", "3"}}));
    EXPECT_EQ(Load("keep.txt", "JASC-PAL\n0100\n1\n4 5 6\n").rows, (Rows{{"4", "5", "6"}}));
    EXPECT_EQ(Load("keep.txt", "# label:color_rgb:parts:actions\nsky:7,8,9::\n").rows,
              (Rows{{"7", "8", "9"}}));
}

// Whatever is no other kind is a colour file, read by its own reader with every rule:
// items as they are, an empty file leaving the table alone, the mark kept, CP932.
TEST(ColourTables, AColourFileIsReadAsReadColourFileReadsIt) {
    // No palette rule may leak in: "ff0000" stays one item instead of becoming a colour, and 300
    // is stored although it exceeds 255.
    const struct {
        std::string name;
        std::string text;
        Rows rows;
    } cases[] = {
        {"keep.txt",
         "255,0,255\r\n\"1 2\",3\r\n,,\r\n",
         {{"255", "0", "255"}, {"1 2", "3", ""}, {" ", " ", " "}}},
        {"keep.txt", "ff0000\n1 2 300 name\n", {{"ff0000", "", ""}, {"1", "2", "300"}}},
        {"keep.txt",
         "\xEF\xBB\xBF"
         "1,2,3",
         {{"\xEF\xBB\xBF"
           "1",
           "2", "3"}}},
        {"keep", "\x82\x51\x82\x54\x82\x54,0,0\r\n", {{"２５５", "0", "0"}}},
        {"keep.txt", "", kBefore},
    };
    for (const auto& c : cases) {
        const Loaded got = Load(c.name, c.text);
        EXPECT_EQ(got.error, "");
        EXPECT_EQ(got.rows, c.rows) << testing::PrintToString(c.text);

        TempDir dir;
        test::WriteText(dir.File(c.name), c.text);
        SpecifiedColorTable table = MakeTable(kBefore);
        // Runs the same text through the plain reader against the same expected rows, which ties
        // the two readers together instead of testing ReadColourTable alone.
        ReadColourFile(table, dir.File(c.name));
        EXPECT_EQ(DataRows(table), c.rows) << "ReadColourFile itself";
    }
}

TEST(ColourTables, AFileOverTheLimitIsRefusedWhateverItsKind) {
    const struct {
        std::string name;
        std::string text;
    } cases[] = {
        {"keep.gpl", "GIMP Palette\n1 2 3\n"},
        {"keep.txt", "1,2,3\r\n4,5,6\r\n"},
        {"keep.act", AdobeTable()},
    };
    for (const auto& c : cases) {
        // The limit is inclusive: a file of exactly that many bytes is read, and one byte less is
        // refused. The 0 in the message is the limit in whole MiB, which these small limits do not
        // reach.
        const Loaded at = Load(c.name, c.text, c.text.size());
        EXPECT_EQ(at.error, "") << c.name;
        const Loaded over = Load(c.name, c.text, c.text.size() - 1);
        EXPECT_EQ(over.error, Msg::ColourFileTooLarge(over.path, 0)) << c.name;
    }
    // One byte over 1 MiB, so the message shows 1. The lines are all empty, which would make a
    // valid HEX list, so only the size can cause the refusal.
    const Loaded mib = Load("keep.hex", std::string((1 << 20) + 1, '\n'), 1 << 20);
    EXPECT_EQ(mib.error, Msg::ColourFileTooLarge(mib.path, 1));
}

// A file under /proc tells a size of 0 and holds more: the limit holds for what is read.
TEST(ColourTables, TheLimitHoldsForBytesBeyondTheToldSize) {
    const std::string path = "/proc/self/status";
    struct stat info {};
    // Skips where the file is absent or reports a real size, since then the case under test does
    // not arise.
    if (::stat(path.c_str(), &info) != 0 || info.st_size != 0)
        GTEST_SKIP() << path << " tells its size";
    SpecifiedColorTable table = MakeTable(kBefore);
    // With a reported size of 0, a check of that size alone would pass the limit of 16; the
    // refusal has to come from counting what is read.
    EXPECT_EQ(ErrorOf([&] { ReadColourTable(table, path, 16); }), Msg::ColourFileTooLarge(path, 0));
    EXPECT_EQ(DataRows(table), kBefore);
}

TEST(ColourTables, AnythingButARegularFileGivesTheOpenMessageAndNoWait) {
    TempDir dir;
    fs::create_directory(dir.Path() / "folder.gpl");
    // The names matter: these FIFOs are called like a HEX list and a label map, so a fitting name
    // must not lead to an attempt to read them. The test stops if one cannot be made, because its
    // case would then see ENOENT.
    ASSERT_EQ(::mkfifo(dir.File("fifo.hex").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(dir.File("labelmap.txt").c_str(), 0600), 0);
    const struct {
        std::string path;
        int error;
    } cases[] = {
        {dir.File("missing.pal"), ENOENT},
        {dir.File("folder.gpl"), EISDIR},
        {dir.File("fifo.hex"), EINVAL},
        {dir.File("labelmap.txt"), EINVAL},
        {"/dev/zero", EINVAL},
    };
    for (const auto& c : cases) {
        SpecifiedColorTable table = MakeTable(kBefore);
        EXPECT_EQ(ErrorOf([&] { ReadColourTable(table, c.path, kNoLimit); }),
                  Msg::FileOpen(c.path, Msg::SystemText(c.error)));
        EXPECT_EQ(DataRows(table), kBefore);
    }
}

TEST(ColourTables, MessagesNameTheFileTheLineAndTheFormat) {
    // Spelled out in full because the other tests build their expected text with the same Msg
    // functions and would not notice a change in the wording or in the order of the arguments.
    EXPECT_EQ(Msg::BadColourTableLine("a.gpl", 3, "GIMP Palette"),
              "ファイル \"a.gpl\" の 3 行目は GIMP Palette 形式として正しくありません");
    EXPECT_EQ(Msg::ColourTableEndsEarly("a.pal", 5, "JASC-PAL"),
              "ファイル \"a.pal\" は JASC-PAL 形式としては行が足りません（全 5 行）");
    EXPECT_EQ(Msg::BadAdobeTableSize("a.act", 700),
              "ファイル \"a.act\" は Adobe Color Table 形式の大きさ（768 または 772 "
              "バイト）ではありません（700 バイト）");
    EXPECT_EQ(Msg::BadAdobeTableCount("a.act", 300),
              "ファイル \"a.act\" の色数 300 は Adobe Color Table 形式の上限 256 を越えています");
    EXPECT_EQ(Msg::RiffPaletteNotRead("a.pal"),
              "ファイル \"a.pal\" は RIFF 形式のパレットで、読み込めません。GIMP Palette "
              "形式か JASC-PAL 形式で保存し直してください");
}

// The fuzz target's seeds are real tables of each kind: each is told and read as one.
TEST(ColourTables, FuzzSeedsReadAsTheirKinds) {
    const fs::path folder = fs::path(RINDEL_TEST_DATA_DIR) / "fuzz" / "colourtables";
    ASSERT_TRUE(fs::is_directory(folder)) << folder;
    int count = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        // Other files in the folder are passed over, as they need not be valid tables.
        if (!entry.path().filename().string().starts_with("seed-"))
            continue;
        const std::string path = entry.path().string();
        const auto bytes = test::ReadBytes(path);
        EXPECT_NE(RecogniseColourTable(path, std::string(bytes.begin(), bytes.end())),
                  ColourTableKind::ColourFile)
            << path;
        SpecifiedColorTable table;
        EXPECT_EQ(ErrorOf([&] { ReadColourTable(table, path, kNoLimit); }), "") << path;
        // Row 1 is the first data row. A palette without colours also reads without an error, so
        // this check is what shows that a seed really holds a colour.
        EXPECT_FALSE(IsBlankRow(table, 1)) << path;
        ++count;
    }
    // Fails if the folder has no seed file, when the loop would have checked nothing.
    EXPECT_GT(count, 0);
}

} // namespace
} // namespace rindel
