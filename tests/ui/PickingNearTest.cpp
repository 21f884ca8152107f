/*
 * Runs the picking window beside the main window on a small grid of known colours, and checks how
 * picks, tolerance and metric turn into marks. Show puts rows into the main window's table and
 * opens the picking window from the main window's picture, table and settings; Click and Hover
 * then send mouse events to its image. Results are read from the shown picture, the status line
 * and both tables, while one ScriptedPrompts object supplies the answers to questions and records
 * the boxes asked. Answers have to be queued before the action that asks for them.
 */
#include "MainWindowFixture.h"
#include "ModalMain1.h"
#include "ScriptedPrompts.h"

#include "core/Bitmap.h"
#include "core/Messages.h"
#include "support/Fixtures.h"
#include "support/Printers.h"
#include "ui/platform/ImageView.h"
#include "ui/platform/TableGrid.h"
#include "ui/uSMain1.h"
#include "ui/uVarsion.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QWheelEvent>
#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace rindel::ui::test {
namespace {

using rindel::test::DataRows;
using rindel::test::MakeTable;
using rindel::test::PixelsOf;
using rindel::test::TableRow;

// The colour of a mark while the fill edits hold their starting 255, 0, 255. The grid's blue is 9
// throughout, so no pixel of it can be mistaken for a mark.
constexpr Rgb kMagenta{255, 0, 255};
constexpr int kSide = 6;

// Neighbours differ by 40 in one component: a tolerance of 40 reaches one step.
Rgb Grid(int x, int y) {
    // The columns repeat after three, so each colour stands twice in its row: (2, 3) and (5, 3)
    // are both (80, 120, 9). Marking only the clicked pixel would therefore show up as a
    // difference.
    return Rgb{40 * (x % 3), 40 * y, 9};
}
const Rgb c00 = Grid(0, 0), c10 = Grid(1, 0), c20 = Grid(2, 0), c01 = Grid(0, 1), c11 = Grid(1, 1),
          c23 = Grid(2, 3);

// Builds the expected picture by colour and not by position, so one entry marks both pixels that
// have it. An empty list gives the plain grid.
std::vector<Rgb> Marked(const std::vector<Rgb>& marked) {
    std::vector<Rgb> pixels;
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            const Rgb c = Grid(x, y);
            pixels.push_back(std::find(marked.begin(), marked.end(), c) != marked.end() ? kMagenta
                                                                                        : c);
        }
    return pixels;
}

