#include "KeyInput.h"
#include "MainWindowFixture.h"

#include "core/Bitmap.h"
#include "core/Messages.h"
#include "support/Fixtures.h"
#include "support/Printers.h"
#include "ui/platform/ImageScroller.h"
#include "ui/platform/ImageView.h"
#include "ui/uMain.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QTest>
#include <QWheelEvent>
#include <cmath>
#include <gtest/gtest.h>
#include <ostream>
#include <string>

namespace rindel::ui::test {
namespace {

using rindel::test::MakePicture;

// Every pixel its own colour for pictures up to 4096 on a side.
Rgb Unique(int x, int y) {
    // Red and green repeat after 256 pixels, so blue packs the two tile numbers: pixel (300, 520)
    // gives (44, 8, 1 * 16 + 2 = 18). Up to 4096 a side the tile numbers stay within 15 and blue
    // within 255.
    return Rgb{x % 256, y % 256, (x / 256) * 16 + y / 256};
}

Rgb ColourOf(const Bitmap& picture, QPoint pixel) {
    // Rows hold three bytes a pixel in blue, green, red order, hence the reversed indices below.
    // The pixel must lie inside the picture, as nothing here checks it.
    const std::uint8_t* p = picture.PixelRow(pixel.y()) + 3 * pixel.x();
    return Rgb{p[2], p[1], p[0]};
}

Rgb Shown(const QImage& image, int x, int y) {
    // Takes coordinates in the image's own pixels; they equal widget coordinates while the device
    // pixel ratio is 1.
    const QRgb p = image.pixel(x, y);
    return Rgb{qRed(p), qGreen(p), qBlue(p)};
}

ImageScroller& ScrollerOf(ImageView* view) {
    // The view must be a direct child of its ImageScroller: the cast gives null for another
    // parent, and the result is dereferenced at once.
    return *qobject_cast<ImageScroller*>(view->parentWidget());
}

void Wheel(ImageView* view, QPoint at, int delta, Qt::KeyboardModifiers modifiers = {}) {
    // The empty pixel delta leaves the angle delta as the sole measure of the turn. Qt counts it
    // in eighths of a degree, so 120 is one notch of a common mouse, and a negative value scrolls
    // down.
    QWheelEvent event(at, view->mapToGlobal(QPointF(at)), QPoint(), QPoint(0, delta), Qt::NoButton,
                      modifiers, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view, &event);
}

// Sent to the view itself: QTest would take the point (0, 0) for the view's centre.
void Mouse(ImageView* view, QEvent::Type type, QPoint at, Qt::MouseButton button = Qt::NoButton) {
    // Qt reports the buttons still down after the event, so a release passes none, while a press
    // or a drag move passes the button itself.
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : button;
    QMouseEvent event(type, QPointF(at), view->mapToGlobal(QPointF(at)), button, held,
                      Qt::NoModifier);
    QApplication::sendEvent(view, &event);
}

// The window shown, so that its panes have their sizes, with a picture in both panes.
class PaneScrollingTest : public MainWindowFixture<> {
protected:
    PaneScrollingTest() {
        main.show();
        QApplication::processEvents();
    }
    void Show(const Bitmap& picture) {
        ShowLoaded(main, picture);
        Reset(); // the after pane shows the before pane's picture
        QApplication::processEvents();
        ASSERT_TRUE(prompts.Take().empty());
    }
    void Fit() { main.BtnZentai->click(); }
    std::string ZoomLabel() const { return main.LblZoom->text().toStdString(); }
};

// One picture size with the bars expected in the before and after panes; Wide stands for the
// horizontal bar, Tall for the vertical one.
struct BarsCase {
    const char* Name;
    int Width;
    int Height;
    int Doublings; // of the after pane
    bool BeforeWide, BeforeTall, AfterWide, AfterTall;
};

TEST_F(PaneScrollingTest, ScrollBarsShowOnlyWhereThePictureIsLargerThanItsPane) {
    const BarsCase cases[] = {
        {"Small", 20, 20, 0, false, false, false, false},
        {"Wide", 2000, 20, 0, true, false, true, false},
        {"Tall", 20, 2000, 0, false, true, false, true},
        {"Large", 2000, 2000, 0, true, true, true, true},
        // Both panes zoom together.
        {"SmallAtEight", 100, 60, 3, true, true, true, true},
    };
    for (const BarsCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Show(MakePicture(c.Width, c.Height, Unique));
        for (int i = 0; i < c.Doublings; ++i)
            ZoomIn();
        QApplication::processEvents();
        EXPECT_EQ(ScrollerOf(main.Image1).Horizontal()->isVisible(), c.BeforeWide);
        EXPECT_EQ(ScrollerOf(main.Image1).Vertical()->isVisible(), c.BeforeTall);
        EXPECT_EQ(ScrollerOf(main.Image2).Horizontal()->isVisible(), c.AfterWide);
        EXPECT_EQ(ScrollerOf(main.Image2).Vertical()->isVisible(), c.AfterTall);
        // A bar reaches exactly the far edge of the picture.
        if (c.AfterWide) {
            EXPECT_EQ(ScrollerOf(main.Image2).Horizontal()->maximum(),
                      main.Image2->ShownWidth() - main.Image2->width());
        }
        // The picture starts at the top-left, as it always did.
        EXPECT_EQ(main.Image1->Offset(), QPoint(0, 0));
        EXPECT_EQ(main.Image2->Offset(), QPoint(0, 0));
    }
}

TEST_F(PaneScrollingTest, BarsWheelAndMiddleDragMoveBothPanesOverTheSamePart) {
    Show(MakePicture(2000, 1500, Unique));
    ZoomIn(); // both panes at 2
    const int notch = QApplication::wheelScrollLines() * 20;

    ScrollerOf(main.Image2).Vertical()->setValue(400);
    EXPECT_EQ(main.Image2->Offset(), QPoint(0, 400));
    EXPECT_EQ(main.Image1->Offset(), QPoint(0, 400));
    EXPECT_EQ(ScrollerOf(main.Image1).Vertical()->value(), 400);

    Wheel(main.Image1, {10, 10}, -120); // one notch down
    EXPECT_EQ(main.Image1->Offset(), QPoint(0, 400 + notch));
    EXPECT_EQ(main.Image2->Offset(), QPoint(0, 400 + notch));

    Wheel(main.Image2, {10, 10}, -120, Qt::ShiftModifier); // sideways
    EXPECT_EQ(main.Image2->Offset(), QPoint(notch, 400 + notch));
    EXPECT_EQ(main.Image1->Offset(), QPoint(notch, 400 + notch));

    const QPoint before = main.Image2->Offset();
    Mouse(main.Image2, QEvent::MouseButtonPress, {100, 100}, Qt::MiddleButton);
    Mouse(main.Image2, QEvent::MouseMove, {60, 80}, Qt::MiddleButton);
    Mouse(main.Image2, QEvent::MouseButtonRelease, {60, 80}, Qt::MiddleButton);
    Mouse(main.Image2, QEvent::MouseMove, {10, 10}); // no longer dragging
    EXPECT_EQ(main.Image2->Offset(), before + QPoint(40, 20));
    EXPECT_EQ(main.Image1->Offset(), before + QPoint(40, 20));

    // Up past the top stops at the top, in both.
    Wheel(main.Image1, {10, 10}, 120 * 100);
    EXPECT_EQ(main.Image1->Offset().y(), 0);
    EXPECT_EQ(main.Image2->Offset().y(), 0);
    EXPECT_TRUE(prompts.Take().empty());
}

// Space held over a pane makes the left button drag the picture as the middle one
// does, both panes together, under an open hand that closes while dragging; the
// press is no click on the picture. Without Space the left button drags nothing.
TEST_F(PaneScrollingTest, SpaceAndTheLeftButtonDragAsTheMiddleButtonDoes) {
    Show(MakePicture(2000, 1500, Unique));
    ZoomIn();
    ScrollerOf(main.Image2).Vertical()->setValue(400);
    const QPoint start = main.Image2->Offset();
    const auto drag = [&](Qt::MouseButton button) {
        Mouse(main.Image2, QEvent::MouseButtonPress, {100, 100}, button);
        Mouse(main.Image2, QEvent::MouseMove, {60, 80}, button);
        const Qt::CursorShape during = main.Image2->cursor().shape();
        Mouse(main.Image2, QEvent::MouseButtonRelease, {60, 80}, button);
        Mouse(main.Image2, QEvent::MouseMove, {10, 10}); // no longer dragging
        return during;
    };
    EXPECT_EQ(drag(Qt::MiddleButton), Qt::ClosedHandCursor);
    const QPoint moved = main.Image2->Offset() - start;
    EXPECT_EQ(moved, QPoint(40, 20));

    main.Image2->SetOffset(start);
    int clicks = 0;
    QObject::connect(main.Image2, &ImageView::MouseDown, [&] { ++clicks; });
    Mouse(main.Image2, QEvent::MouseMove, {100, 100});
    SendKey(main, QEvent::KeyPress, Qt::Key_Space);
    EXPECT_TRUE(main.Image2->SpaceHeld());
    EXPECT_EQ(main.Image2->cursor().shape(), Qt::OpenHandCursor);
    SendKey(main, QEvent::KeyPress, Qt::Key_Space, true);
    EXPECT_EQ(drag(Qt::LeftButton), Qt::ClosedHandCursor);
    EXPECT_EQ(main.Image2->cursor().shape(), Qt::OpenHandCursor);
    EXPECT_EQ(main.Image2->Offset() - start, moved);
    EXPECT_EQ(main.Image1->Offset(), main.Image2->Offset());
    EXPECT_EQ(clicks, 0);
    SendKey(main, QEvent::KeyRelease, Qt::Key_Space);
    EXPECT_FALSE(main.Image2->SpaceHeld());
    EXPECT_EQ(main.Image2->cursor().shape(), Qt::ArrowCursor);

    const QPoint before = main.Image2->Offset();
    drag(Qt::LeftButton);
    EXPECT_EQ(main.Image2->Offset(), before);
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(prompts.Take().empty());
}

TEST_F(PaneScrollingTest, CtrlWheelZoomsByLevelsKeepingThePixelUnderTheMouse) {
    Show(MakePicture(800, 600, Unique));
    ScrollerOf(main.Image2).Horizontal()->setValue(100);
    ScrollerOf(main.Image2).Vertical()->setValue(50);
    const QPoint at(70, 45);
    const std::optional<QPoint> pixel = main.Image2->PixelAt(at);
    ASSERT_EQ(pixel, QPoint(170, 95));

    struct Step {
        int Delta;
        double Zoom;
        const char* Label;
        std::string Notice; // the status bar's, at a limit
    };
    const Step steps[] = {
        {120, 2, "×2", ""},
        {360, 16, "×16", ""}, // three notches in one turn
        {120, 32, "×32", ""},
        // At the limit nothing happens and no box shows: the status bar says why.
        {120, 32, "×32", Msg::ViewZoomAtMost()},
        {-240, 8, "×8", ""},
        {-120 * 7, 1.0 / 16, "×1/16", ""},
        {-120, 1.0 / 16, "×1/16", Msg::ViewZoomAtLeast()},
        {120 * 6, 4, "×4", ""},
    };
    // Until the picture is reduced to fit the pane, where no scrolling keeps a place.
    bool keeping = true;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.Delta);
        Wheel(main.Image2, at, step.Delta, Qt::ControlModifier);
        EXPECT_TRUE(prompts.Take().empty());
        EXPECT_EQ(main.Image2->Zoom(), step.Zoom);
        EXPECT_EQ(ZoomLabel(), step.Label);
        if (!step.Notice.empty()) {
            EXPECT_EQ(Status(), step.Notice);
        }
        keeping = keeping && step.Zoom >= 1;
        if (keeping) {
            EXPECT_EQ(main.Image2->PixelAt(at), pixel);
        }
        // Both panes show one scale and one place.
        EXPECT_EQ(main.Image1->Zoom(), main.Image2->Zoom());
        EXPECT_EQ(main.Image1->Offset(), main.Image2->Offset());
    }
    // The buttons keep their steps and limits: from 4 up to 8, and no further.
    ZoomIn();
    ZoomIn();
    EXPECT_EQ(prompts.Take(), std::vector<Asked>{MessageBox(Msg::CannotEnlarge())});
    EXPECT_EQ(ZoomLabel(), "×8");
}

