#include "ui/document/Document.h"

#include "DocumentFixtures.h"
#include "core/CompiledTable.h"
#include "core/Error.h"
#include "core/NearColours.h"
#include "support/Fixtures.h"
#include "support/TempDir.h"

#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace rindel::ui {
namespace {

using rindel::test::DataRows;
using rindel::test::MakePicture;
using rindel::test::MakeTable;
using rindel::test::PixelsOf;
using rindel::test::TableRow;

using namespace fixtures;

PictureRead ReadOf(const Bitmap& picture) {
    PictureRead read;
    read.Picture = picture;
    return read;
}

const std::vector<TableRow> kStart = {{"1", "2", "3"}, {"4", "5", "6"}};

// What the user sees of the document: the table's rows, the fill texts, the result.
struct Seen {
    std::vector<TableRow> Rows;
    FillTexts Fill;
    std::vector<Rgb> Result;
    friend bool operator==(const Seen&, const Seen&) = default;
};

void PrintTo(const Seen& seen, std::ostream* os) {
    *os << seen.Rows.size() << " rows, fill " << seen.Fill.Red << "," << seen.Fill.Green << ","
        << seen.Fill.Blue << ", " << seen.Result.size() << " pixels";
}

class DocumentUndoTest : public ::testing::Test {
protected:
    DocumentUndoTest() {
        document.Open({"/p/cat.bmp"}, ReadOf(TwoColours()));
        document.Table() = MakeTable(kStart);
    }

    // 実行 as the window runs it; asStep false for a change's own execution.
    void Execute(bool asStep = true) {
        Bitmap filled = document.StartExecution({PaintMode::Unlisted, kFill, {}}, asStep);
        FillFarFrom(document.Before(), filled, CompiledTable(document.Table()), kFill, {});
        document.FinishExecution(filled);
    }
    // Undo or redo, with the result the window would make.
    bool Step(bool undo) {
        const bool stepped = undo ? document.Undo() : document.Redo();
        if (std::optional<Execution> run = document.TakeResultToMake()) {
            // Meanwhile the working picture is the picture before.
            EXPECT_EQ(PixelsOf(document.WorkBmp()), PixelsOf(document.Before()));
            const Bitmap made = RemadeResult(*run);
            document.ResultMade(made, std::move(*run));
        }
        return stepped;
    }
    Seen Now() const {
        return {DataRows(document.Table()), document.Fill(), PixelsOf(document.WorkBmp())};
    }

