#include "ui/document/Document.h"

#include "DocumentFixtures.h"
#include "core/CompiledTable.h"
#include "core/Messages.h"
#include "core/NearColours.h"
#include "support/Fixtures.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <stdexcept>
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

PictureRead ReadOf(const Bitmap& picture, std::int32_t missingRows = 0,
                   FileIdentity identity = {1, 2, 3, 4, 0}) {
    PictureRead read;
    read.Picture = picture;
    read.Identity = identity;
    read.MissingRows = missingRows;
    return read;
}

const std::uint8_t* PixelsAt(const Bitmap& picture) {
    return std::as_const(picture).ImageData();
}

// What the window does for 実行: the fill runs between the two steps.
void Execute(Document& document, const std::vector<TableRow>& rows) {
    document.Table() = MakeTable(rows);
    Bitmap filled = document.StartExecution({PaintMode::Unlisted, kFill, {}});
    FillFarFrom(document.Before(), filled, CompiledTable(document.Table()), kFill, {});
    document.FinishExecution(filled);
}

std::vector<Rgb> Filled(const std::vector<Rgb>& kept) {
    std::vector<Rgb> pixels;
    for (const Rgb& c : PixelsOf(TwoColours()))
        pixels.push_back(std::find(kept.begin(), kept.end(), c) != kept.end() ? c : kFill);
    return pixels;
}

TEST(Document, StartsWithTheHeaderAndOneBlankRowAndNoPicture) {
    const Document document;
    EXPECT_EQ(document.Table().Cell(0, 0), "R");
    EXPECT_EQ(document.Table().Cell(1, 0), "G");
    EXPECT_EQ(document.Table().Cell(2, 0), "B");
    EXPECT_EQ(DataRows(document.Table()), (std::vector<TableRow>{{"", "", ""}}));
    EXPECT_TRUE(document.Before().IsEmpty());
    EXPECT_TRUE(document.WorkBmp().IsEmpty());
    EXPECT_EQ(document.Mode(), RunMode::Normal);
    EXPECT_FALSE(document.LastRun());
}

struct OpenCase {
    const char* Name;
    std::vector<std::string> Earlier; // opened first
    std::vector<std::string> Chosen;
    RunMode Mode;
    std::vector<std::string> List;
};

void PrintTo(const OpenCase& c, std::ostream* os) {
    *os << c.Name;
}

class DocumentOpenTest : public ::testing::TestWithParam<OpenCase> {};

TEST_P(DocumentOpenTest, TakesThePictureTheFileAndTheMode) {
    const OpenCase& c = GetParam();
    Document document;
    if (!c.Earlier.empty()) {
        document.Open(c.Earlier, ReadOf(MakePicture(2, 2, [](int, int) { return kGreen; })));
        Execute(document, {{"0", "255", "0"}});
    }
    const Bitmap picture = TwoColours();
    document.Open(c.Chosen, ReadOf(picture, 0, {7, 8, 9, 10, 0}));

    EXPECT_EQ(document.Mode(), c.Mode);
    EXPECT_EQ(document.FilePath(), c.Chosen.front());
    EXPECT_EQ(document.FileList(), c.List);
    EXPECT_EQ(document.ShownRow(), 0u);
    // Shown as read, and the working picture shares its pixels until an execution.
    EXPECT_EQ(PixelsOf(document.Before()), PixelsOf(picture));
    EXPECT_EQ(PixelsAt(document.WorkBmp()), PixelsAt(document.Before()));
    EXPECT_FALSE(document.LastRun());
    EXPECT_EQ(document.File().Identity, (FileIdentity{7, 8, 9, 10, 0}));
    EXPECT_EQ(document.File().Current, document.File().Identity);
    EXPECT_FALSE(document.File().HoldsWorkBmp);
    EXPECT_EQ(document.ModeText(), c.Mode == RunMode::Batch ? Msg::BatchMode() : Msg::NormalMode());
}