// The zoom keys, about the middle of the after pane: + and - by levels, Ctrl+1 the
// picture's own size, Ctrl+0 the whole picture; nothing without a picture.
TEST_F(PaneScrollingTest, ZoomKeysStepFitAndGoBackToTheOwnSize) {
    struct KeyCase {
        Qt::Key Key;
        Qt::KeyboardModifiers Modifiers;
        const char* Label;
    };
    const KeyCase keys[] = {
        {Qt::Key_Plus, Qt::ShiftModifier, "×2"},  {Qt::Key_Equal, Qt::NoModifier, "×4"},
        {Qt::Key_Plus, Qt::KeypadModifier, "×8"}, {Qt::Key_1, Qt::ControlModifier, "×1"},
        {Qt::Key_Minus, Qt::NoModifier, "×1/2"},  {Qt::Key_0, Qt::ControlModifier, "全体"},
        {Qt::Key_1, Qt::ControlModifier, "×1"},
    };
    // Nothing loaded: the keys do nothing and ask nothing.
    QTest::keyClick(&main, Qt::Key_Plus);
    EXPECT_TRUE(prompts.Take().empty());
    EXPECT_EQ(ZoomLabel(), "×1");

    Show(MakePicture(1600, 1200, Unique));
    main.Btn1->setFocus();
    for (const KeyCase& key : keys) {
        SCOPED_TRACE(key.Label);
        QTest::keyClick(main.Btn1, key.Key, key.Modifiers);
        EXPECT_EQ(ZoomLabel(), key.Label);
        EXPECT_EQ(main.Image1->Zoom(), main.Image2->Zoom());
        EXPECT_EQ(main.Image1->Fit(), main.Image2->Fit());
    }
    // Typed into a fill edit, + and - are text.
    main.eRed->setText("");
    QTest::keyClicks(main.eRed, "-+");
    EXPECT_EQ(main.eRed->text().toStdString(), "-+");
    EXPECT_EQ(ZoomLabel(), "×1");
    EXPECT_TRUE(prompts.Take().empty());
}

