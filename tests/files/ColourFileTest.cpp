/*
 * Checks the way from a colour file's bytes to table cells and back: decoding to UTF-8, splitting
 * into lines, splitting a line into items, storing the items in a row, and writing rows out again.
 * The first tests call these steps directly on literal inputs, and the later ones mostly go
 * through real files in a temporary directory. Expected errors are built by the Msg functions from
 * a path and an errno value, so a failure must name the right file and cause. The failure tests
 * also check that the old file or the old table survives.
 */
#include "files/ColourFile.h"

#include "core/Error.h"
#include "core/Messages.h"
#include "support/Fixtures.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace rindel {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using Row = test::TableRow;
using Rows = std::vector<Row>;
using test::DataRows;
using test::MakeTable;

std::string FileText(const std::string& path) {
    const auto bytes = test::ReadBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// Returns a text in either case, so that a missing failure shows up as "(no error)" in the
// comparison. An exception other than Error passes through and fails the test by itself.
std::string ErrorOf(auto&& action) {
    try {
        action();
    } catch (const Error& e) {
        return e.what();
    }
    return "(no error)";
}

// Reads the text back through a file, the way the load command does.
Rows Load(std::string_view fileText, const Rows& before = {{"", "", ""}}) {
    TempDir dir;
    test::WriteText(dir.File("t.txt"), fileText);
    // The rows from before are in place when the file is read, so one that wrongly survives shows
    // up in the result.
    SpecifiedColorTable table = MakeTable(before);
    ReadColourFile(table, dir.File("t.txt"));
    return DataRows(table);
}

// ---- Lines to cells ----

struct LineCase {
    std::string line;
    // "" stands for a cell the line had no item for, " " for an item that was there but empty.
    Row cells;
};

// GoogleTest finds this by the argument's namespace and uses it to show the line in place of the
// struct's raw bytes.
void PrintTo(const LineCase& c, std::ostream* os) {
    *os << '"' << c.line << '"';
}

class LineToRow : public ::testing::TestWithParam<LineCase> {};

TEST_P(LineToRow, StoresTheItemsOfTheLine) {
    const LineCase& c = GetParam();
    // The row starts out filled, so a short line must clear the cells it does not reach: "255,0"
    // has to leave "" in the third, not "old".
    SpecifiedColorTable table = MakeTable({{"old", "old", "old"}});
    StoreItems(table, 1, SplitItems(c.line));
    EXPECT_EQ(DataRows(table), Rows{c.cells});
}

// A quote counts only at the start of an item: 12"3 keeps it, while "12"34 closes after 12 and
// starts a new item at 34. An unclosed quote takes the rest of the line, commas included. Control
// bytes such as 0x01 and 0x1F separate like blanks, but 0x7F is kept. Items past the third are
// dropped, so 1,,,,2 stores 1 and two blanks.
const LineCase kLineCases[] = {
    {"255,0,255", {"255", "0", "255"}},
    {" \t255 , 0 ,255 \t", {"255", "0", "255"}},
    {"255 0 255", {"255", "0", "255"}},
    {"255\t0\t\t255", {"255", "0", "255"}},
    {"255,,255", {"255", " ", "255"}},
    {"255, ,255", {"255", " ", "255"}},
    {",,", {" ", " ", " "}},
    {",", {" ", " ", ""}},
    {"255,0,", {"255", "0", " "}},
    {"255,0, ", {"255", "0", ""}},
    {"255,0", {"255", "0", ""}},
    {"", {"", "", ""}},
    {"  \t ", {"", "", ""}},
    {"1,2,3,4", {"1", "2", "3"}},
    {"1,,,,2", {"1", " ", " "}},
    {"\"1 2\",3", {"1 2", "3", ""}},
    {"\"a\"\"b\",9", {"a\"b", "9", ""}},
    {"\"\",5", {" ", "5", ""}},
    {"12\"3,4", {"12\"3", "4", ""}},
    {"\"12\"34,5", {"12", "34", "5"}},
    {"\"12,3", {"12,3", "", ""}},
    {"\"a\"\"b", {"a\"b", "", ""}},
    {"\"a,\" , \"b c\"", {"a,", "b c", ""}},
    {"255;0;0", {"255;0;0", "", ""}},
    {"R,G,B", {"R", "G", "B"}},
    {"\x01"
     "1\x1F"
     "2\x7F",
     {"1", "2\x7F", ""}},
    {"\xE3\x80\x80"
     "1,２",
     {"\xE3\x80\x80"
      "1",
      "２", ""}}, // a full-width space is no blank
};

INSTANTIATE_TEST_SUITE_P(Lines, LineToRow, ::testing::ValuesIn(kLineCases));

TEST(ColourFile, SplitItemsKeepsEmptyItemsThatStoreItemsMakesBlank) {
    EXPECT_EQ(SplitItems(",,"), (std::vector<std::string>{"", "", ""}));
    // Blanks after the last comma make no item, whereas a comma that ends the line is followed by
    // an empty one, as in the case above.
    EXPECT_EQ(SplitItems("1,2, "), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(SplitItems(" "), std::vector<std::string>{});
    EXPECT_EQ(SplitItems("a b,c"), (std::vector<std::string>{"a", "b", "c"}));
}

TEST(ColourFile, StoreItemsLeavesOtherRowsAlone) {
    SpecifiedColorTable table = MakeTable({{"1", "1", "1"}, {"2", "2", "2"}, {"3", "3", "3"}});
    // Two items for three cells: the empty one becomes a blank, and the missing third clears the
    // old "2".
    StoreItems(table, 2, {"", "x"});
    EXPECT_EQ(DataRows(table), (Rows{{"1", "1", "1"}, {" ", "x", ""}, {"3", "3", "3"}}));
}

// ---- Bytes to lines ----

TEST(ColourFile, SplitLinesEndsLinesAtCrLfOrThePair) {
    using Lines = std::vector<std::string>;
    // A line end closes a line and does not open another, so "0,0,0\r\n" is one line. LF followed
    // by CR is no pair and counts as two ends. A 0x00 byte ends the text, which is why those
    // inputs carry an explicit length: a plain literal would be cut before reaching the function.
    const struct {
        std::string bytes;
        Lines lines;
    } cases[] = {
        {"", {}},
        {"0,0,0\r\n", {"0,0,0"}},
        {"0,0,0\r\n\r\n", {"0,0,0", ""}},
        {"0,0,0", {"0,0,0"}},
        {"a\nb\rc\r\nd", {"a", "b", "c", "d"}},
        {"a\n\rb", {"a", "", "b"}},
        {"a\r\rb", {"a", "", "b"}},
        {"\r\n", {""}},
        {"\n\n", {"", ""}},
        {"\r\n\n", {"", ""}},
        {std::string("a\r\nb\0c\r\nd", 9), {"a", "b"}},
        {std::string("\0a", 2), {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitLines(c.bytes), c.lines) << testing::PrintToString(c.bytes);
}

// ---- Decoding ----

TEST(ColourFile, DecodingKeepsUtf8AndReadsAnythingElseAsCodePage932) {
    // One bad sequence changes the reading of the whole file: C0 AF is invalid UTF-8, so it
    // becomes two half-width katakana. A lead byte does not swallow a line end, so 81 before CR LF
    // gives one U+FFFD and the line still ends. The cut at 0x00 comes before decoding: 82 00 51 is
    // reduced to a lone 82, hence a single U+FFFD.
    const struct {
        std::string bytes;
        std::string text;
    } cases[] = {
        {"255,0,255\r\n", "255,0,255\r\n"},
        {"\xEF\xBB\xBF"
         "1,2,3",
         "\xEF\xBB\xBF"
         "1,2,3"}, // a byte-order mark stays
        {"２５５,\xE3\x80\x80", "２５５,\xE3\x80\x80"},
        // The same texts as written on Windows: ２５５ and the full-width space.
        {"\x82\x51\x82\x54\x82\x54,\x81\x40", "２５５,\xE3\x80\x80"},
        {"\xB1\\~", "\xEF\xBD\xB1\\~"}, // half-width katakana; 5C and 7E stay ASCII
        // Bytes of no character: one U+FFFD each, or one for a pair shaped like one.
        {"\x80,1", "\xEF\xBF\xBD,1"},
        {"\xFF\xFE", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"1\x81\r\n2", "1\xEF\xBF\xBD\r\n2"},
        {"1\x81", "1\xEF\xBF\xBD"},
        {"\x85\x40"
         "1",
         "\xEF\xBF\xBD"
         "1"},
        // Invalid UTF-8 in an otherwise UTF-8 file: the whole file is code page 932.
        {"\xC0\xAF", "\xEF\xBE\x80\xEF\xBD\xAF"},
        {"\xED\xA0\x80", "恝\xEF\xBF\xBD"},
        // The 0x00 rule looks at the file's own bytes.
        {std::string("1,2\0\x82\x51", 6), "1,2"},
        {std::string("\x82\0\x51", 3), "\xEF\xBF\xBD"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DecodeColourFileText(c.bytes), c.text) << testing::PrintToString(c.bytes);
}

TEST(ColourFile, AFileWrittenOnWindowsLoadsAsUtf8) {
    // 82 51 is the full-width 2, 82 54 the full-width 5, and 81 40 the full-width space, here
    // inside quotes that loading removes.
    EXPECT_EQ(Load("\x82\x51\x82\x54\x82\x54,0,\"\x81\x40\"\r\n"),
              (Rows{{"２５５", "0", "\xE3\x80\x80"}}));
}

// ---- Writing ----

TEST(ColourFile, WritesOneLinePerDataRowEachEndingInCrLf) {
    // Cells go out as they are, with no quoting or trimming, so a cell holding 1,2 turns its row
    // into a line of four items.
    const struct {
        Rows rows;
        std::string text;
    } cases[] = {
        {{{"255", "0", "255"}, {"0", "0", "0"}}, "255,0,255\r\n0,0,0\r\n"},
        {{{"", "", ""}}, ",,\r\n"},
        {{{"255", "", "0"}}, "255,,0\r\n"},
        {{{"1,2", "3", "4"}}, "1,2,3,4\r\n"},
        {{{" 7 ", "\"x", "２５５"}}, " 7 ,\"x,２５５\r\n"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        SpecifiedColorTable table = MakeTable(c.rows);
        // Row 0 is the header, and its text must not appear in the file.
        table.SetCell(0, 0, "not written");
        WriteColourFile(table, dir.File("t.txt"));
        EXPECT_EQ(FileText(dir.File("t.txt")), c.text);
    }
}

TEST(ColourFile, WritingReplacesAnExistingFileAndKeepsTheNameAsGiven) {
    TempDir dir;
    // Much longer than the seven bytes written next, so an overwrite without truncation would
    // leave x's behind.
    test::WriteText(dir.File("Rindel"), std::string(100, 'x'));
    WriteColourFile(MakeTable({{"1", "2", "3"}}), dir.File("Rindel"));
    EXPECT_EQ(FileText(dir.File("Rindel")), "1,2,3\r\n");
    // The single name shows that no extension was added and no helper file was left.
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"Rindel"});
}

TEST(ColourFile, ACreateFailureNamesThePathAndWritesNothing) {
    TempDir dir;
    // A regular file used as a folder in the second path gives ENOTDIR, where a missing folder
    // gives ENOENT.
    test::WriteText(dir.File("plain"), "x");
    const struct {
        std::string path;
        int error;
    } cases[] = {
        {dir.File("missing/t.txt"), ENOENT},
        {dir.File("plain/t.txt"), ENOTDIR},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ErrorOf([&] { WriteColourFile(SpecifiedColorTable(), c.path); }),
                  Msg::FileCreate(c.path, Msg::SystemText(c.error)));
    }
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"plain"});
    EXPECT_EQ(FileText(dir.File("plain")), "x");
}

// A file size limit makes the write fail part-way, as a full disk would.
TEST(ColourFile, AWriteFailingPartWayLeavesTheOldFile) {
    TempDir dir;
    const std::string path = dir.File("t.txt");
    test::WriteText(path, "9,9,9\r\n");
    // With its first row this makes 1001 rows of at least four bytes each (two commas, CR and LF),
    // over 4000 bytes against a limit of 1000.
    SpecifiedColorTable table;
    for (int i = 0; i < 1000; ++i)
        AddRow(table);

    // Declared outside the block so that the limit is gone before the checks read the file back.
    std::string message;
    {
        const test::FileSizeLimit limit(1000);
        message = ErrorOf([&] { WriteColourFile(table, path); });
    }

    EXPECT_EQ(message, Msg::StreamWriteTo(path, Msg::SystemText(EFBIG)));
    EXPECT_EQ(FileText(path), "9,9,9\r\n");
    // The part already written must not stay behind under another name.
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"t.txt"});
}

