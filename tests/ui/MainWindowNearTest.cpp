/*
 * Checks the near-colour controls in three stages: how they sit in the panel, how the window turns
 * them into NearOptions, and what executing with them does to a picture. Execution tests show a
 * picture made in memory, fill the table of kept colours, set the controls and execute, then
 * compare the working bitmap pixel by pixel. Each execution starts again from the before picture,
 * so a test can run many settings over one loaded picture. Expected pixels follow from the
 * distance between a pixel and the kept colours, measured by the chosen metric.
 */
#include "MainWindowFixture.h"

#include "core/Bitmap.h"
#include "core/ColourText.h"
#include "core/Messages.h"
#include "core/Recolour.h"
#include "support/Fixtures.h"
#include "support/Printers.h"
#include "ui/platform/ImageView.h"

#include <QApplication>
#include <QLabel>
#include <QtTest/QTest>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace rindel::ui::test {
namespace {

using rindel::test::MakePicture;
using rindel::test::PixelsOf;
using rindel::test::TableRow;

// The fill colour the window starts with: tests that never call SetFill expect it in the filled
// pixels.
constexpr Rgb kMagenta{255, 0, 255};
// Halfway between red and blue, which makes it the nearest kept colour for blends of the two.
constexpr Rgb kPurple{128, 0, 128};
// Black is 10 from it by the largest channel, 17.3 in RGB and 1.6 by CIEDE2000.
constexpr Rgb kDarkGrey{10, 10, 10};
// 5 from red by the largest channel and in RGB, 1.1 by CIEDE2000.
constexpr Rgb kNearRed{250, 0, 0};

class MainWindowNearTest : public MainWindowFixture<> {
protected:
    // The window has to be shown for its controls to get the sizes and positions that the layout
    // tests read.
    MainWindowNearTest() { main.show(); }

    // The picture becomes the before picture as if loaded: the reset command copies it on.
    void Show(const Bitmap& picture) {
        ShowLoaded(main, picture);
        Reset();
    }
    // Reads the working bitmap instead of a pane, so that a test can compare the pane with it.
    std::vector<Rgb> Result() const { return PixelsOf(main.WorkBmp()); }
};

// --- The controls ---

struct NearControlCase {
    const char* Name;
    const char* Text; // the check boxes' and the label's; nullptr for the others
    const char* Hint; // nullptr for the label
    QPoint Position;
};

// The names are the object names findChild looks for. The edges box stands 16 pixels further right
// than the snap box it depends on, 24 against 8.
const NearControlCase kNearControls[] = {
    {"LblTolerance", "許容差", nullptr, {8, 136}},
    {"SeTolerance", nullptr, "許容差：この距離以内の色も残します。0 は完全一致です。", {88, 136}},
    {"CbMetric",
     nullptr,
     "距離の測り方：RGB は RGB 色空間の直線距離、チャンネルは成分ごとの差の最大、CIEDE2000 "
     "は見た目の色差です。",
     {168, 136}},
    {"ChkBoxSnap", "近い色に揃える", "近い色を、いちばん近い指定色に置き換えます。", {8, 164}},
    {"ChkBoxEdges",
     "境界は隣の指定色に揃える",
     "境界の中間色を、隣にある指定色のうち近いほうに揃えます。",
     {24, 188}},
};

TEST_F(MainWindowNearTest, TheNearControlsSitInThePanelWithTheirTextsAndHints) {
    for (const NearControlCase& c : kNearControls) {
        SCOPED_TRACE(c.Name);
        auto* control = main.findChild<QWidget*>(c.Name);
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->parentWidget()->objectName().toStdString(), "Panel1");
        EXPECT_EQ(control->pos(), c.Position);
        if (c.Hint) {
            EXPECT_EQ(control->toolTip().toStdString(), c.Hint);
        }
        // Only check boxes and labels have a Text. The spin box and the drop-down match neither
        // cast, which keeps their nullptr from being compared with a string.
        if (auto* box = qobject_cast<QCheckBox*>(control)) {
            EXPECT_EQ(box->text().toStdString(), c.Text);
        } else if (auto* label = qobject_cast<QLabel*>(control)) {
            EXPECT_EQ(label->text().toStdString(), c.Text);
            EXPECT_EQ(label->buddy(), main.SeTolerance);
        }
        // The whole text shows.
        EXPECT_GE(control->width(), control->sizeHint().width());
    }
}