TEST_F(PaneScrollingTest, FitShowsTheWholePictureAndTheNextStepStartsFromTheZoom) {
    const Bitmap picture = MakePicture(1200, 900, Unique);
    Show(picture);
    ZoomIn();
    Fit();
    QApplication::processEvents();
    EXPECT_TRUE(prompts.Take().empty());

    for (ImageView* pane : {main.Image1, main.Image2}) {
        EXPECT_TRUE(pane->Fit());
        EXPECT_FALSE(ScrollerOf(pane).Horizontal()->isVisible());
        EXPECT_FALSE(ScrollerOf(pane).Vertical()->isVisible());
        const QSize content = pane->ContentSize();
        EXPECT_LE(content.width(), pane->width());
        EXPECT_LE(content.height(), pane->height());
        // Scaled down nearest neighbour: the far corner shows the picture's last pixels,
        // and every drawn pixel is a real one of the picture.
        const double scale = pane->Scale();
        ASSERT_LT(scale, 1.0);
        const QImage shown = pane->grab().toImage();
        const QPoint corner(content.width() - 1, content.height() - 1);
        const std::optional<QPoint> last = pane->PixelAt(corner);
        ASSERT_TRUE(last);
        EXPECT_GT(last->x(), 1200 - 2 / scale - 1);
        EXPECT_GT(last->y(), 900 - 2 / scale - 1);
        for (const QPoint at : {QPoint(0, 0), QPoint(content.width() / 2, 7), corner})
            EXPECT_EQ(Shown(shown, at.x(), at.y()), ColourOf(picture, *pane->PixelAt(at)));
    }
    // The zoom rules see the zoom as it was; the label tells the fit.
    EXPECT_EQ(main.Image2->ShownWidth(), 2400);
    EXPECT_EQ(ZoomLabel(), "全体");

    ZoomIn();
    EXPECT_TRUE(prompts.Take().empty());
    EXPECT_EQ(main.Image2->Zoom(), 4);
    EXPECT_FALSE(main.Image1->Fit());
    EXPECT_FALSE(main.Image2->Fit());
    EXPECT_EQ(ZoomLabel(), "×4");
}

