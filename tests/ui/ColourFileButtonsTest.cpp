/*
 * Runs the main window's commands for saving and loading the colour table, with the dialogs
 * answered in advance. A test typically sets a table, queues a path or a cancel, runs the command
 * and compares the dialogs and error boxes asked for, the table the program holds and the rows the
 * grid shows. Table and grid are read separately, since a load could change one and not the other.
 * The files are real ones in a temporary folder, so the errors come from the system itself.
 */
#include "MainWindowFixture.h"

#include "core/Messages.h"
#include "formats/BmpWriter.h"
#include "support/Fixtures.h"
#include "support/TempDir.h"
#include "ui/platform/TableGrid.h"
#include "ui/uMain.h"

#include <QHeaderView>
#include <QPushButton>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <string_view>

namespace rindel::ui::test {
namespace {

using rindel::test::DataRows;
using rindel::test::ReadBytes;
using rindel::test::TableRow;
using rindel::test::TempDir;
using rindel::test::WriteText;

std::vector<std::uint8_t> Bytes(std::string_view text) {
    return {text.begin(), text.end()};
}

class ColourFileButtonsTest : public MainWindowFixture<> {
protected:
    ColourFileButtonsTest() { main.show(); }

    // The answer is queued before the command runs, as the dialog takes it from there. nullopt
    // stands for a cancelled dialog.
    void Save(std::optional<std::string> answer) {
        prompts.SaveColourAnswers.push_back(std::move(answer));
        SaveColours();
    }
    void Load(std::optional<std::string> answer) {
        prompts.OpenColourAnswers.push_back(std::move(answer));
        LoadColours();
    }
    // What the grid shows, row by row: as many rows as the view was told of.
    std::vector<TableRow> GridRows() {
        std::vector<TableRow> rows;
        QAbstractItemModel* model = main.StrGrid1->model();
        // The count comes from the view's header, not from the model: had the model grown without
        // telling the view, the new rows would be missing here.
        for (int r = 0; r < main.StrGrid1->verticalHeader()->count(); ++r) {
            TableRow row;
            for (int c = 0; c < 3; ++c)
                row[c] = model->data(model->index(r, c), Qt::DisplayRole).toString().toStdString();
            rows.push_back(row);
        }
        return rows;
    }