// ---- Reading ----

TEST(ColourFile, ReadingReplacesTheDataRowsByTheLines) {
    const Rows ten(10, Row{"7", "7", "7"});
    // Covers fewer lines than rows (ten shrink to three) and more (one grows to ten). Literals are
    // split after an escape because "\01" would be one octal escape, and a hex escape takes in any
    // hex digits after it.
    const struct {
        std::string text;
        Rows before;
        Rows after;
    } cases[] = {
        {"255,0,255\r\n0,0,0\r\n", {{"", "", ""}}, {{"255", "0", "255"}, {"0", "0", "0"}}},
        {"1,2,3\r\n4,5,6\r\n7,8,9\r\n", ten, {{"1", "2", "3"}, {"4", "5", "6"}, {"7", "8", "9"}}},
        {"1,1,1\n2,2,2\n3,3,3\n4,4,4\n5,5,5\n6,6,6\n7,7,7\n8,8,8\n9,9,9\n0,0,0",
         {{"x", "x", "x"}},
         {{"1", "1", "1"},
          {"2", "2", "2"},
          {"3", "3", "3"},
          {"4", "4", "4"},
          {"5", "5", "5"},
          {"6", "6", "6"},
          {"7", "7", "7"},
          {"8", "8", "8"},
          {"9", "9", "9"},
          {"0", "0", "0"}}},
        {"1,2,3\r4,5,6\r", {{"", "", ""}}, {{"1", "2", "3"}, {"4", "5", "6"}}},
        {"\r\n", ten, {{"", "", ""}}},
        {"1,2,3\r\n\r\n", {{"", "", ""}}, {{"1", "2", "3"}, {"", "", ""}}},
        {"R,G,B\r\n", {{"", "", ""}}, {{"R", "G", "B"}}},
        {"\xEF\xBB\xBF"
         "1,2,3\r\n",
         {{"", "", ""}},
         {{"\xEF\xBB\xBF"
           "1",
           "2", "3"}}},
        // No line: the table stays as it was.
        {"", ten, ten},
        {std::string("\0"
                     "1,2,3\r\n",
                     8),
         ten, ten},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Load(c.text, c.before), c.after) << testing::PrintToString(c.text);
}