// Ctrl+wheel from the whole picture starts at the scale it was fitted at: a level up
// or down from there, not from the zoom before the fit.
TEST_F(PaneScrollingTest, CtrlWheelFromTheWholePictureStartsAtItsScale) {
    Show(MakePicture(3000, 2000, Unique));
    ZoomIn(); // the zoom before the fit, 2, plays no part
    const struct { int Delta; } turns[] = {{120}, {-120}};
    for (const auto& turn : turns) {
        SCOPED_TRACE(turn.Delta);
        Fit();
        const double fitted = main.Image2->Scale();
        ASSERT_LT(fitted, 0.5);
        ASSERT_GT(fitted, 1.0 / 16);
        Wheel(main.Image2, {20, 20}, turn.Delta, Qt::ControlModifier);
        EXPECT_FALSE(main.Image2->Fit());
        EXPECT_FALSE(main.Image1->Fit());
        const double zoom = main.Image2->Zoom();
        if (turn.Delta > 0) {
            EXPECT_GT(zoom, fitted);
            EXPECT_LE(zoom, 2 * fitted);
        } else {
            EXPECT_LT(zoom, fitted);
            EXPECT_GE(zoom, fitted / 2);
        }
        EXPECT_EQ(std::exp2(std::round(std::log2(zoom))), zoom) << "a level";
    }
    EXPECT_TRUE(prompts.Take().empty());
}