TEST_F(MainWindowNearTest, TheControlsStartAtTheOldBehaviour) {
    EXPECT_EQ(main.SeTolerance->value(), 0.0);
    EXPECT_EQ(main.SeTolerance->minimum(), 0.0);
    // Black and white are the furthest apart in RGB, the square root of 3 times 255 squared, about
    // 441.7. The maximum of 442 therefore brings every pair of colours within reach.
    EXPECT_EQ(main.SeTolerance->maximum(), 442.0);
    EXPECT_EQ(main.SeTolerance->decimals(), 1);
    EXPECT_EQ(main.SeTolerance->singleStep(), 1.0);
    std::vector<std::string> items;
    for (int i = 0; i < main.CbMetric->count(); ++i)
        items.push_back(main.CbMetric->itemText(i).toStdString());
    EXPECT_EQ(items, (std::vector<std::string>{"RGB", "チャンネル", "CIEDE2000"}));
    EXPECT_EQ(main.CbMetric->currentIndex(), 0);
    EXPECT_FALSE(main.ChkBoxSnap->isChecked());
    EXPECT_FALSE(main.ChkBoxEdges->isChecked());

    const NearOptions options = main.NearSettings();
    EXPECT_EQ(options.Tolerance, 0.0);
    EXPECT_EQ(options.Metric, ColourMetric::Rgb);
    EXPECT_EQ(options.Snap, Snapping::Off);
    EXPECT_EQ(options.Threads, 0u);
}

// Two boxes give three states: Off while snapping is unticked, whatever the edges box holds, then
// Nearest, and Edges when both are ticked.
TEST_F(MainWindowNearTest, TheEdgesBoxWorksOnlyWhileSnappingIsTicked) {
    EXPECT_FALSE(main.ChkBoxEdges->isEnabled());
    main.ChkBoxSnap->setChecked(true);
    EXPECT_TRUE(main.ChkBoxEdges->isEnabled());
    EXPECT_EQ(main.NearSettings().Snap, Snapping::Nearest);
    main.ChkBoxEdges->setChecked(true);
    EXPECT_EQ(main.NearSettings().Snap, Snapping::Edges);
    // Unticking snapping turns both off, though the edges box keeps its tick for later.
    main.ChkBoxSnap->setChecked(false);
    EXPECT_FALSE(main.ChkBoxEdges->isEnabled());
    EXPECT_EQ(main.NearSettings().Snap, Snapping::Off);
    main.ChkBoxSnap->setChecked(true);
    EXPECT_EQ(main.NearSettings().Snap, Snapping::Edges);
}

TEST_F(MainWindowNearTest, SettingsReadEachMetricAndADecimalTolerance) {
    const std::pair<const char*, ColourMetric> metrics[] = {{"RGB", ColourMetric::Rgb},
                                                            {"チャンネル", ColourMetric::Channel},
                                                            {"CIEDE2000", ColourMetric::Ciede2000}};
    for (const auto& [text, metric] : metrics) {
        SCOPED_TRACE(text);
        // The two members left out stay false, so snapping is off for every metric.
        SetNear(main, {12.5, text});
        EXPECT_EQ(main.NearSettings().Metric, metric);
        EXPECT_EQ(main.NearSettings().Tolerance, 12.5);
    }
    // The box itself keeps a typed value in its range and to one decimal.
    main.SeTolerance->setValue(1000);
    // The spin box clamps to its limits, so 1000 becomes 442 and -3 becomes 0, and it rounds to
    // its one decimal, so 2.46 becomes 2.5.
    EXPECT_EQ(main.NearSettings().Tolerance, 442.0);
    main.SeTolerance->setValue(-3);
    EXPECT_EQ(main.NearSettings().Tolerance, 0.0);
    main.SeTolerance->setValue(2.46);
    EXPECT_EQ(main.NearSettings().Tolerance, 2.5);
}