TEST(ColourFile, ReadingNeverTouchesTheHeader) {
    TempDir dir;
    test::WriteText(dir.File("t.txt"), "R,G,B\r\n1,2,3\r\n");
    SpecifiedColorTable table;
    // The first argument is the column and the second the row. The line R,G,B in the file is
    // ordinary data, so it fills row 1 and this header cell keeps "red".
    table.SetCell(0, 0, "red");
    ReadColourFile(table, dir.File("t.txt"));
    EXPECT_EQ(table.Cell(0, 0), "red");
    EXPECT_EQ(table.Cell(1, 0), "G");
    EXPECT_EQ(table.DataRowCount(), 2);
}

// What a save and a load do to each kind of cell, and to it again at the next round.
TEST(ColourFile, SaveAndLoadRoundTrips) {
    // An empty row needs two rounds to settle: it is saved as ",," and loads as three blanks,
    // which are saved as " , , " and lose the last one, since a blank after the final comma is no
    // item. The cell "x opens a quote that swallows its row into x,0,0, and the next save writes
    // that without quotes, so it splits again.
    const struct {
        Rows rows;
        Rows once;
        Rows twice;
    } cases[] = {
        {{{"255", "0", "128"}, {"1", "2", "3"}, {"10", "20", "30"}},
         {{"255", "0", "128"}, {"1", "2", "3"}, {"10", "20", "30"}},
         {{"255", "0", "128"}, {"1", "2", "3"}, {"10", "20", "30"}}},
        {{{"", "", ""}}, {{" ", " ", " "}}, {{" ", " ", ""}}},
        {{{"255", "", "0"}}, {{"255", " ", "0"}}, {{"255", " ", "0"}}},
        {{{"1", "2", ""}}, {{"1", "2", " "}}, {{"1", "2", ""}}},
        {{{" 7 ", "8", "9"}}, {{"7", "8", "9"}}, {{"7", "8", "9"}}},
        {{{"1,2", "3", "4"}}, {{"1", "2", "3"}}, {{"1", "2", "3"}}},
        {{{"\"x", "0", "0"}}, {{"x,0,0", "", ""}}, {{"x", "0", "0"}}},
        {{{"２５５", "$FF", "abc"}}, {{"２５５", "$FF", "abc"}}, {{"２５５", "$FF", "abc"}}},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const std::string path = dir.File("t.txt");
        SpecifiedColorTable table = MakeTable(c.rows);
        WriteColourFile(table, path);
        ReadColourFile(table, path);
        EXPECT_EQ(DataRows(table), c.once);
        WriteColourFile(table, path);
        ReadColourFile(table, path);
        EXPECT_EQ(DataRows(table), c.twice);
    }
}