const OpenCase kOpenCases[] = {
    {"OneFile", {}, {"/p/cat.bmp"}, RunMode::Normal, {}},
    {"ThreeFilesInTheirOrder",
     {},
     {"/p/b.bmp", "/p/a.bmp", "/p/c.png"},
     RunMode::Batch,
     {"/p/b.bmp", "/p/a.bmp", "/p/c.png"}},
    {"OneFileAfterABatch", {"/p/a.bmp", "/p/b.bmp"}, {"/p/cat.bmp"}, RunMode::Normal, {}},
    {"ABatchAfterAResult",
     {"/p/dog.bmp"},
     {"/p/a.bmp", "/p/b.bmp"},
     RunMode::Batch,
     {"/p/a.bmp", "/p/b.bmp"}},
};

INSTANTIATE_TEST_SUITE_P(Cases, DocumentOpenTest, ::testing::ValuesIn(kOpenCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// The document's own list handed back to it, as a reload of the batch's files does.
TEST(Document, OpensItsOwnListAgain) {
    Document document;
    document.Open({"/p/a.bmp", "/p/b.bmp"}, ReadOf(TwoColours()));
    document.Open(document.FileList(), ReadOf(TwoColours()));
    EXPECT_EQ(document.FileList(), (std::vector<std::string>{"/p/a.bmp", "/p/b.bmp"}));
    EXPECT_EQ(document.FilePath(), "/p/a.bmp");
}

TEST(Document, EveryExecutionStartsFromThePictureBefore) {
    Document document;
    document.Open({"/p/cat.bmp"}, ReadOf(TwoColours()));
    Execute(document, {{"255", "0", "0"}});
    EXPECT_EQ(PixelsOf(document.WorkBmp()), Filled({kRed}));
    Execute(document, {{"0", "255", "0"}});
    EXPECT_EQ(PixelsOf(document.WorkBmp()), Filled({kGreen}));
    EXPECT_EQ(PixelsOf(document.Before()), PixelsOf(TwoColours()));

    // The recipe is the table and fill of the moment, made from the picture shown.
    ASSERT_TRUE(document.LastRun());
    EXPECT_EQ(DataRows(document.LastRun()->Table), (std::vector<TableRow>{{"0", "255", "0"}}));
    EXPECT_EQ(document.LastRun()->Recipe.Fill, kFill);
    EXPECT_EQ(PixelsAt(document.LastRun()->Before), PixelsAt(document.Before()));
    EXPECT_EQ(PixelsOf(RemadeResult(*document.LastRun())), Filled({kGreen}));
    // A later edit of the table is not the recipe's.
    document.Table() = MakeTable({{"1", "1", "1"}});
    EXPECT_EQ(PixelsOf(RemadeResult(*document.LastRun())), Filled({kGreen}));
}

// The pixels handed out for the new result are the last result's, and meanwhile the
// working picture is the picture before: no third picture is held.
TEST(Document, AnExecutionFillsIntoTheLastResultsPixels) {
    Document document;
    document.Open({"/p/cat.bmp"}, ReadOf(TwoColours()));
    Execute(document, {{"255", "0", "0"}});
    const std::uint8_t* result = PixelsAt(document.WorkBmp());
    ASSERT_NE(result, PixelsAt(document.Before()));

    document.Table() = MakeTable({{"0", "255", "0"}});
    const Bitmap pixels = document.StartExecution({PaintMode::Unlisted, kFill, {}});
    EXPECT_EQ(PixelsAt(pixels), result);
    EXPECT_EQ(PixelsAt(document.WorkBmp()), PixelsAt(document.Before()));
    EXPECT_FALSE(document.LastRun());
    // A fill that fails here leaves the document as after a reset.
    EXPECT_EQ(PixelsOf(document.WorkBmp()), PixelsOf(TwoColours()));
}

TEST(Document, AResetForgetsTheResultAndKeepsFileAndTable) {
    Document document;
    document.Open({"/p/cat.bmp"}, ReadOf(TwoColours()));
    Execute(document, {{"255", "0", "0"}});
    document.Reset();
    EXPECT_EQ(PixelsAt(document.WorkBmp()), PixelsAt(document.Before()));
    EXPECT_FALSE(document.LastRun());
    EXPECT_EQ(document.FilePath(), "/p/cat.bmp");
    EXPECT_EQ(DataRows(document.Table()), (std::vector<TableRow>{{"255", "0", "0"}}));
}

// Before a read replaces the picture, only a result that can be made again is let go.
struct LetGoCase {
    const char* Name;
    void (*Before)(Document&); // after the load
    bool LetGo;
};

void PrintTo(const LetGoCase& c, std::ostream* os) {
    *os << c.Name;
}

class DocumentLetGoTest : public ::testing::TestWithParam<LetGoCase> {};

TEST_P(DocumentLetGoTest, LetsGoOnlyAResultItCanMakeAgain) {
    const LetGoCase& c = GetParam();
    Document document;
    document.Open({"/p/cat.bmp"}, ReadOf(TwoColours()));
    c.Before(document);
    const std::vector<Rgb> working = PixelsOf(document.WorkBmp());
    const std::uint8_t* workingPixels = PixelsAt(document.WorkBmp());

    EXPECT_EQ(document.LetResultGo(), c.LetGo);
    if (c.LetGo) {
        EXPECT_EQ(PixelsAt(document.WorkBmp()), PixelsAt(document.Before()));
        // The read failed: the result made again is the one let go.
        ASSERT_TRUE(document.LastRun());
        document.ResultRemade(RemadeResult(*document.LastRun()));
        EXPECT_EQ(PixelsOf(document.WorkBmp()), working);
        EXPECT_TRUE(document.LastRun());
    } else {
        EXPECT_EQ(PixelsAt(document.WorkBmp()), workingPixels);
    }
}

const LetGoCase kLetGoCases[] = {
    {"AnExecutionsResult",
     [](Document& d) {
         Execute(d, {{"255", "0", "0"}});
     },
     true},
    {"NothingExecuted", [](Document&) {}, false},
    {"AResetResult",
     [](Document& d) {
         Execute(d, {{"255", "0", "0"}});
         d.Reset();
     },
     false},
    {"AResultWhoseRecipeWasForgotten",
     [](Document& d) {
         Execute(d, {{"255", "0", "0"}});
         d.ForgetLastRun();
     },
     false},
    {"AResultOfAnotherPicture",
     [](Document& d) {
         Execute(d, {{"255", "0", "0"}});
         // A reload of a changed file: the result is the new picture's, made by no run.
         d.Reload(ReadOf(MakePicture(5, 3, [](int, int) { return kGreen; })));
     },
     false},
};

INSTANTIATE_TEST_SUITE_P(Cases, DocumentLetGoTest, ::testing::ValuesIn(kLetGoCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// Whether an overwrite writes anything: never the picture as read over the file as
// read, nor again what the last overwrite wrote over the file it left.
struct OverwriteCase {
    const char* Name;
    std::int32_t MissingRows;
    void (*Then)(Document&);
    std::optional<FileIdentity> Now;
    bool WritesNothing;
};

const FileIdentity kRead{1, 2, 3, 4, 0};
const FileIdentity kWritten{1, 2, 5, 6, 0};
const FileIdentity kOther{1, 2, 7, 8, 0};

void PrintTo(const OverwriteCase& c, std::ostream* os) {
    *os << c.Name;
}

class DocumentOverwriteTest : public ::testing::TestWithParam<OverwriteCase> {};

TEST_P(DocumentOverwriteTest, WritesOnlyWhatTheFileDoesNotHold) {
    const OverwriteCase& c = GetParam();
    Document document;
    document.Open({"/p/cat.bmp"}, ReadOf(TwoColours(), c.MissingRows, kRead));
    c.Then(document);
    EXPECT_EQ(document.OverwriteWritesNothing(c.Now), c.WritesNothing);
}

const OverwriteCase kOverwriteCases[] = {
    {"AsReadOverTheFileAsRead", 0, [](Document&) {}, kRead, true},
    {"AsReadOverAChangedFile", 0, [](Document&) {}, kOther, false},
    {"AsReadOverAMissingFile", 0, [](Document&) {}, std::nullopt, false},
    // A file cut short takes its missing rows.
    {"AFileCutShort", 12, [](Document&) {}, kRead, false},
    {"AResult", 0,
     [](Document& d) {
         Execute(d, {{"255", "0", "0"}});
     },
     kRead, false},
    // A table that keeps every colour changes nothing: the pixels decide.
    {"AResultThatChangedNothing", 0,
     [](Document& d) {
         Execute(d, {{"255", "0", "0"}, {"0", "255", "0"}});
     },
     kRead, true},
    {"AgainAfterAnOverwrite", 0,
     [](Document& d) {
         Execute(d, {{"255", "0", "0"}});
         d.Overwritten(kWritten);
     },
     kWritten, true},
    {"AgainOverAFileChangedSince", 0,
     [](Document& d) {
         Execute(d, {{"255", "0", "0"}});
         d.Overwritten(kWritten);
     },
     kOther, false},
    {"ANewResultAfterAnOverwrite", 0,
     [](Document& d) {
         Execute(d, {{"255", "0", "0"}});
         d.Overwritten(kWritten);
         Execute(d, {{"0", "255", "0"}});
     },
     kWritten, false},
    {"AResetAfterAnOverwrite", 0,
     [](Document& d) {
         Execute(d, {{"255", "0", "0"}});
         d.Overwritten(kWritten);
         d.Reset();
     },
     kWritten, false},
    // Save as over the picture's own file may have written another format.
    {"AfterASaveOverItsOwnFile", 0,
     [](Document& d) {
         Execute(d, {{"255", "0", "0"}});
         d.SavedOverOwnFile(kWritten);
     },
     kWritten, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, DocumentOverwriteTest, ::testing::ValuesIn(kOverwriteCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(Document, TheBatchsListShowsTheFileShown) {
    Document document;
    document.Open({"/p/a.bmp", "/p/b.bmp", "/p/c.bmp"}, ReadOf(TwoColours()));
    document.ShowListed(2, ReadOf(TwoColours(), 0, kOther));
    EXPECT_EQ(document.FilePath(), "/p/c.bmp");
    EXPECT_EQ(document.ShownRow(), 2u);
    EXPECT_EQ(document.File().Identity, kOther);
    EXPECT_EQ(document.Mode(), RunMode::Batch);
    // The list as the batch's check shows it again finds the file where it is.
    document.ListShown(document.FileList());
    EXPECT_EQ(document.ShownRow(), 2u);
    document.ListShown({"/p/x.bmp"});
    EXPECT_EQ(document.ShownRow(), 0u);
    // A row past the list is a caller's fault and changes nothing.
    EXPECT_THROW(document.ShowListed(3, ReadOf(TwoColours())), std::out_of_range);
    EXPECT_EQ(document.FilePath(), "/p/c.bmp");
}

TEST(Document, TheModeTextTellsOfMissingRowsWhileThatPictureIsShown) {
    Document document;
    document.Open({"/p/a.bmp", "/p/b.bmp"}, ReadOf(TwoColours(), 7));
    EXPECT_EQ(document.ModeText(), Msg::MissingRowsNotice(7));
    document.ShowListed(1, ReadOf(TwoColours()));
    EXPECT_EQ(document.ModeText(), Msg::BatchMode());
    document.Open({"/p/a.bmp"}, ReadOf(TwoColours(), 2));
    EXPECT_EQ(document.ModeText(), Msg::MissingRowsNotice(2));
    document.Reload(ReadOf(TwoColours()));
    EXPECT_EQ(document.ModeText(), Msg::NormalMode());
}

} // namespace
} // namespace rindel::ui