// The picking window beside the main window, as the program makes them; its tolerance,
// metric and snapping are the main window's.
class PickingNearTest : public ::testing::Test {
protected:
    PickingNearTest() {
        // The main window has to know the other windows before a test clicks the button that opens
        // one.
        main.SetWindows(subMain1, fVarsion);
        ShowLoaded(main, rindel::test::MakePicture(kSide, kSide, Grid));
        main.Button3->click(); // やり直し: the grid is the working picture
    }
    // Settings must be made in the main window before this call, since they are handed over here
    // along with the picture and the table.
    void Show(const std::vector<TableRow>& mainRows) {
        main.Table() = MakeTable(mainRows);
        main.StrGrid1->Refresh();
        subMain1.StartFrom(main.WorkBmp(), main.Table(), main.NearSettings());
        subMain1.show();
    }
    // At zoom 1 these widget coordinates are also picture pixels; at other zooms they are not.
    void Click(int x, int y) {
        const QPointF at(x, y);
        QMouseEvent press(QEvent::MouseButtonPress, at, subMain1.Image1->mapToGlobal(at),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(subMain1.Image1, &press);
    }
    // Moves with no button held, so nothing is picked, and returns the status line that results.
    std::string Hover(int x, int y) {
        const QPointF at(x, y);
        QMouseEvent move(QEvent::MouseMove, at, subMain1.Image1->mapToGlobal(at), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(subMain1.Image1, &move);
        return subMain1.StatusText().toStdString();
    }
    std::vector<Rgb> Shown() const { return PixelsOf(subMain1.Image1->Picture()); }

    // Members are destroyed in reverse order: prompts and main are declared first because the
    // windows after them are given references or pointers to them, and so go before them.
    ScriptedPrompts prompts;
    ModalMain1 main{prompts, prompts};
    TSubMain1 subMain1{prompts, &main};
    TfVarsion fVarsion{&main};
};

TEST_F(PickingNearTest, OneToleranceMetricAndSnappingShownInBothWindows) {
    SetNear(main, {40, "チャンネル", true, true});
    Show({{"0", "0", "9"}});
    EXPECT_EQ(subMain1.SeTolerance->value(), 40);
    EXPECT_EQ(subMain1.CbMetric->currentText().toStdString(), "チャンネル");
    EXPECT_TRUE(subMain1.ChkBoxSnap->isChecked());
    EXPECT_TRUE(subMain1.ChkBoxEdges->isChecked());
    EXPECT_TRUE(subMain1.ChkBoxEdges->isEnabled());

    // Changed here, the main window shows it at once, and its execution uses it.
    subMain1.SeTolerance->setValue(12.5);
    // The text must match an entry of the list: findText gives -1 for one it does not find, which
    // would leave the box with no choice.
    subMain1.CbMetric->setCurrentIndex(subMain1.CbMetric->findText("CIEDE2000"));
    subMain1.ChkBoxSnap->setChecked(false);
    EXPECT_EQ(main.SeTolerance->value(), 12.5);
    EXPECT_EQ(main.CbMetric->currentText().toStdString(), "CIEDE2000");
    EXPECT_FALSE(main.ChkBoxSnap->isChecked());
    // Edges can be chosen only while snapping is on, so turning snapping off here disables its box
    // in the main window too.
    EXPECT_FALSE(main.ChkBoxEdges->isEnabled());
    EXPECT_EQ(main.NearSettings().Tolerance, 12.5);
    EXPECT_EQ(main.NearSettings().Snap, Snapping::Off);

    // The next showing starts from the main window's, changed there meanwhile.
    subMain1.hide();
    // The two fields left out take their defaults, which is why snapping is expected to be off
    // below.
    SetNear(main, {3, "RGB"});
    Show({{"0", "0", "9"}});
    EXPECT_EQ(subMain1.SeTolerance->value(), 3);
    EXPECT_EQ(subMain1.CbMetric->currentText().toStdString(), "RGB");
    EXPECT_FALSE(subMain1.ChkBoxSnap->isChecked());
    EXPECT_FALSE(subMain1.ChkBoxEdges->isEnabled());
    EXPECT_TRUE(prompts.Take().empty());
}

// With RGB, a tolerance of 40 takes in the direct neighbours of a pick: (40, 0, 9) is 40 from (0,
// 0, 9), while the corner (40, 40, 9) is 56.6 away. The channel metric counts only the largest
// difference, 40 for that corner, so the corners join.
struct RemarkCase {
    const char* Name;
    NearSetting Setting;
    std::vector<Rgb> MarkedColours;
};

// The picks (0, 0, 9) and (80, 120, 9) marked again as each setting is made.
const RemarkCase kRemarks[] = {
    {"rgb 40", {40, "RGB"}, {c00, c10, c01, c23, Grid(1, 3), Grid(2, 2), Grid(2, 4)}},
    {"channel 40 reaches the corners",
     {40, "チャンネル"},
     {c00, c10, c01, c11, c23, Grid(1, 3), Grid(2, 2), Grid(2, 4), Grid(1, 2), Grid(1, 4)}},
    {"back to 0", {0, "RGB"}, {c00, c23}},
};

// The cases run in order on one open window. The last, back at 0, has to lose the marks of the
// earlier ones, which works only if each marking starts from the unmarked picture instead of
// adding to the last result.
TEST_F(PickingNearTest, ChangingTheSettingsMarksAgainAtOnce) {
    Show({{"0", "0", "9"}});
    Click(2, 3); // picked with tolerance 0
    ASSERT_EQ(Shown(), Marked({c00, c23}));
    for (const RemarkCase& c : kRemarks) {
        SCOPED_TRACE(c.Name);
        subMain1.SeTolerance->setValue(c.Setting.Tolerance);
        subMain1.CbMetric->setCurrentIndex(
            subMain1.CbMetric->findText(QString::fromUtf8(c.Setting.Metric)));
        EXPECT_EQ(Shown(), Marked(c.MarkedColours));
        // PickBmp has to carry the same marks as the image on view.
        EXPECT_EQ(PixelsOf(subMain1.PickBmp), Marked(c.MarkedColours));
    }
    // The picks stay as they were; the marks were made from the picture handed in.
    EXPECT_EQ(DataRows(subMain1.Table()),
              (std::vector<TableRow>{{"0", "0", "9"}, {"80", "120", "9"}}));
    EXPECT_EQ(PixelsOf(main.WorkBmp()), Marked({}));
    EXPECT_TRUE(prompts.Take().empty());
}

// One bad cell or a bad fill stops the marking altogether: in the third case even the valid row
// (0, 0, 9) stays unmarked.
struct OpenCase {
    const char* Name;
    std::vector<TableRow> MainRows;
    // Text, as typed into the edit, so that a case can hold a value out of range.
    const char* FillRed;
    std::vector<Rgb> MarkedColours;
};

const OpenCase kOpenings[] = {
    {"each colour of the table", {{"0", "0", "9"}, {"80", "120", "9"}}, "255", {c00, c23}},
    {"a blank row marks nothing", {{"", "", ""}}, "255", {}},
    // Nothing to say yet: the first click tells what is wrong.
    {"a cell that does not convert", {{"0", "0", "9"}, {"x", "0", "9"}}, "255", {}},
    {"a fill outside 0 to 255", {{"0", "0", "9"}}, "300", {}},
};

TEST_F(PickingNearTest, TheTablesColoursAreMarkedWhenItOpens) {
    for (const OpenCase& c : kOpenings) {
        SCOPED_TRACE(c.Name);
        // Set before Show, because the marks are made with this fill as the window opens; setting
        // it in each case also keeps a bad value from reaching the next.
        subMain1.eRed->setText(QString::fromUtf8(c.FillRed));
        Show(c.MainRows);
        EXPECT_EQ(Shown(), Marked(c.MarkedColours));
        EXPECT_EQ(DataRows(subMain1.Table()), c.MainRows);
        EXPECT_TRUE(prompts.Take().empty());
        subMain1.hide();
    }
}

// Of several picks within the tolerance the nearest is named. Pixel (2, 1) is (80, 40, 9), 40 from
// the second pick but 89.4 from the first, so the second is named although it comes later in the
// table.
struct ReadoutCase {
    const char* Name;
    NearSetting Setting;
    int X, Y;
    const char* Expected;
};

// Picks (0, 0, 9) and (80, 0, 9).
const ReadoutCase kReadouts[] = {
    {"the pick itself", {}, 0, 0, "0, 0 : 0, 0, 9　残す色 0, 0, 9 で印"},
    {"not kept", {}, 1, 0, "1, 0 : 40, 0, 9"},
    // 40 from both picks: the first in the table marks it.
    {"near both, the first wins", {40, "RGB"}, 1, 0, "1, 0 : 40, 0, 9　残す色 0, 0, 9 で印"},
    {"the nearest marks it", {40, "RGB"}, 2, 1, "2, 1 : 80, 40, 9　残す色 80, 0, 9 で印"},
    {"56.6 away in RGB", {40, "RGB"}, 1, 1, "1, 1 : 40, 40, 9"},
    {"40 by the largest channel",
     {40, "チャンネル"},
     1,
     1,
     "1, 1 : 40, 40, 9　残す色 0, 0, 9 で印"},
};

TEST_F(PickingNearTest, TheReadoutShowsThePicturesOwnPixelAndWhatMarksIt) {
    // Both colours are marked on opening, so pixel (0, 0) is shown in the fill colour; the readout
    // still has to give 0, 0, 9.
    Show({{"0", "0", "9"}, {"80", "0", "9"}});
    for (const ReadoutCase& c : kReadouts) {
        SCOPED_TRACE(c.Name);
        SetNear(main, c.Setting);
        subMain1.SeTolerance->setValue(c.Setting.Tolerance);
        subMain1.CbMetric->setCurrentIndex(
            subMain1.CbMetric->findText(QString::fromUtf8(c.Setting.Metric)));
        EXPECT_EQ(Hover(c.X, c.Y), c.Expected);
    }
    // Off the picture, the readout goes.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(subMain1.Image1, &leave);
    EXPECT_EQ(subMain1.StatusText().toStdString(), "");
}

// Applied tells whether the main window's table takes the pick, Closed whether the window goes.
// Cancel is the answer that does neither.
struct CloseCase {
    const char* Name;
    Prompts::Answer Answer;
    bool Applied;
    bool Closed;
};

const CloseCase kCloses[] = {
    {"Yes applies and closes", Prompts::Answer::Yes, true, true},
    {"No closes without applying", Prompts::Answer::No, false, true},
    {"Cancel stays open", Prompts::Answer::Cancel, false, false},
};

TEST_F(PickingNearTest, TheCloseBoxAsksWhetherToApplyPicksNotApplied) {
    for (const CloseCase& c : kCloses) {
        SCOPED_TRACE(c.Name);
        Show({{"1", "2", "3"}});
        Click(1, 0);
        // The question comes up inside close, so its answer must be waiting by then.
        prompts.AskAnswers.push_back(c.Answer);
        subMain1.close();
        EXPECT_EQ(prompts.Take(), std::vector<Asked>{QuestionBox(Msg::AskApplyOnClose())});
        const std::vector<TableRow> picked{{"1", "2", "3"}, {"40", "0", "9"}};
        const std::vector<TableRow> before{{"1", "2", "3"}};
        EXPECT_EQ(DataRows(main.Table()), c.Applied ? picked : before);
        EXPECT_EQ(subMain1.isVisible(), !c.Closed);
        // Closing releases the marked picture; after Cancel it has to remain, as picking goes on.
        EXPECT_EQ(subMain1.PickBmp.IsEmpty(), c.Closed);
        // Cancelled, the picks are still there to apply.
        if (!c.Closed) {
            EXPECT_EQ(DataRows(subMain1.Table()), picked);
        }
        // Matters after Cancel: hiding sends no close event, so the question is not asked a second
        // time before the next case.
        subMain1.hide();
    }
}

TEST_F(PickingNearTest, NothingLeftToApplyClosesWithoutAQuestion) {
    // Nothing picked.
    Show({{"1", "2", "3"}});
    subMain1.close();
    EXPECT_FALSE(subMain1.isVisible());
    // Picked and applied, the window left open by the second question.
    Show({{"1", "2", "3"}});
    Click(1, 0);
    // Yes to applying, No to closing: the window stays open with its picks already in the main
    // table, so the close below has nothing to ask about.
    prompts.ConfirmAnswers = {true, false};
    subMain1.Button5->click(); // 適用
    EXPECT_EQ(DataRows(main.Table()), (std::vector<TableRow>{{"1", "2", "3"}, {"40", "0", "9"}}));
    subMain1.close();
    EXPECT_FALSE(subMain1.isVisible());
    // Picked, then every pick undone.
    Show({{"1", "2", "3"}});
    Click(1, 0);
    subMain1.Button3->click(); // 前画像
    subMain1.close();
    EXPECT_FALSE(subMain1.isVisible());
    // 適用 answered No, then its close: no third question.
    Show({{"1", "2", "3"}});
    Click(1, 0);
    // No to applying, Yes to closing. The pick is still unapplied when the window closes, but the
    // user has just refused it.
    prompts.ConfirmAnswers = {false, true};
    subMain1.Button5->click();
    EXPECT_FALSE(subMain1.isVisible());
    // Two boxes from each of the two clicks on Button5, and no AskApplyOnClose among them: this
    // covers all four closings above.
    EXPECT_EQ(prompts.Take(), (std::vector<Asked>{ConfirmBox(Msg::ConfirmApply()),
                                                  ConfirmBox(Msg::ConfirmCloseWindow()),
                                                  ConfirmBox(Msg::ConfirmApply()),
                                                  ConfirmBox(Msg::ConfirmCloseWindow())}));
    EXPECT_EQ(DataRows(main.Table()), (std::vector<TableRow>{{"1", "2", "3"}}));
}

// Typing that goes on as the window opens reaches the picture, which takes no text:
// neither a fill edit nor the table changes.
TEST_F(PickingNearTest, TypingMeantForTheMainWindowLandsInNoField) {
    main.show();
    main.eRed->setFocus();
    main.Table() = MakeTable({{"", "", ""}});
    // Set before the click, since it has to run while the picking window is open. A failed
    // ASSERT_TRUE leaves only this lambda, and the checks after the click still run.
    main.WhileShown = [&] {
        subMain1.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&subMain1));
        QWidget* focused = QApplication::focusWidget();
        EXPECT_EQ(focused, subMain1.Image1);
        // The keys go to whichever widget has the focus, so a field that had wrongly taken it
        // would receive the digits and fail the checks below.
        QTest::keyClicks(focused, "25540");
    };
    main.Button1->click(); // 指定色選択
    EXPECT_EQ(subMain1.eRed->text().toStdString(), "255");
    EXPECT_EQ(subMain1.eGreen->text().toStdString(), "0");
    EXPECT_EQ(subMain1.eBlue->text().toStdString(), "255");
    EXPECT_EQ(DataRows(main.Table()), (std::vector<TableRow>{{"", "", ""}}));
    EXPECT_TRUE(prompts.Take().empty());
}