TEST_F(MainWindowNearTest, ThePanelHoldsEveryControlWithoutOverlap) {
    // Lets pending layout and resize events finish, so that the geometry read below is final.
    QApplication::processEvents();
    auto* panel = main.findChild<QWidget*>("Panel1");
    ASSERT_NE(panel, nullptr);
    // Direct children only: the line edit inside the spin box lies within its parent and would
    // count as an overlap.
    const QList<QWidget*> controls = panel->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    auto where = [](const QWidget* w) {
        const QRect g = w->geometry();
        return w->objectName().toStdString() + " at " + std::to_string(g.x()) + "," +
               std::to_string(g.y()) + " " + std::to_string(g.width()) + "x" +
               std::to_string(g.height());
    };
    for (QWidget* control : controls) {
        SCOPED_TRACE(where(control));
        EXPECT_TRUE(panel->rect().contains(control->geometry())) << panel->height();
        for (QWidget* other : controls) {
            if (other != control) {
                // Rectangles that merely touch share no pixel and do not intersect, so
                // neighbouring controls may sit edge to edge.
                EXPECT_FALSE(control->geometry().intersects(other->geometry())) << where(other);
            }
        }
    }
    // Nothing of the panel is cut off by the band it sits in.
    EXPECT_EQ(panel->height(), panel->parentWidget()->height() - 40);
}

TEST_F(MainWindowNearTest, TabWalksThePanelAsItReads) {
    const char* const reading[] = {"Button1",     "Button9",        "BtnSave",    "Button2",
                                   "Button6",     "BtnGridSyokika", "Button5",    "Button7",
                                   "ChkBoxBU",    "Button4",        "Button8",    "BtnZentai",
                                   "SeTolerance", "CbMetric",       "ChkBoxSnap", "ChkBoxEdges"};
    main.ChkBoxSnap->setChecked(true); // so that the edges box takes focus too
    std::vector<std::string> walked;
    QWidget* widget = main.Button1;
    auto* panel = main.findChild<QWidget*>("Panel1");
    do {
        // The focus chain is a ring through the whole window. This keeps the panel's own children
        // that Tab can reach, and drops the label and the line edit inside the spin box.
        if (widget->parentWidget() == panel && widget->focusPolicy() & Qt::TabFocus)
            walked.push_back(widget->objectName().toStdString());
        widget = widget->nextInFocusChain();
    } while (widget != main.Button1);
    EXPECT_EQ(walked, std::vector<std::string>(std::begin(reading), std::end(reading)));
}

// --- Execution ---

// Black and red kept, then a pixel near each, then green, far from both.
Bitmap NearPicture() {
    const Rgb colours[] = {kBlack, kRed, kDarkGrey, kNearRed, kGreen};
    return MakePicture(5, 1, [&](int x, int) { return colours[x]; });
}

struct NearExecuteCase {
    const char* Name;
    NearSetting Setting;
    std::vector<Rgb> Result;
};