// Fitted, both panes take one scale, the smaller pane's, however the divider stands.
TEST_F(PaneScrollingTest, BothPanesFitAtOneScale) {
    Show(MakePicture(1600, 1200, Unique));
    main.Splitter1->setSizes({150, 600});
    QApplication::processEvents();
    Fit();
    QApplication::processEvents();
    EXPECT_EQ(main.Image1->Scale(), main.Image2->Scale());
    EXPECT_LE(main.Image1->ContentSize().width(), main.Image1->width());
    main.Splitter1->setSizes({600, 150});
    QApplication::processEvents();
    EXPECT_EQ(main.Image1->Scale(), main.Image2->Scale());
    EXPECT_LE(main.Image2->ContentSize().width(), main.Image2->width());
}

TEST_F(PaneScrollingTest, FitOfAPictureThatFitsChangesNothing) {
    Show(MakePicture(30, 20, Unique));
    ZoomIn();
    Fit();
    EXPECT_EQ(main.Image2->Scale(), 2.0);
    EXPECT_EQ(main.Image1->Scale(), 2.0);
    EXPECT_EQ(main.Image2->ContentSize(), QSize(60, 40));
}

// The result of an execution shows where the user was looking, fitted or scrolled.
TEST_F(PaneScrollingTest, ExecutionKeepsTheAfterPanesViewAsItWas) {
    Show(MakePicture(1500, 1000, Unique));
    SetTable({{"0", "0", "0"}});
    ZoomIn();
    ScrollerOf(main.Image2).Horizontal()->setValue(300);
    ScrollerOf(main.Image2).Vertical()->setValue(240);
    Execute();
    EXPECT_TRUE(prompts.Take().empty());
    EXPECT_EQ(main.Image2->Zoom(), 2);
    EXPECT_EQ(main.Image2->Offset(), QPoint(300, 240));
    EXPECT_EQ(main.Image1->Offset(), QPoint(300, 240));

    Fit();
    Execute();
    EXPECT_TRUE(prompts.Take().empty());
    EXPECT_TRUE(main.Image2->Fit());
    EXPECT_EQ(main.Image2->Zoom(), 2);
}

