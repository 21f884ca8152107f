#include "MainWindowFixture.h"

#include "core/Messages.h"
#include "support/Fixtures.h"
#include "support/Printers.h"
#include "ui/platform/ImageView.h"
#include "ui/platform/TableGrid.h"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>
#include <QtTest/QTest>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace rindel::ui::test {
namespace {

using rindel::test::DataRows;
using rindel::test::MakePicture;
using rindel::test::PixelsOf;
using rindel::test::TableRow;

constexpr Rgb kNearRed{250, 0, 0};
constexpr Rgb kMagenta{255, 0, 255};

// Red, green and a red 5 away, one column each.
Bitmap ThreeColours() {
    return MakePicture(3, 2, [](int x, int) { return x == 0 ? kRed : x == 1 ? kGreen : kNearRed; });
}

// The picture with every colour not kept painted fill, as an execution makes it.
std::vector<Rgb> Kept(const std::vector<Rgb>& kept, Rgb fill = kMagenta) {
    std::vector<Rgb> pixels;
    for (const Rgb& c : PixelsOf(ThreeColours()))
        pixels.push_back(std::find(kept.begin(), kept.end(), c) != kept.end() ? c : fill);
    return pixels;
}

// Undo, redo and the live result, through the window's keys, menu and controls.
class MainWindowUndoTest : public MainWindowFixture<> {
protected:
public:
    // A cell typed as the user types it, through the grid.
    void TypeCell(int row, int col, const char* text) {
        TableModel& model = main.StrGrid1->Model();
        ASSERT_TRUE(
            model.setData(model.index(row - 1, col), QString::fromUtf8(text), Qt::EditRole));
    }

protected:
    MainWindowUndoTest() {
        main.show();
        main.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&main));
        ShowLoaded(main, ThreeColours());
        SetTable({{"255", "0", "0"}});
    }

    void Key(QWidget* at, Qt::Key key, Qt::KeyboardModifiers modifiers) {
        at->setFocus();
        QTest::keyClick(at, key, modifiers);
    }
    // The change's own execution, once the changes have paused.
    void LiveRuns() {
        ASSERT_TRUE(main.TmrLive->isActive());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !main.TmrLive->isActive(); }, 2000));
    }
    std::vector<Rgb> Result() const { return PixelsOf(main.WorkBmp()); }
    std::vector<Rgb> Shown() const { return PixelsOf(main.Image2->Picture()); }
    std::vector<TableRow> Rows() const { return DataRows(main.Doc().Table()); }
};

TEST_F(MainWindowUndoTest, TheEditMenuIsNotTheStartOverButton) {
    const QList<QAction*> menus = main.menuBar()->actions();
    ASSERT_EQ(menus.size(), 3);
    EXPECT_EQ(menus[1]->text().toStdString(), "編集(&E)");
    const QList<QAction*> entries = menus[1]->menu()->actions();
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0], main.ActUndo);
    EXPECT_EQ(entries[1], main.ActRedo);
    EXPECT_EQ(main.ActUndo->text().toStdString(), "元に戻す");
    EXPECT_EQ(main.ActRedo->text().toStdString(), "繰り返す");
    EXPECT_EQ(main.ActUndo->shortcuts(), QList<QKeySequence>{QKeySequence("Ctrl+Z")});
    EXPECT_EQ(main.ActRedo->shortcuts(),
              (QList<QKeySequence>{QKeySequence("Ctrl+Y"), QKeySequence("Ctrl+Shift+Z")}));
    // Nothing done yet: nothing to undo.
    EXPECT_FALSE(main.ActUndo->isEnabled());
    EXPECT_FALSE(main.ActRedo->isEnabled());

    // やり直し keeps its name and goes back to the picture as loaded, table untouched;
    // undo then brings the result back.
    EXPECT_EQ(main.Button3->text().toStdString(), "やり直し");
    Execute();
    const std::vector<Rgb> result = Result();
    AddRow();
    Reset();
    EXPECT_EQ(Result(), PixelsOf(ThreeColours()));
    EXPECT_EQ(Rows(), (std::vector<TableRow>{{"255", "0", "0"}, {"0", "0", "0"}}));
    main.ActUndo->trigger();
    EXPECT_EQ(Result(), result);
    EXPECT_EQ(Shown(), result);
    EXPECT_EQ(Rows(), (std::vector<TableRow>{{"255", "0", "0"}, {"0", "0", "0"}}));
    EXPECT_TRUE(main.ActRedo->isEnabled());
    EXPECT_TRUE(prompts.Take().empty());
}

struct KeyCase {
    const char* Name;
    const char* Focus; // the control the keys are pressed in
    Qt::Key Key;
    Qt::KeyboardModifiers Modifiers;
    bool Undo;
};

