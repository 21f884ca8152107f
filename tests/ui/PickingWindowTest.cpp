#include "KeyInput.h"
#include "MainWindowFixture.h"
#include "ModalMain1.h"
#include "ScriptedPrompts.h"

#include "core/Bitmap.h"
#include "core/ColourText.h"
#include "core/Messages.h"
#include "support/Fixtures.h"
#include "support/Printers.h"
#include "ui/platform/ImageScroller.h"
#include "ui/platform/ImageView.h"
#include "ui/platform/TableGrid.h"
#include "ui/uMain.h"
#include "ui/uSMain1.h"
#include "ui/uVarsion.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QWheelEvent>
#include <QtTest/QTest>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <vector>

namespace rindel::ui::test {
namespace {

using rindel::test::DataRows;
using rindel::test::MakeTable;
using rindel::test::PixelsOf;
using rindel::test::TableRow;

// Equals the window's initial fill texts, so it is the mark colour of tests that leave those texts
// alone.
constexpr Rgb kMagenta{255, 0, 255};
// Two periods of the three column colours, so each colour of the grid occurs exactly twice.
constexpr int kSide = 6;
const TableRow kBlank{"", "", ""};

// Columns x and x + 3 share a colour and every row differs, so a click marks two
// pixels and a wrong mapping of the zoom lands on another colour.
Rgb Grid(int x, int y) {
    // Pixel (4, 2) is (40, 80, 9). The constant blue of 9 keeps both magenta and black out of the
    // grid, so either can serve as a fill without being mistaken for a grid colour.
    return Rgb{40 * (x % 3), 40 * y, 9};
}
// The digits are x and y: c23 is (80, 120, 9). These stand ahead of the case tables that copy
// them, because objects in one source file are initialised in order of definition.
const Rgb c00 = Grid(0, 0), c10 = Grid(1, 0), c23 = Grid(2, 3), c55 = Grid(5, 5);

Bitmap MakeGrid() {
    return rindel::test::MakePicture(kSide, kSide, Grid);
}

// The grid's pixels with every pixel of a marked colour painted with fill.
std::vector<Rgb> Marked(const std::vector<Rgb>& marked, Rgb fill = kMagenta) {
    // Lists the pixels row by row. Marking c00 paints (0, 0) and (3, 0), and an empty list gives
    // the plain grid.
    std::vector<Rgb> pixels;
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            const Rgb c = Grid(x, y);
            const bool mark = std::find(marked.begin(), marked.end(), c) != marked.end();
            pixels.push_back(mark ? fill : c);
        }
    return pixels;
}

class PickingWindowTest : public ::testing::Test {
protected:
    PickingWindowTest() {
        main.SetWindows(subMain1, fVarsion);
        // The grid becomes the main window's working picture by the reset command.
        ShowLoaded(main, MakeGrid());
        main.Button3->click();
    }

    // Handed what the main window hands it and shown: the show handler runs on
    // every showing.
    void Show(const std::vector<TableRow>& mainRows = {{"", "", ""}}) {
        // Writing to the table directly does not pass through the grid widget, so the grid is
        // refreshed by hand.
        main.Table() = MakeTable(mainRows);
        main.StrGrid1->Refresh();
        subMain1.StartFrom(main.WorkBmp(), main.Table(), main.NearSettings());
        subMain1.show();
    }
    // Sent to the view itself: QTest would take the point (0, 0) for the view's centre.
    void Click(int x, int y, Qt::MouseButton button = Qt::LeftButton) {
        const QPointF at(x, y);
        QMouseEvent press(QEvent::MouseButtonPress, at, subMain1.Image1->mapToGlobal(at), button,
                          button, Qt::NoModifier);
        QApplication::sendEvent(subMain1.Image1, &press);
    }
    void ZoomIn() { subMain1.Button1->click(); }
    void ZoomOut() { subMain1.Button2->click(); }
    void Previous() { subMain1.Button3->click(); }
    void Initial() { subMain1.Button4->click(); }
    void Apply() { subMain1.Button5->click(); }
    void SetFill(const char* red, const char* green, const char* blue) {
        // The texts go in unchecked, so a test can enter ones that the window must refuse.
        subMain1.eRed->setText(QString::fromUtf8(red));
        subMain1.eGreen->setText(QString::fromUtf8(green));
        subMain1.eBlue->setText(QString::fromUtf8(blue));
    }
    std::string Label() const { return subMain1.Label1->text().toStdString(); }
    // Reads the picture in the view, whereas PickBmp is the one being worked on. The two can
    // differ when an action fails halfway, so several tests check both.
    std::vector<Rgb> Shown() const { return PixelsOf(subMain1.Image1->Picture()); }