// In RGB dark grey is 17.3 from black and near red is 5 from red, so 12 keeps only near red while
// 20 reaches both. By the largest channel they are 10 and 5, so 12 keeps both, and 5 keeps near
// red because a distance equal to the tolerance counts as near. Green is 255 from black and about
// 360.6 from red, so snapping at 442 turns it black. At 0 only exact matches are near, and both
// near pixels are filled.
const NearExecuteCase kNearExecutions[] = {
    {"rgb keeps the near red only", {12, "RGB"}, {kBlack, kRed, kMagenta, kNearRed, kMagenta}},
    {"the largest channel keeps both",
     {12, "チャンネル"},
     {kBlack, kRed, kDarkGrey, kNearRed, kMagenta}},
    {"a distance equal to the tolerance is near",
     {5, "チャンネル"},
     {kBlack, kRed, kMagenta, kNearRed, kMagenta}},
    {"a decimal tolerance just under it is not",
     {4.9, "RGB"},
     {kBlack, kRed, kMagenta, kMagenta, kMagenta}},
    {"CIEDE2000 finds both close", {2, "CIEDE2000"}, {kBlack, kRed, kDarkGrey, kNearRed, kMagenta}},
    {"snapping gives the near pixels their kept colour",
     {20, "RGB", true},
     {kBlack, kRed, kBlack, kRed, kMagenta}},
    {"snapping at the largest tolerance leaves nothing to fill",
     {442, "RGB", true},
     {kBlack, kRed, kBlack, kRed, kBlack}},
    {"snapping at tolerance 0 changes nothing",
     {0, "RGB", true, true},
     {kBlack, kRed, kMagenta, kMagenta, kMagenta}},
};

TEST_F(MainWindowNearTest, ExecuteKeepsOrSnapsTheNearColoursAndFillsTheFar) {
    // Shown once for all cases. The second case expects the dark grey that the first one filled,
    // so executing must not build on the previous result.
    Show(NearPicture());
    SetTable({{"0", "0", "0"}, {"255", "0", "0"}});
    for (const NearExecuteCase& c : kNearExecutions) {
        SCOPED_TRACE(c.Name);
        SetNear(main, c.Setting);
        Execute();
        EXPECT_TRUE(prompts.Take().empty());
        EXPECT_EQ(Result(), c.Result);
        EXPECT_EQ(PixelsOf(main.Image2->Picture()), c.Result);
        // The before picture must stay untouched, since later executions start from it.
        EXPECT_EQ(PixelsOf(main.Image1->Picture()), PixelsOf(NearPicture()));
    }
}