void PrintTo(const KeyCase& c, std::ostream* os) {
    *os << c.Name;
}

class MainWindowUndoKeysTest : public MainWindowUndoTest,
                               public ::testing::WithParamInterface<KeyCase> {};

// The keys undo and redo the window's acts wherever the focus is, a fill box included,
// which would otherwise undo only its own typing.
TEST_P(MainWindowUndoKeysTest, UndoAndRedoFromEveryControl) {
    const KeyCase& c = GetParam();
    main.eGreen->setText("128");
    AddRow();
    if (!c.Undo)
        main.ActUndo->trigger();
    auto* focus = main.findChild<QWidget*>(c.Focus);
    ASSERT_NE(focus, nullptr);
    Key(focus, c.Key, c.Modifiers);
    if (c.Undo) {
        EXPECT_EQ(Rows(), (std::vector<TableRow>{{"255", "0", "0"}}));
        Key(focus, c.Key, c.Modifiers);
        EXPECT_EQ(main.eGreen->text().toStdString(), "0");
    } else {
        EXPECT_EQ(Rows(), (std::vector<TableRow>{{"255", "0", "0"}, {"0", "0", "0"}}));
    }
    EXPECT_EQ(main.eGreen->text().toStdString(), c.Undo ? "0" : "128");
    EXPECT_TRUE(prompts.Take().empty());
}

const KeyCase kKeyCases[] = {
    {"CtrlZInTheTable", "StrGrid1", Qt::Key_Z, Qt::ControlModifier, true},
    {"CtrlZInAFillBox", "eRed", Qt::Key_Z, Qt::ControlModifier, true},
    {"CtrlZOnAButton", "Button2", Qt::Key_Z, Qt::ControlModifier, true},
    {"CtrlYInTheTable", "StrGrid1", Qt::Key_Y, Qt::ControlModifier, false},
    {"CtrlYInAFillBox", "eBlue", Qt::Key_Y, Qt::ControlModifier, false},
    {"CtrlShiftZInAFillBox", "eGreen", Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier, false},
};