TEST(ColourFile, BlankRowFileIsFourBytesAndLoadsAsThreeBlanks) {
    TempDir dir;
    const std::string path = dir.File("t.txt");
    // A new table already has one empty data row, so the file gets a line; an empty file would
    // leave the table unchanged on loading.
    SpecifiedColorTable table;
    WriteColourFile(table, path);
    EXPECT_EQ(FileText(path), ",,\r\n");
    ReadColourFile(table, path);
    EXPECT_EQ(DataRows(table), (Rows{{" ", " ", " "}}));
}

TEST(ColourFile, AnOpenFailureNamesThePathAndKeepsTheTable) {
    TempDir dir;
    fs::create_directory(dir.Path() / "folder");
    // Without the FIFO its case would meet ENOENT instead of EINVAL.
    ASSERT_EQ(::mkfifo(dir.File("fifo.txt").c_str(), 0600), 0);
    const struct {
        std::string path;
        int error;
    } cases[] = {
        {dir.File("Rindel.txt"), ENOENT},
        {dir.File("missing/Rindel.txt"), ENOENT},
        {dir.File("folder"), EISDIR},
        // Neither waits: a FIFO for a writer, a device for an end.
        {dir.File("fifo.txt"), EINVAL},
        {"/dev/zero", EINVAL},
    };
    const SpecifiedColorTable before = MakeTable({{"1", "2", "3"}, {"4", "5", "6"}});
    for (const auto& c : cases) {
        // A fresh copy for each case, so that damage done by one cannot carry over to the next.
        SpecifiedColorTable table = before;
        EXPECT_EQ(ErrorOf([&] { ReadColourFile(table, c.path); }),
                  Msg::FileOpen(c.path, Msg::SystemText(c.error)));
        EXPECT_EQ(table, before);
    }
}