// The wheel and the keys reach from 1/16 to 32 here too, the label following; at a
// limit no box shows, the status line says why; the buttons keep their 1 to 8.
TEST_F(PickingNearTest, TheWheelAndKeysZoomByLevelsAndTellTheLimit) {
    Show({{"", "", ""}});
    const auto wheel = [&](int delta) {
        const QPointF at(2, 2);
        QWheelEvent event(at, subMain1.Image1->mapToGlobal(at), QPoint(), QPoint(0, delta),
                          Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(subMain1.Image1, &event);
    };
    // 120 is one notch of the wheel, so this single event carries five, and ×32 is five doublings
    // from ×1.
    wheel(120 * 5);
    EXPECT_EQ(subMain1.Label1->text().toStdString(), "×32");
    EXPECT_EQ(subMain1.Image1->ShownWidth(), 32 * kSide);
    wheel(120);
    EXPECT_EQ(subMain1.Label1->text().toStdString(), "×32");
    EXPECT_EQ(subMain1.StatusText().toStdString(), Msg::ViewZoomAtMost());
    // 拡大 at 32 says what it always said at 8.
    subMain1.Button1->click();
    // Takes the box off the record, so the empty check at the end covers what comes after it, the
    // lower limit included.
    EXPECT_EQ(prompts.Take(), std::vector<Asked>{MessageBox(Msg::CannotEnlarge())});

    QTest::keyClick(subMain1.Image1, Qt::Key_1, Qt::ControlModifier);
    EXPECT_EQ(subMain1.Label1->text().toStdString(), "×1");
    QTest::keyClick(subMain1.Image1, Qt::Key_Minus);
    EXPECT_EQ(subMain1.Label1->text().toStdString(), "×1/2");
    // Reduced, a click still picks the pixel under it.
    Click(1, 1); // picture pixel (2, 2)
    EXPECT_EQ(DataRows(subMain1.Table()), (std::vector<TableRow>{{"80", "80", "9"}}));
    // From ×1/2 the limit of ×1/16 is three halvings away; the notches left over bring up the
    // message in the status line.
    wheel(-120 * 5);
    EXPECT_EQ(subMain1.Label1->text().toStdString(), "×1/16");
    EXPECT_EQ(subMain1.StatusText().toStdString(), Msg::ViewZoomAtLeast());
    QTest::keyClick(subMain1.Image1, Qt::Key_0, Qt::ControlModifier);
    EXPECT_EQ(subMain1.Label1->text().toStdString(), "全体");
    // A zoom step from the keyboard has to end the fit as well.
    QTest::keyClick(subMain1.Image1, Qt::Key_Plus);
    EXPECT_FALSE(subMain1.Image1->Fit());
    EXPECT_TRUE(prompts.Take().empty());
}

} // namespace
} // namespace rindel::ui::test