INSTANTIATE_TEST_SUITE_P(Keys, MainWindowUndoKeysTest, ::testing::ValuesIn(kKeyCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// Undo of an execution shows the result before it where the user was looking.
TEST_F(MainWindowUndoTest, UndoShowsTheEarlierResultAtTheZoomShown) {
    main.ChkBoxLive->setChecked(false);
    Execute();
    const std::vector<Rgb> red = Result();
    TypeCell(1, 0, "0");
    TypeCell(1, 1, "255");
    Execute();
    ZoomIn();
    ASSERT_EQ(main.Image2->Zoom(), 2);
    main.ActUndo->trigger(); // the second execution
    EXPECT_EQ(Result(), red);
    EXPECT_EQ(Shown(), red);
    EXPECT_EQ(main.Image2->Zoom(), 2);
    EXPECT_EQ(Rows(), (std::vector<TableRow>{{"0", "255", "0"}}));
    main.ActRedo->trigger();
    EXPECT_EQ(Result(), Kept({kGreen}));
    EXPECT_EQ(Shown(), Kept({kGreen}));
    EXPECT_TRUE(prompts.Take().empty());
}

// --- The live result ---

struct LiveCase {
    const char* Name;
    std::function<void(MainWindowUndoTest&, TMain1&)> Change;
    std::vector<Rgb> Expected;
};

void PrintTo(const LiveCase& c, std::ostream* os) {
    *os << c.Name;
}

class MainWindowLiveTest : public MainWindowUndoTest,
                           public ::testing::WithParamInterface<LiveCase> {};

TEST_P(MainWindowLiveTest, AChangeAfterAnExecutionExecutesAgain) {
    const LiveCase& c = GetParam();
    Execute();
    ASSERT_EQ(Result(), Kept({kRed}));
    c.Change(*this, main);
    LiveRuns();
    EXPECT_EQ(Result(), c.Expected);
    EXPECT_EQ(Shown(), c.Expected);
    EXPECT_TRUE(prompts.Take().empty());
}

const LiveCase kLiveCases[] = {
    {"ACell",
     [](MainWindowUndoTest& t, TMain1&) {
         t.TypeCell(1, 1, "255");
         t.TypeCell(1, 0, "0");
     },
     Kept({kGreen})},
    {"AnAddedRow", [](MainWindowUndoTest&, TMain1& m) { m.Button2->click(); },
     Kept({kRed, kBlack})},
    {"TheFillColour", [](MainWindowUndoTest&, TMain1& m) { m.eBlue->setText("9"); },
     Kept({kRed}, Rgb{255, 0, 9})},
    {"TheTolerance", [](MainWindowUndoTest&, TMain1& m) { m.SeTolerance->setValue(6); },
     Kept({kRed, kNearRed})},
    {"Snapping",
     [](MainWindowUndoTest&, TMain1& m) {
         m.SeTolerance->setValue(6);
         m.ChkBoxSnap->setChecked(true);
     },
     {kRed, kMagenta, kRed, kRed, kMagenta, kRed}},
    // Ticked again after a change made while it was off.
    {"TheBoxTickedAgain",
     [](MainWindowUndoTest&, TMain1& m) {
         m.ChkBoxLive->setChecked(false);
         m.eRed->setText("0");
         EXPECT_FALSE(m.TmrLive->isActive());
         m.ChkBoxLive->setChecked(true);
     },
     Kept({kRed}, Rgb{0, 0, 255})},
};

INSTANTIATE_TEST_SUITE_P(Changes, MainWindowLiveTest, ::testing::ValuesIn(kLiveCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// At the status bar's end, whole also in the narrowest window.
TEST_F(MainWindowUndoTest, TheLiveBoxIsWholeAtTheSmallestSize) {
    main.resize(main.minimumSize());
    QApplication::processEvents();
    const QWidget* bar = main.ChkBoxLive->parentWidget();
    ASSERT_EQ(bar, main.findChild<QLabel*>("StatusBar1")->parentWidget());
    EXPECT_GE(main.ChkBoxLive->width(), main.ChkBoxLive->sizeHint().width());
    EXPECT_TRUE(bar->rect().contains(main.ChkBoxLive->geometry()));
    EXPECT_FALSE(
        main.ChkBoxLive->geometry().intersects(main.findChild<QLabel*>("StatusBar1")->geometry()));
    EXPECT_TRUE(main.ChkBoxLive->isVisible());
}

// Until the first 実行, and with the box unticked, a change changes nothing else.
TEST_F(MainWindowUndoTest, NoLiveResultBeforeTheFirstExecutionNorUnticked) {
    EXPECT_TRUE(main.ChkBoxLive->isChecked());
    EXPECT_EQ(main.ChkBoxLive->text().toStdString(), "変更をすぐ反映");
    TypeCell(1, 1, "255");
    main.SeTolerance->setValue(6);
    EXPECT_FALSE(main.TmrLive->isActive());
    QTest::qWait(3 * main.TmrLive->interval());
    EXPECT_EQ(Result(), PixelsOf(ThreeColours()));

    Execute();
    const std::vector<Rgb> result = Result();
    main.ChkBoxLive->setChecked(false);
    TypeCell(1, 1, "0");
    EXPECT_FALSE(main.TmrLive->isActive());
    QTest::qWait(3 * main.TmrLive->interval());
    EXPECT_EQ(Result(), result);
    // やり直し ends it too, until the next 実行.
    main.ChkBoxLive->setChecked(true);
    Reset();
    AddRow();
    EXPECT_FALSE(main.TmrLive->isActive());
    EXPECT_TRUE(prompts.Take().empty());
}

// A table the user is still typing shows no box: the result stays and the status bar
// says what is wrong, until it is mended.
TEST_F(MainWindowUndoTest, AProblemWhileTypingWaitsInTheStatusBar) {
    Execute();
    const std::vector<Rgb> result = Result();
    TypeCell(1, 1, "");
    LiveRuns();
    EXPECT_EQ(Result(), result);
    EXPECT_TRUE(prompts.Take().empty());
    EXPECT_NE(Status().find("1"), std::string::npos) << Status();
    main.eGreen->setText("x");
    LiveRuns();
    EXPECT_TRUE(prompts.Take().empty());
    main.eGreen->setText("0");
    TypeCell(1, 1, "0");
    TypeCell(1, 0, "0");
    LiveRuns();
    EXPECT_EQ(Result(), Kept({kBlack}));
}

// The change and its own execution are one step of undo.
TEST_F(MainWindowUndoTest, UndoTakesBackAChangeAndItsLiveResult) {
    Execute();
    const std::vector<Rgb> red = Result();
    TypeCell(1, 0, "0");
    TypeCell(1, 1, "255");
    LiveRuns();
    ASSERT_EQ(Result(), Kept({kGreen}));
    Key(main.StrGrid1, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(Rows(), (std::vector<TableRow>{{"0", "0", "0"}}));
    // As it was between the two cells: the typing had not paused, so the result was red's.
    EXPECT_EQ(Result(), red);
    EXPECT_EQ(Shown(), red);
    Key(main.StrGrid1, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(Rows(), (std::vector<TableRow>{{"255", "0", "0"}}));
    EXPECT_EQ(Result(), red);
    EXPECT_EQ(Shown(), red);
    // Undo runs no live execution of its own.
    EXPECT_FALSE(main.TmrLive->isActive());
    EXPECT_TRUE(prompts.Take().empty());
}

} // namespace
} // namespace rindel::ui::test