// This process's own memory opens like a file, but reading its first page fails.
TEST(ColourFile, AReadFailureAfterOpeningKeepsTheTable) {
    const std::string path = "/proc/self/mem";
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0)
        GTEST_SKIP() << "no " << path;
    char byte = 0;
    // Offset 0 stands for address 0, which is normally unmapped. The same read is tried here
    // first, since a system that allows it cannot produce the failure.
    const bool readFails = ::read(fd, &byte, 1) < 0;
    ::close(fd);
    if (!readFails)
        GTEST_SKIP() << path << " can be read";

    const SpecifiedColorTable before = MakeTable({{"1", "2", "3"}, {"4", "5", "6"}});
    SpecifiedColorTable table = before;
    // Unlike a failure to open, this message carries no path.
    EXPECT_EQ(ErrorOf([&] { ReadColourFile(table, path); }), Msg::StreamRead());
    EXPECT_EQ(table, before);
}

// Inputs kept from fuzzing: each must load, giving one data row per line.
TEST(ColourFile, KeptFuzzInputsLoad) {
    const fs::path folder = fs::path(RINDEL_TEST_DATA_DIR) / "fuzz" / "colourfile";
    // Stops here because iterating over a missing folder would throw.
    ASSERT_TRUE(fs::is_directory(folder)) << folder;
    int count = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const auto bytes = test::ReadBytes(entry.path().string());
        const std::size_t lines =
            SplitLines(DecodeColourFileText(std::string(bytes.begin(), bytes.end()))).size();
        SpecifiedColorTable table;
        ReadColourFile(table, entry.path().string());
        // A file with no lines leaves the new table's single row in place, hence at least 1.
        EXPECT_EQ(table.DataRowCount(), std::max<int>(1, static_cast<int>(lines))) << entry.path();
        ++count;
    }
    // An empty folder would otherwise pass without testing anything.
    EXPECT_GT(count, 0);
}

} // namespace
} // namespace rindel