// Red, two blends of red and blue, blue, and a purple away from both; purple is kept
// too, and it is the nearest kept colour of each blend.
TEST_F(MainWindowNearTest, EdgeSnappingTurnsABoundaryBlendIntoItsNeighbours) {
    // This blend is about 42.5 from purple and 137.9 from red, and the blue blend mirrors it. At
    // tolerance 100 only purple is within reach, which makes both blends near. Edge snapping still
    // gives the first blend red, although red itself is beyond the tolerance, because red is the
    // kept colour beside it.
    const Rgb redBlend{160, 0, 100};
    const Rgb blueBlend{100, 0, 160};
    // In a picture one pixel high the neighbours are left and right only. The black pixel keeps
    // purple from standing next to a blue or a blend, so purple cannot be taken as a neighbour.
    const Rgb strip[] = {kRed, redBlend, blueBlend, kBlue, kBlack, kPurple};
    Show(MakePicture(6, 1, [&](int x, int) { return strip[x]; }));
    SetTable({{"255", "0", "0"}, {"0", "0", "255"}, {"128", "0", "128"}, {"0", "0", "0"}});
    const struct {
        const char* Name;
        NearSetting Setting;
        std::vector<Rgb> Result;
    } cases[] = {
        {"kept as they are", {100, "RGB"}, {kRed, redBlend, blueBlend, kBlue, kBlack, kPurple}},
        {"nearest: both purple",
         {100, "RGB", true},
         {kRed, kPurple, kPurple, kBlue, kBlack, kPurple}},
        // Each blend has a kept colour beside it: the red one red, the blue one blue.
        {"edges: never purple",
         {100, "RGB", true, true},
         {kRed, kRed, kBlue, kBlue, kBlack, kPurple}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        SetNear(main, c.Setting);
        Execute();
        EXPECT_TRUE(prompts.Take().empty());
        EXPECT_EQ(Result(), c.Result);
    }
}

// At tolerance 0 every setting gives what the window always gave.
TEST_F(MainWindowNearTest, ToleranceZeroGivesExactlyTheOldFill) {
    // Red runs from 0 to 240 in steps of 15 and green from 0 to 240 in steps of 60. The last
    // pixel, x 16 and y 4, is 240, 240, 0 because 64 is not a multiple of 3, and so it matches the
    // last table row.
    const Bitmap picture = MakePicture(17, 5, [](int x, int y) {
        return Rgb{15 * x, 60 * y, (x * y) % 3 ? 0 : 255};
    });
    Show(picture);
    // A leading space and a $ prefix are accepted in numbers: these read as 7, 8 and 9, the fill
    // given to FillUnlisted below. The table likewise holds a leading zero, a plus sign and a
    // repeated row.
    SetFill(" 7", "8", "$9");
    const std::vector<TableRow> table{
        {"0255", "+0", "0"}, {"30", "120", "255"}, {"30", "120", "255"}, {"240", "240", "0"}};
    SetTable(table);
    Bitmap old;
    old.TakeCopy(picture);
    // The reference result comes from calling the plain fill directly on a copy, past the window
    // and its near settings.
    FillUnlisted(old, rindel::test::MakeTable(table), Rgb{7, 8, 9});

    const NearSetting settings[] = {
        {}, {0, "チャンネル"}, {0, "CIEDE2000"}, {0, "RGB", true}, {0, "RGB", true, true}};
    for (const NearSetting& setting : settings) {
        SCOPED_TRACE(std::string(setting.Metric) + (setting.Snap ? " snap" : "") +
                     (setting.Edges ? " edges" : ""));
        SetNear(main, setting);
        Execute();
        EXPECT_TRUE(prompts.Take().empty());
        EXPECT_EQ(Result(), PixelsOf(old));
    }
}

// Enter in the tolerance box takes what was typed there and executes with it.
TEST_F(MainWindowNearTest, EnterInTheToleranceBoxExecutesWithTheTypedValue) {
    Show(NearPicture());
    SetTable({{"0", "0", "0"}, {"255", "0", "0"}});
    // Selecting everything first makes the typed digits replace the old value instead of joining
    // it.
    main.SeTolerance->selectAll();
    QTest::keyClicks(main.SeTolerance, "12");
    QTest::keyClick(main.SeTolerance, Qt::Key_Return);
    EXPECT_TRUE(prompts.Take().empty());
    EXPECT_EQ(main.SeTolerance->value(), 12.0);
    // The test never calls Execute, so this result shows that Return ran the command with 12
    // already taken over.
    EXPECT_EQ(Result(), (std::vector<Rgb>{kBlack, kRed, kMagenta, kNearRed, kMagenta}));
}

// The checks run first, in their order, whatever the near settings are.
TEST_F(MainWindowNearTest, TheChecksComeFirstAtAnyTolerance) {
    Show(NearPicture());
    // The widest tolerance with both boxes ticked would let nearly anything through, so a refusal
    // here cannot depend on the near settings.
    SetNear(main, {442, "CIEDE2000", true, true});
    // The first case is wrong in green, in blue and in the table, yet only green is reported: the
    // fill is checked before the table, each in component order, and the first error ends the run.
    // Rows are counted from 1, so the 300 in the second entry is told as row 2.
    const struct {
        const char* Fill[3];
        std::vector<TableRow> Table;
        std::string Message;
    } cases[] = {
        {{"255", "abc", "x"},
         {{"", "", ""}},
         FillColorMessage(Component::Green, Msg::NotInteger("abc"))},
        {{"0", "0", "0"}, {{"", "", ""}}, TableRowMessage(1, Component::Red, Msg::NotInteger(""))},
        {{"0", "0", "0"},
         {{"255", "0", "0"}, {"0", "300", "0"}},
         TableRowMessage(2, Component::Green, Msg::ComponentRange())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Message);
        SetFill(c.Fill[0], c.Fill[1], c.Fill[2]);
        SetTable(c.Table);
        Execute();
        EXPECT_EQ(prompts.Take(), (std::vector<Asked>{MessageBox(c.Message)}));
        // A refused run must leave the working bitmap as Show left it.
        EXPECT_EQ(Result(), PixelsOf(NearPicture()));
    }
}

} // namespace
} // namespace rindel::ui::test