TEST_F(PaneScrollingTest, FitWithoutAPictureSaysSo) {
    // The fixture loads no picture, so the button meets empty panes and has to answer with this
    // one box.
    Fit();
    EXPECT_EQ(prompts.Take(), (std::vector<Asked>{MessageBox(Msg::NoPictureShown())}));
}

struct ReadoutCase {
    const char* Name;
    bool Alpha;
    int Doublings;
    QPoint Scroll; // of the after pane
    QPoint At;
    const char* Before; // the readout over the before pane at the same point
    const char* After;
};

// GoogleTest prints a parameter through this operator, so a failure shows the case's name instead
// of raw bytes.
std::ostream& operator<<(std::ostream& os, const ReadoutCase& c) {
    return os << c.Name;
}

class StatusReadoutTest : public PaneScrollingTest,
                          public ::testing::WithParamInterface<ReadoutCase> {};

// Picture pixel (x, y) is (x, y, 7), its alpha x + y; the panes are 800 x 600
// pictures, so that the scrolled case can scroll.
TEST_P(StatusReadoutTest, ShowsThePicturePixelUnderTheMouseAndThenTheModeText) {
    const ReadoutCase& c = GetParam();
    Bitmap picture = MakePicture(800, 600, [](int x, int y) { return Rgb{x % 256, y % 256, 7}; });
    if (c.Alpha) {
        // The alpha has to exist before its rows are written. The sum x + y wraps past 255, but
        // the points read out stay low: 13 + 5 = 18 and 3 + 1 = 4.
        picture.AddAlpha();
        for (int y = 0; y < picture.Height(); ++y)
            for (int x = 0; x < picture.Width(); ++x)
                picture.AlphaRow(y)[x] = static_cast<std::uint8_t>(x + y);
    }
    Show(picture);
    for (int i = 0; i < c.Doublings; ++i)
        ZoomIn();
    // Scrolling has to follow the zoom: at zoom 1 the range of an 800 pixel wide picture ends
    // below 800, and the bar would cut the value short.
    ScrollerOf(main.Image2).Horizontal()->setValue(c.Scroll.x());
    ScrollerOf(main.Image2).Vertical()->setValue(c.Scroll.y());

    Mouse(main.Image2, QEvent::MouseMove, c.At);
    EXPECT_EQ(Status(), c.After);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(main.Image2, &leave);
    EXPECT_EQ(Status(), Msg::NormalMode());

    Mouse(main.Image1, QEvent::MouseMove, c.At);
    EXPECT_EQ(Status(), c.Before);
    // Moving off the picture's edge inside the pane is leaving it too.
    main.Image1->SetPicture(MakePicture(2, 2, [](int, int) { return Rgb{1, 2, 3}; }));
    // The point of every case is (13, 5), which lies outside the 2 x 2 picture.
    Mouse(main.Image1, QEvent::MouseMove, c.At);
    EXPECT_EQ(Status(), Msg::NormalMode());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StatusReadoutTest,
    ::testing::Values(
        ReadoutCase{"ZoomOne", false, 0, {0, 0}, {13, 5}, "13, 5 : 13, 5, 7", "13, 5 : 13, 5, 7"},
        ReadoutCase{"ZoomTwo", false, 1, {0, 0}, {13, 5}, "6, 2 : 6, 2, 7", "6, 2 : 6, 2, 7"},
        ReadoutCase{"ZoomEightScrolled",
                    false,
                    3,
                    {800, 80},
                    {13, 5},
                    "101, 10 : 101, 10, 7",
                    "101, 10 : 101, 10, 7"},
        ReadoutCase{"AlphaZoomOne",
                    true,
                    0,
                    {0, 0},
                    {13, 5},
                    "13, 5 : 13, 5, 7, 18",
                    "13, 5 : 13, 5, 7, 18"},
        ReadoutCase{
            "AlphaZoomFour", true, 2, {0, 0}, {13, 5}, "3, 1 : 3, 1, 7, 4", "3, 1 : 3, 1, 7, 4"}),
    [](const auto& info) { return std::string(info.param.Name); });

} // namespace
} // namespace rindel::ui::test