    Document document;
};

struct ActCase {
    const char* Name;
    std::function<void(Document&, const std::string& folder)> Act;
    std::vector<TableRow> Rows; // after the act
    FillTexts Fill;
};

void PrintTo(const ActCase& c, std::ostream* os) {
    *os << c.Name;
}

class DocumentActTest : public DocumentUndoTest, public ::testing::WithParamInterface<ActCase> {};

TEST_P(DocumentActTest, UndoPutsBackAndRedoDoesAgain) {
    const ActCase& c = GetParam();
    rindel::test::TempDir folder;
    const Seen before = Now();
    c.Act(document, folder.Path().string());
    const Seen after = Now();
    EXPECT_EQ(after.Rows, c.Rows);
    EXPECT_EQ(after.Fill, c.Fill);

    ASSERT_TRUE(document.CanUndo());
    EXPECT_FALSE(document.CanRedo());
    ASSERT_TRUE(Step(true));
    EXPECT_EQ(Now(), before);
    EXPECT_FALSE(document.CanUndo());
    ASSERT_TRUE(Step(false));
    EXPECT_EQ(Now(), after);
    EXPECT_FALSE(document.CanRedo());
}

const FillTexts kDefaultFill;

const ActCase kActCases[] = {
    {"ACell",
     [](Document& d, auto&) { d.EditCell(1, 2, "77"); },
     {{"1", "2", "3"}, {"4", "77", "6"}},
     kDefaultFill},
    {"AnAddedRow",
     [](Document& d, auto&) { d.AddRow(); },
     {{"1", "2", "3"}, {"4", "5", "6"}, {"0", "0", "0"}},
     kDefaultFill},
    {"ADeletedRow",
     [](Document& d, auto&) { EXPECT_TRUE(d.DeleteRow()); },
     {{"1", "2", "3"}},
     kDefaultFill},
    {"TheTableReset", [](Document& d, auto&) { d.ResetTable(); }, {{"", "", ""}}, kDefaultFill},
    {"AppliedPicks",
     [](Document& d, auto&) {
         d.ApplyPicks(MakeTable({{"9", "9", "9"}, {"8", "8", "8"}, {"7", "7", "7"}}));
     },
     {{"9", "9", "9"}, {"8", "8", "8"}, {"7", "7", "7"}},
     kDefaultFill},
    {"AColourFile",
     [](Document& d, const std::string& folder) {
         const std::string path = folder + "/kept.txt";
         rindel::test::WriteText(path, "10,20,30\r\n40,50,60\r\n");
         d.ReadColourFile(path, 1 << 20);
     },
     {{"10", "20", "30"}, {"40", "50", "60"}},
     kDefaultFill},
    {"TheFillColour",
     [](Document& d, auto&) { d.EditFill(1, "128"); },
     kStart,
     {"255", "128", "255"}},
};

INSTANTIATE_TEST_SUITE_P(Acts, DocumentActTest, ::testing::ValuesIn(kActCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// An act that changes nothing, or fails, leaves no step that would undo nothing.
TEST_F(DocumentUndoTest, AnActThatChangesNothingIsNoStep) {
    document.EditCell(0, 1, "1");
    document.EditFill(0, "255");
    document.Reset(); // nothing executed
    EXPECT_THROW(document.ReadColourFile("/nonexistent/kept.txt", 1 << 20), Error);
    document.ResetTable();
    document.ResetTable();
    EXPECT_FALSE(document.DeleteRow()); // the one row left stays
    ASSERT_TRUE(document.Undo());       // the first reset
    EXPECT_EQ(DataRows(document.Table()), kStart);
    EXPECT_FALSE(document.CanUndo());
}

// Typing on in one fill box is one step; another box, or any act between, starts another.
TEST_F(DocumentUndoTest, TypingInOneFillBoxIsOneStep) {
    for (const char* text : {"1", "12", "128"})
        document.EditFill(0, text);
    document.EditFill(1, "6");
    document.EditFill(1, "64");
    document.AddRow();
    document.EditFill(1, "6");

    const std::vector<FillTexts> back = {
        {"128", "64", "255"}, {"128", "64", "255"}, {"128", "0", "255"}, {"255", "0", "255"}};
    for (const FillTexts& fill : back) {
        ASSERT_TRUE(Step(true));
        EXPECT_EQ(document.Fill(), fill);
    }
    EXPECT_EQ(DataRows(document.Table()), kStart);
    EXPECT_FALSE(document.CanUndo());
    // Redo after undo does not merge with the act before the undo.
    ASSERT_TRUE(Step(false));
    document.EditFill(0, "1280");
    ASSERT_TRUE(Step(true));
    EXPECT_EQ(document.Fill(), (FillTexts{"128", "0", "255"}));
}

TEST_F(DocumentUndoTest, AnActAfterUndoEndsRedo) {
    document.AddRow();
    ASSERT_TRUE(Step(true));
    ASSERT_TRUE(document.CanRedo());
    document.EditCell(0, 1, "99");
    EXPECT_FALSE(document.CanRedo());
    EXPECT_FALSE(document.Redo());
}

// Each execution is a step: undo shows the result before it, made again from its recipe.
TEST_F(DocumentUndoTest, UndoAndRedoWalkTheExecutions) {
    const Seen loaded = Now();
    document.Table() = MakeTable({{"255", "0", "0"}});
    Execute();
    const Seen red = Now();
    document.EditCell(0, 1, "0");
    document.EditCell(1, 1, "255");
    Execute();
    const Seen green = Now();
    ASSERT_NE(red.Result, green.Result);

    const Seen walk[] = {{green.Rows, green.Fill, red.Result}, // the second execution undone
                         {{{"0", "0", "0"}}, red.Fill, red.Result},
                         red,
                         {red.Rows, red.Fill, loaded.Result}};
    for (const Seen& expected : walk) {
        ASSERT_TRUE(Step(true));
        EXPECT_EQ(Now(), expected);
    }
    // The first table came in through the reference: no step of its own.
    EXPECT_FALSE(document.CanUndo());
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(Step(false));
    EXPECT_EQ(Now(), green);
    ASSERT_TRUE(document.LastRun());
    EXPECT_EQ(DataRows(document.LastRun()->Table), green.Rows);
}

TEST_F(DocumentUndoTest, ExecutingWhatIsShownAgainIsNoStep) {
    Execute();
    Execute();
    ASSERT_TRUE(Step(true));
    EXPECT_FALSE(document.LastRun());
    EXPECT_FALSE(document.CanUndo());
}

// A change's own execution belongs to the change: one undo puts back both the table and
// the result the table had made.
TEST_F(DocumentUndoTest, AChangesOwnExecutionIsPartOfItsStep) {
    document.Table() = MakeTable({{"255", "0", "0"}});
    Execute();
    const Seen red = Now();
    document.EditCell(0, 1, "0");
    document.EditCell(1, 1, "255");
    Execute(false);
    const Seen green = Now();

    ASSERT_TRUE(Step(true));
    EXPECT_EQ(Now(), (Seen{{{"0", "0", "0"}}, red.Fill, red.Result}));
    ASSERT_TRUE(Step(false));
    EXPECT_EQ(Now(), green);
}

// Undo of やり直し shows the result again.
TEST_F(DocumentUndoTest, AResetIsAStep) {
    Execute();
    const Seen result = Now();
    document.Reset();
    ASSERT_TRUE(Step(true));
    EXPECT_EQ(Now(), result);
}

// Another picture: the results undo knew were of the picture before, and go; the
// table's steps stay, the steps that then differ in nothing do not.
TEST_F(DocumentUndoTest, AnotherPictureKeepsTheTablesStepsAndNotTheResults) {
    document.EditCell(0, 1, "255");
    document.EditCell(1, 1, "0");
    Execute();
    const Bitmap other = MakePicture(4, 4, [](int, int) { return kGreen; });
    document.Open({"/p/dog.bmp"}, ReadOf(other));

    ASSERT_TRUE(Step(true));
    EXPECT_EQ(DataRows(document.Table()),
              (std::vector<TableRow>{{"255", "2", "3"}, {"4", "5", "6"}}));
    EXPECT_EQ(PixelsOf(document.WorkBmp()), PixelsOf(other));
    ASSERT_TRUE(Step(true));
    EXPECT_EQ(DataRows(document.Table()), kStart);
    EXPECT_FALSE(document.CanUndo());
    EXPECT_FALSE(document.TakeResultToMake());
}

// Neither the steps nor a fill that failed keep any of a replaced picture: a huge one
// would be held on past its load.
TEST_F(DocumentUndoTest, NothingOfAReplacedPictureIsKept) {
    Bitmap replaced = TwoColours();
    document.Open({"/p/cat.bmp"}, ReadOf(replaced));
    Execute();
    document.EditCell(0, 1, "255");
    Execute();
    ASSERT_TRUE(Step(true));
    (void)document.StartExecution({PaintMode::Unlisted, kFill, {}}); // and the fill fails here
    document.Open({"/p/dog.bmp"}, ReadOf(MakePicture(2, 2, [](int, int) { return kGreen; })));

    // Shared with nothing else, the picture is written over in its own pixels.
    const std::uint8_t* pixels = std::as_const(replaced).ImageData();
    replaced.CopyPixelsFrom(TwoColours());
    EXPECT_EQ(std::as_const(replaced).ImageData(), pixels);
}

// A fill that fails after its step was taken: undo makes the lost result again.
TEST_F(DocumentUndoTest, UndoBringsBackTheResultAFailedExecutionLost) {
    Execute();
    const Seen result = Now();
    document.EditCell(0, 1, "255");
    (void)document.StartExecution({PaintMode::Unlisted, kFill, {}}); // and the fill fails here
    EXPECT_FALSE(document.LastRun());
    ASSERT_TRUE(Step(true));
    EXPECT_EQ(Now(), (Seen{{{"255", "2", "3"}, {"4", "5", "6"}}, result.Fill, result.Result}));
}

// Steps are bounded in number and in the table rows they hold.
TEST_F(DocumentUndoTest, StepsAreBounded) {
    for (int i = 0; i < 3 * static_cast<int>(History::kMaxSteps); ++i)
        document.EditCell(0, 1, std::to_string(i));
    int undone = 0;
    while (document.Undo())
        ++undone;
    EXPECT_EQ(undone, static_cast<int>(History::kMaxSteps));
    EXPECT_EQ(document.Table().Cell(0, 1), std::to_string(2 * History::kMaxSteps - 1));

    // A table that takes more than half the rows: only the latest step of it is kept.
    const int huge = static_cast<int>(History::kMaxRows / 2) + 10;
    document.Table().SetRowCount(huge);
    for (const char* text : {"a", "b", "c"})
        document.EditCell(0, huge - 1, text);
    undone = 0;
    while (document.Undo())
        ++undone;
    EXPECT_EQ(undone, 1);
    EXPECT_EQ(document.Table().Cell(0, huge - 1), "b");
}

} // namespace
} // namespace rindel::ui