    ScriptedPrompts prompts;
    // Members are destroyed in reverse order, so the two windows given &main go before it. A Qt
    // parent that went first would try to delete children it does not own on the heap.
    ModalMain1 main{prompts, prompts};
    TSubMain1 subMain1{prompts, &main};
    TfVarsion fVarsion{&main};
};

// A fully transparent pixel has no colour: a click on it adds nothing and says
// nothing, even with fill texts that would be refused.
TEST_F(PickingWindowTest, AClickOnATransparentPixelPicksNothing) {
    Bitmap grid = MakeGrid();
    grid.AddAlpha();
    grid.AlphaRow(0)[0] = 0;
    subMain1.StartFrom(grid, MakeTable({{"", "", ""}}));
    subMain1.show();
    // The text "x" would bring up a box if the click got as far as checking the fill, so the
    // transparency has to be looked at first.
    for (const char* red : {"255", "x"}) {
        SetFill(red, "0", "255");
        Click(0, 0);
        EXPECT_EQ(DataRows(subMain1.Table()), (std::vector<TableRow>{kBlank}));
        EXPECT_TRUE(prompts.Take().empty()) << red;
    }
    SetFill("255", "0", "255");
    Click(1, 0); // its opaque neighbour is picked as usual
    EXPECT_EQ(DataRows(subMain1.Table()), (std::vector<TableRow>{{"40", "0", "9"}}));
}

TEST_F(PickingWindowTest, IsBuiltAsTheWindowDescribesItself) {
    EXPECT_EQ(subMain1.windowTitle().toStdString(), "指定色選択画面");
    // 40 taller than it once was, for the near-colour controls and the readout.
    EXPECT_EQ(subMain1.minimumSize(), QSize(690, 470));
    EXPECT_EQ(subMain1.Panel1->width(), 230);
    const std::pair<QPushButton*, const char*> buttons[] = {{subMain1.Button3, "前画像"},
                                                            {subMain1.Button4, "初期画像"},
                                                            {subMain1.Button5, "適用"},
                                                            {subMain1.Button1, "拡大"},
                                                            {subMain1.Button2, "縮小"}};
    for (const auto& [button, text] : buttons)
        EXPECT_EQ(button->text().toStdString(), text);
    EXPECT_EQ(subMain1.eRed->text().toStdString(), "255");
    EXPECT_EQ(subMain1.eGreen->text().toStdString(), "0");
    EXPECT_EQ(subMain1.eBlue->text().toStdString(), "255");
    EXPECT_EQ(subMain1.Button2->toolTip().toStdString(), "1倍、2倍、4倍、8倍まで変化します。");
    // The user cannot type into this table.
    EXPECT_FALSE(subMain1.StrGrid1->model()->flags(subMain1.StrGrid1->model()->index(0, 0)) &
                 Qt::ItemIsEditable);
}

TEST_F(PickingWindowTest, ShowingCopiesThePictureAndTheWholeTable) {
    // The texts must arrive as they are: " 2" keeps its space, "x" is not refused at this point,
    // and the blank last row still counts as a row.
    Show({{"1", " 2", "x"}, {"", "", ""}});
    EXPECT_EQ(PixelsOf(subMain1.PickBmp), Marked({}));
    EXPECT_EQ(Shown(), Marked({}));
    EXPECT_EQ(subMain1.Table(), main.Table());
    EXPECT_EQ(subMain1.StrGrid1->model()->rowCount(), 2);
    EXPECT_EQ(Label(), "×1");
    subMain1.close();
    EXPECT_FALSE(subMain1.isVisible());
    // Closing lets go of the picture, so a hidden window does not hold on to a large one.
    EXPECT_TRUE(subMain1.PickBmp.IsEmpty());
}

TEST_F(PickingWindowTest, KeysDoNotCloseOrUndo) {
    Show();
    Click(1, 0);
    subMain1.activateWindow();
    // In a dialog, Enter in an edit field can press a default button and Escape closes the window.
    // Here the first could undo the pick, so the edit must let neither through.
    subMain1.eRed->setFocus();
    QTest::keyClick(subMain1.eRed, Qt::Key_Return);
    QTest::keyClick(subMain1.eRed, Qt::Key_Escape);
    EXPECT_TRUE(subMain1.isVisible());
    EXPECT_EQ(DataRows(subMain1.Table()), (std::vector<TableRow>{{"40", "0", "9"}}));
    // A focused button takes Enter.
    subMain1.Button3->setFocus();
    QTest::keyClick(subMain1.Button3, Qt::Key_Return);
    EXPECT_EQ(DataRows(subMain1.Table()), (std::vector<TableRow>{kBlank}));
    EXPECT_TRUE(prompts.Take().empty());
}

TEST_F(PickingWindowTest, PicksFromTheMainWindowsResultNotItsBeforePicture) {
    ShowLoaded(main, MakeGrid());
    main.Table() = MakeTable({{"0", "0", "9"}});
    main.eRed->setText("1");
    main.eGreen->setText("2");
    main.eBlue->setText("3");
    main.Btn1->click(); // 実　行
    // The result, its kept colour marked as the window opens.
    std::vector<Rgb> filled;
    for (const Rgb& c : Marked({c00}))
        filled.push_back(c == kMagenta ? c : Rgb{1, 2, 3});

    int showings = 0;
    main.WhileShown = [&] {
        ++showings;
        EXPECT_EQ(Shown(), filled);
        Click(1, 0);
        EXPECT_EQ(DataRows(subMain1.Table()),
                  (std::vector<TableRow>{{"0", "0", "9"}, {"1", "2", "3"}}));
        prompts.AskAnswers.push_back(Prompts::Answer::No);
    };
    main.Button1->click(); // 指定色選択
    EXPECT_EQ(prompts.Take(), std::vector<Asked>{QuestionBox(Msg::AskApplyOnClose())});

    main.Button3->click(); // やり直し
    main.WhileShown = [&] {
        ++showings;
        EXPECT_EQ(Shown(), Marked({c00}));
    };
    main.Button1->click();
    EXPECT_EQ(showings, 2);
    EXPECT_TRUE(prompts.Take().empty());
}

// --- Picking, undoing and zooming, one row per sequence of the user's actions ---

enum class Act { Click, RightClick, Enlarge, Reduce, Previous, Initial };
// The point is in view coordinates and matters for clicks alone; the defaults let the other
// actions be written without one.
struct Step {
    Act What;
    int X = 0;
    int Y = 0;
};

struct PickCase {
    const char* Name;
    std::vector<TableRow> MainTable; // copied in when the window is shown
    std::vector<Step> Steps;
    std::vector<TableRow> Table; // the window's table afterwards
    std::vector<Rgb> MarkedColours;
    int Zoom;
};

// GoogleTest calls this to print the parameter, so a failure names the case.
void PrintTo(const PickCase& c, std::ostream* out) {
    *out << c.Name;
}

const PickCase kPickCases[] = {
    {"FirstClickFillsRowOne", {kBlank}, {{Act::Click, 0, 0}}, {{"0", "0", "9"}}, {c00}, 1},
    {"ClickOnTheFillColourAddsNothing",
     {kBlank},
     {{Act::Click, 0, 0}, {Act::Click, 3, 0}},
     {{"0", "0", "9"}},
     {c00},
     1},
    {"ClickOnAnotherColourAppendsARow",
     {kBlank},
     {{Act::Click, 0, 0}, {Act::Click, 1, 0}},
     {{"0", "0", "9"}, {"40", "0", "9"}},
     {c00, c10},
     1},
    {"KnownColourAddsNothingButIsMarked",
     {{" 40", "0", "9"}},
     {{Act::Click, 4, 0}},
     {{" 40", "0", "9"}},
     {c10},
     1},
    // A cell that converts to the colour keeps it, whatever its text: the colour is
    // marked as the window opens, and a click on the mark adds nothing.
    {"SameNumberInOtherTextIsMarkedAtOpen",
     {{"40", "+0", "9"}},
     {{Act::Click, 4, 0}},
     {{"40", "+0", "9"}},
     {c10},
     1},
    {"RightClickPicksToo", {kBlank}, {{Act::RightClick, 0, 0}}, {{"0", "0", "9"}}, {c00}, 1},
    {"ZoomTwoMapsTheClickToItsPicturePixel",
     {kBlank},
     {{Act::Enlarge}, {Act::Click, 5, 7}},
     {{"80", "120", "9"}},
     {c23},
     2},
    {"ZoomTwoLastShownPixel",
     {kBlank},
     {{Act::Enlarge}, {Act::Click, 11, 11}},
     {{"80", "200", "9"}},
     {c55},
     2},
    {"ClickRightOfThePictureIsIgnored", {kBlank}, {{Act::Click, kSide, 0}}, {kBlank}, {}, 1},
    {"ClickBelowThePictureIsIgnored", {kBlank}, {{Act::Click, 0, kSide}}, {kBlank}, {}, 1},
    {"ClickRightOfTheZoomedPictureIsIgnored",
     {kBlank},
     {{Act::Enlarge}, {Act::Click, 2 * kSide, 0}},
     {kBlank},
     {},
     2},
    {"MarksAreRedrawnAtTheZoom",
     {kBlank},
     {{Act::Click, 0, 0}, {Act::Enlarge}, {Act::Enlarge}, {Act::Click, 4, 0}},
     {{"0", "0", "9"}, {"40", "0", "9"}},
     {c00, c10},
     4},
    {"PreviousWithTwoPicksKeepsTheFirst",
     {kBlank},
     {{Act::Click, 0, 0}, {Act::Click, 1, 0}, {Act::Previous}},
     {{"0", "0", "9"}},
     {c00},
     1},
    {"PreviousWithOnePickEmptiesRowOne",
     {kBlank},
     {{Act::Click, 0, 0}, {Act::Previous}},
     {kBlank},
     {},
     1},
    {"PreviousKeepsTheZoom",
     {kBlank},
     {{Act::Click, 0, 0}, {Act::Click, 1, 0}, {Act::Enlarge}, {Act::Previous}},
     {{"0", "0", "9"}},
     {c00},
     2},
    {"InitialDropsEveryPickAndKeepsTheZoom",
     {{"1", "2", "3"}},
     {{Act::Click, 0, 0}, {Act::Click, 1, 0}, {Act::Enlarge}, {Act::Initial}},
     {kBlank},
     {},
     2},
    // The table compiled once is appended to, or made anew where a pick is no new row.
    {"PickAfterPreviousAppendsAgain",
     {kBlank},
     {{Act::Click, 0, 0}, {Act::Click, 1, 0}, {Act::Previous}, {Act::Click, 1, 0}},
     {{"0", "0", "9"}, {"40", "0", "9"}},
     {c00, c10},
     1},
    {"PickAfterInitialStartsAgain",
     {{"1", "2", "3"}},
     {{Act::Click, 0, 0}, {Act::Initial}, {Act::Click, 1, 0}, {Act::Click, 0, 0}},
     {{"40", "0", "9"}, {"0", "0", "9"}},
     {c10, c00},
     1},
    {"ReduceAfterEnlargeGivesTheOwnSize",
     {kBlank},
     {{Act::Enlarge}, {Act::Enlarge}, {Act::Reduce}, {Act::Click, 5, 7}},
     {{"80", "120", "9"}},
     {c23},
     2},
};

class PickingSequenceTest : public PickingWindowTest,
                            public ::testing::WithParamInterface<PickCase> {};

TEST_P(PickingSequenceTest, LeavesTheTableAndTheMarks) {
    const PickCase& c = GetParam();
    Show(c.MainTable);
    for (const Step& step : c.Steps) {
        switch (step.What) {
        case Act::Click:
            Click(step.X, step.Y);
            break;
        case Act::RightClick:
            Click(step.X, step.Y, Qt::RightButton);
            break;
        case Act::Enlarge:
            ZoomIn();
            break;
        case Act::Reduce:
            ZoomOut();
            break;
        case Act::Previous:
            Previous();
            break;
        case Act::Initial:
            Initial();
            break;
        }
    }
    EXPECT_TRUE(prompts.Take().empty());
    EXPECT_EQ(DataRows(subMain1.Table()), c.Table);
    // The grid widget has to show as many rows as the table holds, and a blank table still has its
    // one blank row.
    EXPECT_EQ(subMain1.StrGrid1->model()->rowCount(), static_cast<int>(c.Table.size()));
    // The heading is in the same table as the data, and undoing or clearing picks must leave it in
    // place.
    EXPECT_EQ(subMain1.Table().Cell(0, 0), "R");
    // The working picture and the one in the view must agree once the steps are done, whatever
    // their order.
    EXPECT_EQ(PixelsOf(subMain1.PickBmp), Marked(c.MarkedColours));
    EXPECT_EQ(Shown(), Marked(c.MarkedColours));
    EXPECT_EQ(subMain1.ZoomFactor, c.Zoom);
    // The picture itself stays 6 x 6 and the zoom enlarges the display: 24 pixels wide at zoom 4.
    EXPECT_EQ(subMain1.Image1->ShownWidth(), c.Zoom * kSide);
    EXPECT_EQ(Label(), "×" + IntToText(c.Zoom));
    // The main window's own state is only read.
    EXPECT_EQ(PixelsOf(main.WorkBmp()), Marked({}));
    EXPECT_EQ(main.Table(), MakeTable(c.MainTable));
}

INSTANTIATE_TEST_SUITE_P(Sequences, PickingSequenceTest, ::testing::ValuesIn(kPickCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// The window shares the main window's picture until its first marks, then marks in one
// picture of its own: a huge picture is copied once, not at every click or undo.
TEST_F(PickingWindowTest, MarksInOnePictureOfItsOwnAndLeavesTheSharedOneAlone) {
    // Equal addresses mean that two pictures share their pixels. They are read as const, so that
    // asking for the address is not a request for a writable copy.
    const auto pixelsOf = [](const Bitmap& picture) { return std::as_const(picture).ImageData(); };
    Show();
    const std::uint8_t* shared = pixelsOf(main.WorkBmp());
    ASSERT_EQ(pixelsOf(main.Image1->Picture()), shared);
    EXPECT_EQ(pixelsOf(subMain1.PickBmp), shared);

    Click(0, 0);
    // Taken after the first pick, when the window has to have its own copy; painting into the
    // shared pixels would alter the main window's picture.
    const std::uint8_t* own = pixelsOf(subMain1.PickBmp);
    EXPECT_NE(own, shared);
    struct Step {
        std::function<void()> Do;
        std::vector<Rgb> Marks;
    };
    const Step steps[] = {
        {[&] { Click(1, 0); }, {c00, c10}},      {[&] { Click(2, 3); }, {c00, c10, c23}},
        {[&] { Previous(); }, {c00, c10}},       {[&] { ZoomIn(); }, {c00, c10}},
        {[&] { Click(4, 6); }, {c00, c10, c23}}, // pixel (2, 3) at x2
    };
    // The contents are checked beside the address, since an unchanged address alone would not show
    // that the marks were painted or taken back.
    for (const Step& step : steps) {
        step.Do();
        EXPECT_EQ(pixelsOf(subMain1.PickBmp), own);
        EXPECT_EQ(pixelsOf(subMain1.Image1->Picture()), own);
        EXPECT_EQ(PixelsOf(subMain1.PickBmp), Marked(step.Marks));
        EXPECT_EQ(Shown(), Marked(step.Marks));
    }
    EXPECT_EQ(subMain1.Image1->ShownWidth(), 2 * kSide);

    Initial();
    // With no picks left there is nothing to paint, so the window goes back to sharing the main
    // window's pixels.
    EXPECT_EQ(pixelsOf(subMain1.PickBmp), shared);
    EXPECT_EQ(Shown(), Marked({}));
    EXPECT_TRUE(prompts.Take().empty());
    // The main window's pictures are only read, through every step.
    EXPECT_EQ(pixelsOf(main.WorkBmp()), shared);
    for (const Bitmap* picture :
         {&main.WorkBmp(), &main.Image1->Picture(), &main.Image2->Picture()})
        EXPECT_EQ(PixelsOf(*picture), Marked({}));
}

// The table compiled for the clicks follows a table changed from outside meanwhile.
TEST_F(PickingWindowTest, MarksByTheTableAsItIsNow) {
    Show();
    Click(0, 0);
    // Replaces the rows behind the window's back: c00 is gone from the table and c10 has come in
    // without a click.
    subMain1.Table() = MakeTable({{"40", "0", "9"}});
    Click(0, 0); // a marked pixel: nothing is added, the marks are made again
    EXPECT_TRUE(prompts.Take().empty());
    // The mark on c10 shows that the new table was used. The one on c00 stays, as a click paints
    // on top of earlier marks and does not remove them.
    EXPECT_EQ(PixelsOf(subMain1.PickBmp), Marked({c00, c10}));
}

TEST_F(PickingWindowTest, MarksWithThisWindowsOwnFillColour) {
    // A different text in the main window's own field, so that a mark made from the wrong window's
    // fill would show up.
    main.eRed->setText("1");
    SetFill(" 0", "  255", "0");
    Show();
    Click(0, 0);
    EXPECT_EQ(Shown(), Marked({c00}, Rgb{0, 255, 0}));
    // The pixel now shows the fill colour by the trimmed texts: nothing is added.
    Click(3, 0);
    EXPECT_EQ(DataRows(subMain1.Table()), (std::vector<TableRow>{{"0", "0", "9"}}));
    EXPECT_TRUE(prompts.Take().empty());
}

TEST_F(PickingWindowTest, ABadFillTextRefusesTheClickWithItsMessage) {
    Show();
    // Green is out of range and blue is no number, yet one box is expected, for green: the check
    // ends at the first bad component.
    SetFill("255", "256", "x");
    Click(0, 0);
    std::string rangeText;
    // Fetches the wording for the expected box from the checker itself, and makes sure that 256 is
    // refused.
    ASSERT_FALSE(CheckRGB("256", rangeText));
    EXPECT_EQ(prompts.Take(),
              (std::vector<Asked>{MessageBox(FillColorMessage(Component::Green, rangeText))}));
    // Neither a row nor a mark was made, so the fill texts are checked before the click changes
    // anything.
    EXPECT_EQ(DataRows(subMain1.Table()), (std::vector<TableRow>{kBlank}));
    EXPECT_EQ(PixelsOf(subMain1.PickBmp), Marked({}));
}

TEST_F(PickingWindowTest, ACellThatDoesNotConvertEndsTheClickWithoutRedraw) {
    Show({{"abc", "0", "0"}});
    Click(0, 0);
    // The text came in with the table without complaint; it is converted when the click needs the
    // rows as numbers for marking.
    EXPECT_EQ(prompts.Take(), (std::vector<Asked>{ErrorBox(Msg::NotInteger("abc"))}));
    // The row was added before the fill failed; the view still shows the old picture.
    EXPECT_EQ(DataRows(subMain1.Table()),
              (std::vector<TableRow>{{"abc", "0", "0"}, {"0", "0", "9"}}));
    EXPECT_EQ(subMain1.StrGrid1->model()->rowCount(), 2);
    EXPECT_EQ(Shown(), Marked({}));
}

TEST_F(PickingWindowTest, PreviousClampsTheFillTextsWithoutChecking) {
    Show();
    Click(0, 0);
    Click(1, 0);
    // A click would refuse such values, but undoing limits them to 0 to 255: 300 becomes 255, -5
    // becomes 0 and 7 stays.
    SetFill("300", "-5", "7");
    Previous();
    EXPECT_TRUE(prompts.Take().empty());
    EXPECT_EQ(Shown(), Marked({c00}, Rgb{255, 0, 7}));
}

TEST_F(PickingWindowTest, PreviousWithAFillTextThatDoesNotConvertEndsWithoutRedraw) {
    Show();
    Click(0, 0);
    Click(1, 0);
    SetFill("abc", "0", "0");
    Previous();
    EXPECT_EQ(prompts.Take(), (std::vector<Asked>{ErrorBox(Msg::NotInteger("abc"))}));
    // The steps before the failure stand: the last row is removed and the working picture is back
    // to unmarked. The view was not reached and still shows both marks.
    EXPECT_EQ(DataRows(subMain1.Table()), (std::vector<TableRow>{{"0", "0", "9"}}));
    EXPECT_EQ(PixelsOf(subMain1.PickBmp), Marked({}));
    EXPECT_EQ(Shown(), Marked({c00, c10}));
}

// --- Zoom ---

TEST_F(PickingWindowTest, TheLabelFollowsEachZoomStepAndTheLimitsAreRefused) {
    Show();
    // The zoom starts at its lower limit, so the first step down is already refused and must leave
    // the label alone.
    ZoomOut();
    EXPECT_EQ(prompts.Take(), (std::vector<Asked>{MessageBox(Msg::CannotReduce())}));
    EXPECT_EQ(Label(), "×1");
    std::vector<std::string> labels;
    for (int i = 0; i < 3; ++i) {
        ZoomIn();
        labels.push_back(Label());
    }
    EXPECT_EQ(labels, (std::vector<std::string>{"×2", "×4", "×8"}));
    ZoomIn();
    EXPECT_EQ(prompts.Take(), (std::vector<Asked>{MessageBox(Msg::CannotEnlarge())}));
    EXPECT_EQ(Label(), "×8");
    // The refused step left the view at 8 times 6, or 48 pixels.
    EXPECT_EQ(subMain1.Image1->ShownWidth(), 8 * kSide);
    ZoomOut();
    EXPECT_EQ(Label(), "×4");
    // One step down from 8 gives 4, so the refused enlargement was not counted.
    EXPECT_EQ(subMain1.ZoomFactor, 4);
    EXPECT_TRUE(prompts.Take().empty());
}

TEST_F(PickingWindowTest, ReopeningStartsAfreshAndKeepsOnlyTheFillTexts) {
    Show();
    Click(0, 0);
    ZoomIn();
    ZoomIn();
    SetFill("12", "34", "56");
    prompts.AskAnswers.push_back(Prompts::Answer::No);
    subMain1.close();
    EXPECT_EQ(prompts.Take(), std::vector<Asked>{QuestionBox(Msg::AskApplyOnClose())});
    EXPECT_TRUE(subMain1.PickBmp.IsEmpty());

    Show({{"7", "8", "9"}});
    EXPECT_EQ(subMain1.ZoomFactor, 1);
    EXPECT_EQ(Label(), "×1");
    EXPECT_EQ(subMain1.Image1->ShownWidth(), kSide);
    EXPECT_EQ(Shown(), Marked({}));
    EXPECT_EQ(DataRows(subMain1.Table()), (std::vector<TableRow>{{"7", "8", "9"}}));
    EXPECT_EQ(subMain1.eRed->text().toStdString(), "12");
    EXPECT_EQ(subMain1.eBlue->text().toStdString(), "56");
}

// --- Near colours ---

// The grid's colours near c00 = (0, 0, 9): the two 40 away along one component, and
// (40, 40, 9), 40 away by the largest channel but 56.6 in RGB.
const Rgb c01 = Grid(0, 1), c11 = Grid(1, 1);

struct NearMarkCase {
    const char* Name;
    NearSetting Setting;
    std::vector<Rgb> MarkedColours;
};

// A colour exactly at the tolerance counts as near: c10 and c01 are 40 away and are marked at 40
// but not at 39.9. The grid's other colours differ from c00 by 80 or more in some channel and stay
// out of each case.
const NearMarkCase kNearMarks[] = {
    {"tolerance 0 marks the colour alone", {}, {c00}},
    {"rgb", {40, "RGB"}, {c00, c10, c01}},
    {"rgb just under", {39.9, "RGB"}, {c00}},
    {"largest channel", {40, "チャンネル"}, {c00, c10, c01, c11}},
    // Marks show what is kept; snapping would only recolour it.
    {"snapping changes no mark", {40, "RGB", true, true}, {c00, c10, c01}},
};

// Each showing reads the main window's settings anew.
TEST_F(PickingWindowTest, MarksEveryPixelTheMainWindowsToleranceKeeps) {
    for (const NearMarkCase& c : kNearMarks) {
        SCOPED_TRACE(c.Name);
        SetNear(main, c.Setting);
        main.WhileShown = [&] {
            Click(0, 0);
            EXPECT_EQ(Shown(), Marked(c.MarkedColours));
            EXPECT_EQ(DataRows(subMain1.Table()), (std::vector<TableRow>{{"0", "0", "9"}}));
            // A near pixel already shows the mark: clicking it adds nothing.
            Click(1, 0);
            EXPECT_EQ(subMain1.Table().DataRowCount(), c.MarkedColours.size() > 1 ? 1 : 2);
            prompts.AskAnswers.push_back(Prompts::Answer::No);
        };
        main.Button1->click(); // 指定色選択
        EXPECT_EQ(prompts.Take(), std::vector<Asked>{QuestionBox(Msg::AskApplyOnClose())});
    }
}

TEST_F(PickingWindowTest, UndoingAPickMarksAgainWithTheSameTolerance) {
    SetNear(main, {40, "RGB"});
    main.WhileShown = [&] {
        Click(0, 0);
        Click(2, 5); // (80, 200, 9): far from everything marked so far
        EXPECT_EQ(Shown(), Marked({c00, c10, c01, Grid(2, 5), Grid(1, 5), Grid(2, 4)}));
        Previous();
        EXPECT_EQ(Shown(), Marked({c00, c10, c01}));
        prompts.AskAnswers.push_back(Prompts::Answer::No);
    };
    main.Button1->click();
    EXPECT_EQ(prompts.Take(), std::vector<Asked>{QuestionBox(Msg::AskApplyOnClose())});
}

// What the marks showed is what the main window's execution keeps with the table applied.
TEST_F(PickingWindowTest, TheAppliedTableKeepsWhatWasMarked) {
    const NearSetting settings[] = {{}, {40, "RGB"}, {40, "チャンネル"}, {20, "CIEDE2000"}};
    for (const NearSetting& setting : settings) {
        SCOPED_TRACE(std::string(setting.Metric) + " " + std::to_string(setting.Tolerance));
        SetNear(main, setting);
        // The round before applied its picks to this table, so it is emptied to give each setting
        // the same start.
        main.Table() = MakeTable({{"", "", ""}});
        main.StrGrid1->Refresh();
        std::vector<bool> marked;
        main.WhileShown = [&] {
            Click(0, 0);
            Click(5, 5);
            // No grid pixel is magenta by itself, so this colour stands for a mark.
            for (const Rgb& c : Shown())
                marked.push_back(c == kMagenta);
            // Yes to applying and yes to closing, in the order in which the window asks.
            prompts.ConfirmAnswers = {true, true};
            Apply();
        };
        main.Button1->click();
        // Drops the two questions just answered, so the later check sees boxes from the execution
        // alone.
        prompts.Take();
        // Black does not occur in the grid, so a black pixel in the result is one that was not
        // kept.
        main.eRed->setText("0");
        main.eGreen->setText("0");
        main.eBlue->setText("0");
        main.Btn1->click(); // 実　行
        EXPECT_TRUE(prompts.Take().empty());
        std::vector<bool> kept;
        for (const Rgb& c : PixelsOf(main.WorkBmp()))
            kept.push_back(!(c == kBlack));
        EXPECT_EQ(kept, marked);
        // The two picks mark at least four pixels, as each colour occurs twice; equal lists with
        // nothing marked would prove little.
        EXPECT_GT(std::count(marked.begin(), marked.end(), true), 2);
        // The next round needs the plain grid, not this round's filled result.
        main.Button3->click(); // やり直し
    }
}

// --- Apply ---

struct ApplyCase {
    // The two answers: whether to copy the table to the main window, then whether to close this
    // one. They are independent, so the cases cover the four pairs.
    const char* Name;
    bool Apply;
    bool CloseWindow;
};

class ApplyTest : public PickingWindowTest, public ::testing::WithParamInterface<ApplyCase> {};

TEST_P(ApplyTest, AsksBothQuestionsInOrder) {
    const ApplyCase& c = GetParam();
    Show({{"1", "2", "3"}});
    Click(0, 0);
    prompts.ConfirmAnswers = {c.Apply, c.CloseWindow};
    // Created after Show, which refreshes the main grid itself, so the spy counts resets from
    // applying alone.
    QSignalSpy mainGridReset(main.StrGrid1->model(), &QAbstractItemModel::modelReset);
    Apply();
    // The second question comes even after a no to the first.
    EXPECT_EQ(prompts.Take(), (std::vector<Asked>{ConfirmBox(Msg::ConfirmApply()),
                                                  ConfirmBox(Msg::ConfirmCloseWindow())}));
    const std::vector<TableRow> picked{{"1", "2", "3"}, {"0", "0", "9"}};
    const std::vector<TableRow> expected =
        c.Apply ? picked : std::vector<TableRow>{{"1", "2", "3"}};
    EXPECT_EQ(DataRows(main.Table()), expected);
    EXPECT_EQ(main.StrGrid1->model()->rowCount(), static_cast<int>(expected.size()));
    // The main grid is told that its rows changed, or it would go on showing the old ones.
    EXPECT_EQ(mainGridReset.count() > 0, c.Apply);
    // Closing depends on the second answer alone, and the picture is let go exactly when the
    // window closes.
    EXPECT_EQ(subMain1.isVisible(), !c.CloseWindow);
    EXPECT_EQ(subMain1.PickBmp.IsEmpty(), c.CloseWindow);
}

const ApplyCase kApplyCases[] = {
    {"NoThenYesClosesWithoutCopying", false, true},
    {"YesThenYesCopiesAndCloses", true, true},
    {"YesThenNoCopiesAndStays", true, false},
    {"NoThenNoChangesNothing", false, false},
};

INSTANTIATE_TEST_SUITE_P(Answers, ApplyTest, ::testing::ValuesIn(kApplyCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// A picture larger than the window, zoomed and scrolled: a click picks the pixel under
// the mouse, the marks leave the view where it was, and Ctrl+wheel keeps that pixel.
TEST_F(PickingWindowTest, PicksThePixelUnderTheMouseWhenScrolled) {
    ShowLoaded(main, rindel::test::MakePicture(1000, 800, [](int x, int y) {
                   return Rgb{x % 256, y % 256, 9};
               }));
    main.Button3->click();
    Show();
    QApplication::processEvents();
    ZoomIn();
    auto& scroller = *qobject_cast<ImageScroller*>(subMain1.Image1->parentWidget());
    ASSERT_TRUE(scroller.Horizontal()->isVisible());
    scroller.Horizontal()->setValue(300);
    scroller.Vertical()->setValue(200);

    // The window's status line reads out the picture's own pixel, and the colour that
    // marks it once marked.
    const auto hover = [&] {
        QMouseEvent move(QEvent::MouseMove, QPointF(10, 21),
                         subMain1.Image1->mapToGlobal(QPointF(10, 21)), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(subMain1.Image1, &move);
        return subMain1.StatusText().toStdString();
    };
    EXPECT_EQ(hover(), "155, 110 : 155, 110, 9");
    Click(10, 21);
    EXPECT_TRUE(prompts.Take().empty());
    EXPECT_EQ(hover(), "155, 110 : 155, 110, 9　残す色 155, 110, 9 で印");
    EXPECT_EQ(DataRows(subMain1.Table()), (std::vector<TableRow>{{"155", "110", "9"}}));
    EXPECT_EQ(subMain1.Image1->Offset(), QPoint(300, 200));

    // The middle button pans and picks nothing.
    Click(50, 50, Qt::MiddleButton);
    EXPECT_EQ(DataRows(subMain1.Table()), (std::vector<TableRow>{{"155", "110", "9"}}));

    const QPoint at(10, 21);
    QWheelEvent wheel(at, subMain1.Image1->mapToGlobal(QPointF(at)), QPoint(), QPoint(0, 120),
                      Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(subMain1.Image1, &wheel);
    EXPECT_EQ(Label(), "×4");
    EXPECT_EQ(subMain1.Image1->PixelAt(at), QPoint(155, 110));
}

// As in the main window: a click gives the picture the focus and a click on a button
// leaves it there; Space held over the picture drags it with the left button, picks
// nothing and reaches no button, not even one reached by Tab.
TEST_F(PickingWindowTest, SpaceOverThePictureDragsItAndPicksNothing) {
    ShowLoaded(main, rindel::test::MakePicture(1000, 800, [](int x, int y) {
                   return Rgb{x % 256, y % 256, 9};
               }));
    main.Button3->click();
    Show();
    subMain1.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&subMain1));
    ImageView* picture = subMain1.Image1;
    QTest::mouseClick(picture, Qt::LeftButton, {}, QPoint(3, 4));
    EXPECT_EQ(QApplication::focusWidget(), picture);
    EXPECT_EQ(DataRows(subMain1.Table()), (std::vector<TableRow>{{"3", "4", "9"}}));
    ZoomIn(); // 拡大, clicked
    EXPECT_EQ(QApplication::focusWidget(), picture);

    // 拡大 reached by Tab takes no Space meant for the picture.
    for (int i = 0; i < 30 && QApplication::focusWidget() != subMain1.Button1; ++i)
        SendKey(subMain1, QEvent::KeyPress, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), subMain1.Button1);
    QSignalSpy zoomed(subMain1.Button1, &QPushButton::clicked);
    const auto mouse = [&](QEvent::Type type, QPoint at, Qt::MouseButton button) {
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : button;
        QMouseEvent event(type, QPointF(at), picture->mapToGlobal(QPointF(at)), button, held,
                          Qt::NoModifier);
        QApplication::sendEvent(picture, &event);
    };
    mouse(QEvent::MouseMove, {100, 100}, Qt::NoButton);
    SendKey(subMain1, QEvent::KeyPress, Qt::Key_Space);
    mouse(QEvent::MouseButtonPress, {100, 100}, Qt::LeftButton);
    mouse(QEvent::MouseMove, {60, 70}, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, {60, 70}, Qt::LeftButton);
    SendKey(subMain1, QEvent::KeyRelease, Qt::Key_Space);
    EXPECT_EQ(picture->Offset(), QPoint(40, 30));
    EXPECT_EQ(DataRows(subMain1.Table()), (std::vector<TableRow>{{"3", "4", "9"}}));
    EXPECT_EQ(zoomed.count(), 0);
    EXPECT_EQ(Label(), "×2");
    EXPECT_TRUE(prompts.Take().empty());
}

} // namespace
} // namespace rindel::ui::test