    TempDir dir;
};

const Asked kSaveDialog{Asked::Kind::SaveColour, ""};
const Asked kOpenDialog{Asked::Kind::OpenColour, ""};

// Loaded is kept apart from Saved because the file cannot bring back every table as it was.
struct RoundTripCase {
    const char* Name;
    std::vector<TableRow> Saved;
    const char* FileText;
    std::vector<TableRow> Loaded;
};

// An empty cell is written as nothing but loaded as one blank, and a line is cut at its commas
// with only the first three parts kept. So the cells "1,2", "3" and "4" are written as 1,2,3,4 and
// come back as 1, 2 and 3.
const RoundTripCase kRoundTrips[] = {
    {"decimal rows come back unchanged",
     {{"255", "0", "128"}, {"0", "0", "0"}, {"12", "34", "56"}},
     "255,0,128\r\n0,0,0\r\n12,34,56\r\n",
     {{"255", "0", "128"}, {"0", "0", "0"}, {"12", "34", "56"}}},
    {"a blank row comes back as single blanks", {{"", "", ""}}, ",,\r\n", {{" ", " ", " "}}},
    {"empty middle and last cells",
     {{"255", "", "0"}, {"1", "2", ""}},
     "255,,0\r\n1,2,\r\n",
     {{"255", " ", "0"}, {"1", "2", " "}}},
    {"a comma inside a cell splits it", {{"1,2", "3", "4"}}, "1,2,3,4\r\n", {{"1", "2", "3"}}},
};

TEST_F(ColourFileButtonsTest, SavingThenLoadingGivesTheTableBack) {
    for (const RoundTripCase& c : kRoundTrips) {
        SCOPED_TRACE(c.Name);
        const std::string path = dir.File("colours.txt");
        // A longer earlier file is replaced, not written over in part.
        WriteText(path, std::string(200, 'x'));
        SetTable(c.Saved);
        Save(path);
        // Compared byte for byte, so the \r\n line ends count and an x left over from the longer
        // file would show.
        EXPECT_EQ(ReadBytes(path), Bytes(c.FileText));

        // Load into a table of another size, so the row count has to follow the file.
        SetTable({{"9", "9", "9"}, {"8", "8", "8"}, {"7", "7", "7"}, {"6", "6", "6"}});
        Load(path);
        // One dialog for each command and no error box.
        EXPECT_EQ(prompts.Take(), (std::vector<Asked>{kSaveDialog, kOpenDialog}));
        EXPECT_EQ(DataRows(main.Table()), c.Loaded);
        EXPECT_EQ(GridRows(), c.Loaded);
        // The heading row is not part of the file, and a load must leave it in place above the
        // data.
        EXPECT_EQ(main.Table().Cell(0, 0), "R");
    }
}

TEST_F(ColourFileButtonsTest, ALoadedFileWithMoreLinesGrowsTheTable) {
    const std::string path = dir.File("ten.txt");
    std::string text;
    std::vector<TableRow> expected;
    for (int i = 0; i < 10; ++i) {
        text += std::to_string(i) + ",0,0\n";
        expected.push_back({std::to_string(i), "0", "0"});
    }
    WriteText(path, text);
    Load(path);
    EXPECT_EQ(prompts.Take(), (std::vector<Asked>{kOpenDialog}));
    EXPECT_EQ(DataRows(main.Table()), expected);
    EXPECT_EQ(GridRows(), expected);
}

TEST_F(ColourFileButtonsTest, CancellingEitherDialogChangesNothing) {
    const std::vector<TableRow> rows{{"1", "2", "3"}, {"4", "5", "6"}};
    SetTable(rows);
    Save(std::nullopt);
    Load(std::nullopt);
    EXPECT_EQ(prompts.Take(), (std::vector<Asked>{kSaveDialog, kOpenDialog}));
    EXPECT_TRUE(dir.Names().empty());
    EXPECT_EQ(DataRows(main.Table()), rows);
    EXPECT_EQ(GridRows(), rows);
}

TEST_F(ColourFileButtonsTest, AnEmptyFileLeavesTheTable) {
    const std::vector<TableRow> rows{{"1", "2", "3"}};
    SetTable(rows);
    WriteText(dir.File("empty.txt"), "");
    Load(dir.File("empty.txt"));
    // The open dialog alone: an empty file brings up no error box, and it does not clear the table
    // either.
    EXPECT_EQ(prompts.Take(), (std::vector<Asked>{kOpenDialog}));
    EXPECT_EQ(DataRows(main.Table()), rows);
}

// --- Tables of other programs and pictures ---

struct OtherKindCase {
    const char* Name;
    const char* FileName;
    // Called when the case runs, as the test's folder does not exist yet when the table of cases
    // is built.
    std::function<void(const std::string& path)> Write;
    std::vector<TableRow> Loaded;
};

// Hex digits are read in pairs, in either case: ff8000 gives ff = 255, 80 = 128 and 00 = 0. A
// palette's header lines and colour names leave nothing in the table.
const OtherKindCase kOtherKinds[] = {
    {"a GIMP palette",
     "sky.gpl",
     [](const std::string& path) {
         WriteText(path, "GIMP Palette\nName: Sky\nColumns: 4\n#\n255   0   0 Red\n  0 128 "
                         "255\tSky blue\n");
     },
     {{"255", "0", "0"}, {"0", "128", "255"}}},
    {"a hex list",
     "two.hex",
     [](const std::string& path) { WriteText(path, "ff8000\n00FF7f\n"); },
     {{"255", "128", "0"}, {"0", "255", "127"}}},
    // A picture's distinct colours, in the order first met from the top row.
    {"a picture",
     "stripes.bmp",
     [](const std::string& path) {
         SaveBmpFile(rindel::test::MakePicture(
                         3, 2,
                         [](int x, int y) {
                             // Red runs 200, 200, 9 along the top row and the lower row is one
                             // colour, so six pixels give three table rows.
                             return y == 0 ? Rgb{x == 2 ? 9 : 200, 30, 90} : Rgb{1, 2, 3};
                         }),
                     path);
     },
     {{"200", "30", "90"}, {"9", "30", "90"}, {"1", "2", "3"}}},
};

TEST_F(ColourFileButtonsTest, LoadingReadsTheTablesOfOtherProgramsAndPictures) {
    for (const OtherKindCase& c : kOtherKinds) {
        SCOPED_TRACE(c.Name);
        // Three rows to begin with, so the files with two colours have to shrink the table.
        SetTable({{"9", "9", "9"}, {"8", "8", "8"}, {"7", "7", "7"}});
        const std::string path = dir.File(c.FileName);
        c.Write(path);
        Load(path);
        EXPECT_EQ(prompts.Take(), (std::vector<Asked>{kOpenDialog}));
        EXPECT_EQ(DataRows(main.Table()), c.Loaded);
        EXPECT_EQ(GridRows(), c.Loaded);
        EXPECT_EQ(main.Table().Cell(0, 0), "R");
    }
}

TEST_F(ColourFileButtonsTest, AMalformedOrOversizedTableIsRefusedAndTheTableKept) {
    const std::vector<TableRow> rows{{"1", "2", "3"}};
    const std::string gpl = dir.File("bad.gpl");
    WriteText(gpl, "GIMP Palette\n255 0 0 Red\n255 zero 0\n");
    // Past the window's bound of 64 MB, though a hole takes no room on the disk.
    const std::string huge = dir.File("huge.txt");
    WriteText(huge, "1,2,3\n");
    // 64 << 20 is 67,108,864 bytes, and one byte more is the smallest size past the bound.
    std::filesystem::resize_file(huge, (std::uintmax_t{64} << 20) + 1);
    const std::pair<std::string, std::string> cases[] = {
        {gpl, Msg::BadColourTableLine(gpl, 3, "GIMP Palette")},
        {huge, Msg::ColourFileTooLarge(huge, 64)},
    };
    for (const auto& [path, message] : cases) {
        SCOPED_TRACE(path);
        SetTable(rows);
        Load(path);
        EXPECT_EQ(prompts.Take(), (std::vector<Asked>{kOpenDialog, ErrorBox(message)}));
        EXPECT_EQ(DataRows(main.Table()), rows);
        EXPECT_EQ(GridRows(), rows);
    }
}

// Saving picks the command, and Errno is the system error whose text the box must carry.
struct FailureCase {
    const char* Name;
    bool Saving;
    const char* FileName; // inside the test folder
    int Errno;
};

const FailureCase kFailures[] = {
    {"save into a missing folder", true, "missing/colours.txt", ENOENT},
    {"load a missing file", false, "Rindel.txt", ENOENT},
    {"load a folder", false, "folder", EISDIR},
};

TEST_F(ColourFileButtonsTest, AFailedSaveOrLoadShowsTheErrorAndKeepsTheTable) {
    // Needed by "load a folder", and the only name the test's folder may hold after each case.
    std::filesystem::create_directory(dir.Path() / "folder");
    const std::vector<TableRow> rows{{"1", "2", "3"}, {"4", "5", "6"}};
    for (const FailureCase& c : kFailures) {
        SCOPED_TRACE(c.Name);
        SetTable(rows);
        const std::string path = dir.File(c.FileName);
        if (c.Saving)
            Save(path);
        else
            Load(path);
        // The text is looked up by its number, so the test does not depend on the system's
        // wording.
        const std::string systemText = Msg::SystemText(c.Errno);
        EXPECT_EQ(prompts.Take(),
                  (std::vector<Asked>{c.Saving ? kSaveDialog : kOpenDialog,
                                      ErrorBox(c.Saving ? Msg::FileCreate(path, systemText)
                                                        : Msg::FileOpen(path, systemText))}));
        EXPECT_EQ(DataRows(main.Table()), rows);
        EXPECT_EQ(GridRows(), rows);
        // A failed save leaves no file behind and does not create the missing folder.
        EXPECT_EQ(dir.Names(), (std::vector<std::string>{"folder"}));
    }
}

} // namespace
} // namespace rindel::ui::test
