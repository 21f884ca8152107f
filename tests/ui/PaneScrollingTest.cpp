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
#include <QWheelEvent>
#include <gtest/gtest.h>
#include <ostream>
#include <string>

namespace rindel::ui::test {
namespace {

using rindel::test::MakePicture;

// Every pixel its own colour for pictures up to 4096 on a side.
Rgb Unique(int x, int y) {
    return Rgb{x % 256, y % 256, (x / 256) * 16 + y / 256};
}

Rgb ColourOf(const Bitmap& picture, QPoint pixel) {
    const std::uint8_t* p = picture.PixelRow(pixel.y()) + 3 * pixel.x();
    return Rgb{p[2], p[1], p[0]};
}

Rgb Shown(const QImage& image, int x, int y) {
    const QRgb p = image.pixel(x, y);
    return Rgb{qRed(p), qGreen(p), qBlue(p)};
}

ImageScroller& ScrollerOf(ImageView* view) {
    return *qobject_cast<ImageScroller*>(view->parentWidget());
}

void Wheel(ImageView* view, QPoint at, int delta, Qt::KeyboardModifiers modifiers = {}) {
    QWheelEvent event(at, view->mapToGlobal(QPointF(at)), QPoint(), QPoint(0, delta), Qt::NoButton,
                      modifiers, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view, &event);
}

// Sent to the view itself: QTest would take the point (0, 0) for the view's centre.
void Mouse(ImageView* view, QEvent::Type type, QPoint at, Qt::MouseButton button = Qt::NoButton) {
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
        // Only the after pane zooms.
        {"SmallAtEight", 100, 60, 3, false, false, true, true},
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
    ZoomIn(); // the after pane at 2, the before pane at 1
    const int notch = QApplication::wheelScrollLines() * 20;

    ScrollerOf(main.Image2).Vertical()->setValue(400);
    EXPECT_EQ(main.Image2->Offset(), QPoint(0, 400));
    EXPECT_EQ(main.Image1->Offset(), QPoint(0, 200));
    EXPECT_EQ(ScrollerOf(main.Image1).Vertical()->value(), 200);

    Wheel(main.Image1, {10, 10}, -120); // one notch down
    EXPECT_EQ(main.Image1->Offset(), QPoint(0, 200 + notch));
    EXPECT_EQ(main.Image2->Offset(), QPoint(0, 2 * (200 + notch)));

    Wheel(main.Image2, {10, 10}, -120, Qt::ShiftModifier); // sideways
    EXPECT_EQ(main.Image2->Offset(), QPoint(notch, 2 * (200 + notch)));
    EXPECT_EQ(main.Image1->Offset(), QPoint(notch / 2, 200 + notch));

    const QPoint before = main.Image2->Offset();
    Mouse(main.Image2, QEvent::MouseButtonPress, {100, 100}, Qt::MiddleButton);
    Mouse(main.Image2, QEvent::MouseMove, {60, 80}, Qt::MiddleButton);
    Mouse(main.Image2, QEvent::MouseButtonRelease, {60, 80}, Qt::MiddleButton);
    Mouse(main.Image2, QEvent::MouseMove, {10, 10}); // no longer dragging
    EXPECT_EQ(main.Image2->Offset(), before + QPoint(40, 20));
    EXPECT_EQ(main.Image1->Offset(), (before + QPoint(40, 20)) / 2);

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
    EXPECT_EQ(main.Image1->Offset(), main.Image2->Offset() / 2);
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

TEST_F(PaneScrollingTest, CtrlWheelZoomsByStepsKeepingThePixelUnderTheMouse) {
    Show(MakePicture(800, 600, Unique));
    ScrollerOf(main.Image2).Horizontal()->setValue(100);
    ScrollerOf(main.Image2).Vertical()->setValue(50);
    const QPoint at(70, 45);
    const std::optional<QPoint> pixel = main.Image2->PixelAt(at);
    ASSERT_EQ(pixel, QPoint(170, 95));

    struct Step {
        int Delta;
        int Zoom;
        const char* Message;
    };
    const Step steps[] = {
        {120, 2, nullptr},
        {120, 4, nullptr},
        {120, 8, nullptr},
        {120, 8, "８倍以上拡大はできません。"},
        {-360, 1, nullptr}, // three notches in one turn
        {-120, 1, "元画像以下に縮小はできません。"},
        {240, 4, nullptr},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.Delta);
        Wheel(main.Image2, at, step.Delta, Qt::ControlModifier);
        std::vector<Asked> expected;
        if (step.Message)
            expected.push_back(MessageBox(step.Message));
        EXPECT_EQ(prompts.Take(), expected);
        EXPECT_EQ(main.Image2->Zoom(), step.Zoom);
        EXPECT_EQ(ZoomLabel(), "×" + std::to_string(step.Zoom));
        EXPECT_EQ(main.Image2->PixelAt(at), pixel);
    }
    // The wheel zooms what the buttons zoom; the before pane stays at 1.
    EXPECT_EQ(main.Image1->Zoom(), 1);
    ZoomOut();
    EXPECT_EQ(ZoomLabel(), "×2");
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
    // The zoom rules see the zoom as it was.
    EXPECT_EQ(main.Image2->ShownWidth(), 2400);
    EXPECT_EQ(ZoomLabel(), "×2");

    ZoomIn();
    EXPECT_TRUE(prompts.Take().empty());
    EXPECT_EQ(main.Image2->Zoom(), 4);
    EXPECT_FALSE(main.Image1->Fit());
    EXPECT_FALSE(main.Image2->Fit());
}

TEST_F(PaneScrollingTest, FitOfAPictureThatFitsChangesNothing) {
    Show(MakePicture(30, 20, Unique));
    ZoomIn();
    Fit();
    EXPECT_EQ(main.Image2->Scale(), 2.0);
    EXPECT_EQ(main.Image1->Scale(), 1.0);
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
    EXPECT_EQ(main.Image1->Offset(), QPoint(150, 120));

    Fit();
    Execute();
    EXPECT_TRUE(prompts.Take().empty());
    EXPECT_TRUE(main.Image2->Fit());
    EXPECT_EQ(main.Image2->Zoom(), 2);
}

TEST_F(PaneScrollingTest, FitWithoutAPictureSaysSo) {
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
        picture.AddAlpha();
        for (int y = 0; y < picture.Height(); ++y)
            for (int x = 0; x < picture.Width(); ++x)
                picture.AlphaRow(y)[x] = static_cast<std::uint8_t>(x + y);
    }
    Show(picture);
    for (int i = 0; i < c.Doublings; ++i)
        ZoomIn();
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
    Mouse(main.Image1, QEvent::MouseMove, c.At);
    EXPECT_EQ(Status(), Msg::NormalMode());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StatusReadoutTest,
    ::testing::Values(
        ReadoutCase{"ZoomOne", false, 0, {0, 0}, {13, 5}, "13, 5 : 13, 5, 7", "13, 5 : 13, 5, 7"},
        ReadoutCase{"ZoomTwo", false, 1, {0, 0}, {13, 5}, "13, 5 : 13, 5, 7", "6, 2 : 6, 2, 7"},
        ReadoutCase{"ZoomEightScrolled",
                    false,
                    3,
                    {800, 80},
                    {13, 5},
                    "113, 15 : 113, 15, 7",
                    "101, 10 : 101, 10, 7"},
        ReadoutCase{"AlphaZoomOne",
                    true,
                    0,
                    {0, 0},
                    {13, 5},
                    "13, 5 : 13, 5, 7, 18",
                    "13, 5 : 13, 5, 7, 18"},
        ReadoutCase{"AlphaZoomFour",
                    true,
                    2,
                    {0, 0},
                    {13, 5},
                    "13, 5 : 13, 5, 7, 18",
                    "3, 1 : 3, 1, 7, 4"}),
    [](const auto& info) { return std::string(info.param.Name); });

} // namespace
} // namespace rindel::ui::test
