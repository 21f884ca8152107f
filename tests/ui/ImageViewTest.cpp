#include "ui/platform/ImageView.h"

#include "core/Rgb.h"
#include "support/Printers.h"

#include <QApplication>
#include <QImage>
#include <QPalette>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <cstdlib>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <ostream>
#include <vector>

namespace rindel::ui {
namespace {

const QColor kBackground(10, 200, 30);

// A colour for every pixel, different for neighbours in both directions, so that a
// shifted, mirrored or misaligned block shows.
Rgb ColourAt(int x, int y) {
    return {static_cast<std::uint8_t>(x * 7 + 1), static_cast<std::uint8_t>(y * 11 + 3),
            static_cast<std::uint8_t>((x + 2 * y) * 5)};
}

// The padding bytes hold a colour of their own: reading a row with the wrong stride
// brings it into the view.
Bitmap MakePicture(int width, int height, RowOrder order) {
    Bitmap picture = Bitmap::CreateBlack(width, height, order, HeaderForm::Info, BmpSource{});
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = picture.PixelRow(y);
        std::memset(row, 0xEE, picture.Stride());
        for (int x = 0; x < width; ++x) {
            const Rgb c = ColourAt(x, y);
            row[3 * x] = c.Blue;
            row[3 * x + 1] = c.Green;
            row[3 * x + 2] = c.Red;
        }
    }
    return picture;
}

Rgb PixelOf(const QImage& image, int x, int y) {
    const QRgb p = image.pixel(x, y);
    return {static_cast<std::uint8_t>(qRed(p)), static_cast<std::uint8_t>(qGreen(p)),
            static_cast<std::uint8_t>(qBlue(p))};
}

const Rgb kBackgroundRgb{10, 200, 30};

// From zoom 8 a grey line, half see-through, runs along the top and the left of every
// picture pixel: the shown pixel at (x, y) of the zoomed picture is on it when x or y
// is a multiple of the zoom.
bool OnPixelGrid(int x, int y, double scale) {
    const int zoom = static_cast<int>(scale);
    return scale >= 8 && scale == zoom && (x % zoom == 0 || y % zoom == 0);
}

// The block's own colour, or on the grid that colour under the line.
::testing::AssertionResult ShowsBlock(const QImage& image, int x, int y, Rgb block, bool onGrid) {
    const Rgb shown = PixelOf(image, x, y);
    if (!onGrid) {
        if (shown == block)
            return ::testing::AssertionSuccess();
    } else {
        const auto under = [](int c) { return (c * (255 - 96) + 128 * 96) / 255; };
        if (std::abs(shown.Red - under(block.Red)) <= 2 &&
            std::abs(shown.Green - under(block.Green)) <= 2 &&
            std::abs(shown.Blue - under(block.Blue)) <= 2 &&
            !(shown == block || block == Rgb{128, 128, 128}))
            return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "at " << x << "," << y << " shown " << int(shown.Red) << "," << int(shown.Green)
           << "," << int(shown.Blue) << " for " << int(block.Red) << "," << int(block.Green) << ","
           << int(block.Blue) << (onGrid ? " under the grid" : "");
}

class ViewFixture {
public:
    ViewFixture(int viewWidth, int viewHeight) {
        QPalette palette = m_view.palette();
        palette.setColor(QPalette::Window, kBackground);
        m_view.setPalette(palette);
        m_view.resize(viewWidth, viewHeight);
    }
    ImageView& View() { return m_view; }
    QImage Render() { return m_view.grab().toImage().convertToFormat(QImage::Format_RGB32); }

private:
    ImageView m_view;
};

struct RenderCase {
    const char* Name;
    int Width;
    int Height;
    RowOrder Order;
    int Doublings; // ZoomBy(2.0) this many times
    int ViewWidth;
    int ViewHeight;
};

std::ostream& operator<<(std::ostream& os, const RenderCase& c) {
    return os << c.Name;
}

class ImageViewRender : public ::testing::TestWithParam<RenderCase> {};

// Every view pixel: inside the shown picture the source pixel Trunc(x / k), Trunc(y / k),
// elsewhere the background.
TEST_P(ImageViewRender, EveryPixelIsItsBlockOrBackground) {
    const RenderCase& c = GetParam();
    ViewFixture fixture(c.ViewWidth, c.ViewHeight);
    ImageView& view = fixture.View();
    view.SetPicture(MakePicture(c.Width, c.Height, c.Order));
    for (int i = 0; i < c.Doublings; ++i)
        view.ZoomBy(2.0);
    const int zoom = 1 << c.Doublings;
    ASSERT_EQ(view.Zoom(), zoom);

    const QImage shown = fixture.Render();
    ASSERT_EQ(shown.size(), QSize(c.ViewWidth, c.ViewHeight));
    for (int y = 0; y < c.ViewHeight; ++y) {
        for (int x = 0; x < c.ViewWidth; ++x) {
            const bool inside = x < c.Width * zoom && y < c.Height * zoom;
            const Rgb expected = inside ? ColourAt(x / zoom, y / zoom) : kBackgroundRgb;
            ASSERT_TRUE(ShowsBlock(shown, x, y, expected, inside && OnPixelGrid(x, y, zoom)));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ImageViewRender,
    ::testing::Values(RenderCase{"BottomUpZoom1Background", 5, 3, RowOrder::BottomUp, 0, 9, 7},
                      RenderCase{"TopDownZoom1Background", 5, 3, RowOrder::TopDown, 0, 9, 7},
                      RenderCase{"BottomUpZoom2", 7, 5, RowOrder::BottomUp, 1, 20, 13},
                      RenderCase{"TopDownZoom2OddWidth", 9, 4, RowOrder::TopDown, 1, 21, 9},
                      RenderCase{"OnePixelZoom8", 1, 1, RowOrder::BottomUp, 3, 12, 12},
                      RenderCase{"BottomUpZoom8", 3, 2, RowOrder::BottomUp, 3, 30, 20},
                      RenderCase{"TopDownZoom8", 3, 2, RowOrder::TopDown, 3, 30, 20},
                      RenderCase{"CutRightAndBottomZoom1", 37, 29, RowOrder::BottomUp, 0, 20, 15},
                      RenderCase{"CutRightAndBottomZoom4", 33, 21, RowOrder::BottomUp, 2, 50, 41},
                      RenderCase{"CutTopDownZoom2", 101, 33, RowOrder::TopDown, 1, 150, 50}),
    [](const auto& info) { return std::string(info.param.Name); });

struct ScrolledCase {
    const char* Name;
    int Width;
    int Height;
    RowOrder Order;
    int Doublings;
    QPoint Offset;  // asked for
    QPoint Clamped; // what the view takes
    bool Fit;
    double Scale; // as drawn
};

std::ostream& operator<<(std::ostream& os, const ScrolledCase& c) {
    return os << c.Name;
}

class ImageViewScrolled : public ::testing::TestWithParam<ScrolledCase> {};

// Every view pixel is the picture pixel under it, Trunc((view + offset) / scale), or
// the background past the drawn picture; a fit draws every pixel from the picture.
TEST_P(ImageViewScrolled, EveryPixelIsThePicturePixelUnderIt) {
    const ScrolledCase& c = GetParam();
    ViewFixture fixture(30, 20);
    ImageView& view = fixture.View();
    view.SetPicture(MakePicture(c.Width, c.Height, c.Order));
    for (int i = 0; i < c.Doublings; ++i)
        view.ZoomBy(2.0);
    view.SetOffset(c.Offset);
    view.SetFit(c.Fit);
    ASSERT_EQ(view.Offset(), c.Clamped);
    ASSERT_DOUBLE_EQ(view.Scale(), c.Scale);

    const QImage shown = fixture.Render();
    const QSize content = view.ContentSize();
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 30; ++x) {
            const int sx = x + c.Clamped.x();
            const int sy = y + c.Clamped.y();
            const bool inside = sx < content.width() && sy < content.height();
            const Rgb expected =
                inside ? ColourAt(static_cast<int>(sx / c.Scale), static_cast<int>(sy / c.Scale))
                       : kBackgroundRgb;
            ASSERT_TRUE(ShowsBlock(shown, x, y, expected, inside && OnPixelGrid(sx, sy, c.Scale)));
            if (inside)
                ASSERT_EQ(view.PixelAt(QPointF(x, y)),
                          QPoint(static_cast<int>(sx / c.Scale), static_cast<int>(sy / c.Scale)));
            else
                ASSERT_FALSE(view.PixelAt(QPointF(x, y)));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ImageViewScrolled,
    ::testing::Values(
        ScrolledCase{"BottomUpZoom1", 50, 40, RowOrder::BottomUp, 0, {7, 3}, {7, 3}, false, 1},
        ScrolledCase{"TopDownZoom2", 50, 40, RowOrder::TopDown, 1, {13, 9}, {13, 9}, false, 2},
        ScrolledCase{"BottomUpZoom8OddOffset",
                     50,
                     40,
                     RowOrder::BottomUp,
                     3,
                     {397, 301},
                     {370, 300},
                     false,
                     8},
        ScrolledCase{"PastTheEndStopsAtTheEdge",
                     40,
                     25,
                     RowOrder::TopDown,
                     0,
                     {100, 100},
                     {10, 5},
                     false,
                     1},
        ScrolledCase{"SmallerThanTheViewDoesNotScroll",
                     9,
                     4,
                     RowOrder::BottomUp,
                     1,
                     {5, 5},
                     {0, 0},
                     false,
                     2},
        // Fitted: scaled down to the width, the narrower of the two fits.
        ScrolledCase{"FitScalesDown", 120, 50, RowOrder::BottomUp, 1, {40, 10}, {0, 0}, true, 0.25},
        ScrolledCase{"FitTopDown", 90, 80, RowOrder::TopDown, 0, {0, 0}, {0, 0}, true, 0.25},
        // At zoom 8 the picture fits at 3 but not at 8: the largest whole scale.
        ScrolledCase{"FitAtAWholeScale", 9, 6, RowOrder::BottomUp, 3, {10, 10}, {0, 0}, true, 3},
        ScrolledCase{"FitOfAFittingPictureKeepsTheZoom",
                     5,
                     4,
                     RowOrder::TopDown,
                     2,
                     {0, 0},
                     {0, 0},
                     true,
                     4}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(ImageView, FitWithAlphaShowsTheCheckerboard) {
    Bitmap picture = MakePicture(60, 40, RowOrder::BottomUp);
    picture.AddAlpha();
    picture.AlphaRow(0)[0] = 0;
    ViewFixture fixture(30, 20);
    fixture.View().SetPicture(picture);
    fixture.View().SetFit(true);
    ASSERT_DOUBLE_EQ(fixture.View().Scale(), 0.5);
    const QImage shown = fixture.Render();
    EXPECT_EQ(PixelOf(shown, 0, 0), (Rgb{255, 255, 255}));
    EXPECT_EQ(PixelOf(shown, 1, 1), ColourAt(2, 2));
    EXPECT_EQ(PixelOf(shown, 29, 19), ColourAt(58, 38));
}

// Zooming keeps the picture point at the top-left of the view where it was; a keep
// request puts a picture point under a view point.
TEST(ImageView, ZoomKeepsTheTopLeftAndKeepPointAtScrolls) {
    ViewFixture fixture(30, 20);
    ImageView& view = fixture.View();
    view.SetPicture(MakePicture(100, 80, RowOrder::BottomUp));
    view.SetOffset({40, 30});
    view.ZoomBy(2.0);
    EXPECT_EQ(view.Offset(), QPoint(80, 60));
    view.ZoomBy(0.5);
    EXPECT_EQ(view.Offset(), QPoint(40, 30));
    view.ZoomBy(2.0);
    view.KeepPointAt(QPointF(60, 50), QPointF(5, 6));
    EXPECT_EQ(view.Offset(), QPoint(115, 94));
    EXPECT_EQ(view.PixelAt(QPointF(5, 6)), QPoint(60, 50));
}

// Wheel turns of any size, as a made-up event may carry, end at the picture's edges;
// with Ctrl they become a bounded number of zoom steps.
TEST(ImageView, AnyWheelTurnEndsAtTheEdges) {
    ViewFixture fixture(30, 20);
    ImageView& view = fixture.View();
    view.SetPicture(MakePicture(50, 40, RowOrder::BottomUp));
    view.ZoomBy(8.0);
    std::vector<int> zoomSteps;
    QObject::connect(&view, &ImageView::ZoomWheel,
                     [&](int steps, QPointF) { zoomSteps.push_back(steps); });
    const auto wheel = [&](int delta, Qt::KeyboardModifiers modifiers) {
        QWheelEvent event(QPointF(5, 5), view.mapToGlobal(QPointF(5, 5)), QPoint(),
                          QPoint(0, delta), Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&view, &event);
    };
    const int most = std::numeric_limits<int>::max();
    const int least = std::numeric_limits<int>::min();
    wheel(least, Qt::NoModifier);
    EXPECT_EQ(view.Offset(), QPoint(0, 320 - 20));
    wheel(least, Qt::ShiftModifier);
    EXPECT_EQ(view.Offset(), QPoint(400 - 30, 320 - 20));
    wheel(most, Qt::NoModifier);
    wheel(most, Qt::ShiftModifier);
    EXPECT_EQ(view.Offset(), QPoint(0, 0));
    wheel(most, Qt::ControlModifier);
    wheel(least, Qt::ControlModifier);
    EXPECT_EQ(zoomSteps, (std::vector<int>{100, -100}));
    EXPECT_EQ(view.Zoom(), 8); // the window zooms, not the view
}

// A repaint of a part that starts inside a block must draw the same pixels as a
// full paint: the strip of rows and columns is chosen from the damaged rectangle.
TEST(ImageView, PartialRepaintMatchesFullPaint) {
    for (RowOrder order : {RowOrder::BottomUp, RowOrder::TopDown}) {
        ViewFixture fixture(60, 50);
        ImageView& view = fixture.View();
        view.SetPicture(MakePicture(13, 11, order));
        view.ZoomBy(2.0);
        view.ZoomBy(2.0);
        const QImage full = fixture.Render();

        const QRect part(13, 7, 21, 9);
        QImage partial(60, 50, QImage::Format_RGB32);
        partial.fill(Qt::black);
        view.render(&partial, part.topLeft(), QRegion(part));
        for (int y = 0; y < part.height(); ++y)
            for (int x = 0; x < part.width(); ++x)
                ASSERT_EQ(PixelOf(partial, part.x() + x, part.y() + y),
                          PixelOf(full, part.x() + x, part.y() + y))
                    << "at " << part.x() + x << "," << part.y() + y;
    }
}

TEST(ImageView, NewPictureResetsZoomAndLeavesNothingOfTheOldOne) {
    ViewFixture fixture(40, 40);
    ImageView& view = fixture.View();
    view.SetPicture(MakePicture(15, 15, RowOrder::BottomUp));
    view.ZoomBy(2.0);
    fixture.Render();

    view.SetPicture(MakePicture(4, 3, RowOrder::TopDown));
    EXPECT_EQ(view.Zoom(), 1);
    EXPECT_EQ(view.ShownWidth(), 4);
    EXPECT_EQ(view.ShownHeight(), 3);
    const QImage shown = fixture.Render();
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
            ASSERT_EQ(PixelOf(shown, x, y), x < 4 && y < 3 ? ColourAt(x, y) : kBackgroundRgb)
                << "at " << x << "," << y;

    view.SetPicture(Bitmap());
    const QImage blank = fixture.Render();
    EXPECT_EQ(PixelOf(blank, 0, 0), kBackgroundRgb);
    EXPECT_EQ(PixelOf(blank, 39, 39), kBackgroundRgb);
}

struct ZoomStepCase {
    int Width;
    int Height;
    std::vector<double> Factors;
    std::vector<QSize> Shown; // after each factor
};

TEST(ImageView, ShownSizeFollowsTheZoomSteps) {
    const ZoomStepCase cases[] = {
        {100,
         60,
         {2.0, 2.0, 2.0, 0.5, 0.5, 0.5},
         {{200, 120}, {400, 240}, {800, 480}, {400, 240}, {200, 120}, {100, 60}}},
        {101, 33, {2.0, 0.5}, {{202, 66}, {101, 33}}},
        // The windows apply a remembered zoom to a fresh picture in one step.
        {7, 5, {4.0, 0.5}, {{28, 20}, {14, 10}}},
        // Reduced by halves down to 1/16, never to nothing, never further; up to 32.
        {64, 32, {0.5, 0.25, 0.5}, {{32, 16}, {8, 4}, {4, 2}}},
        {9, 3, {0.5, 0.125}, {{4, 1}, {1, 1}}},
        {3, 2, {64.0, 0.5}, {{96, 64}, {48, 32}}},
    };
    for (const ZoomStepCase& c : cases) {
        ImageView view;
        view.SetPicture(MakePicture(c.Width, c.Height, RowOrder::BottomUp));
        ASSERT_EQ(QSize(view.ShownWidth(), view.ShownHeight()), QSize(c.Width, c.Height));
        for (std::size_t i = 0; i < c.Factors.size(); ++i) {
            view.ZoomBy(c.Factors[i]);
            EXPECT_EQ(QSize(view.ShownWidth(), view.ShownHeight()), c.Shown[i])
                << c.Width << "x" << c.Height << " after step " << i;
        }
    }
}

TEST(ImageView, MousePressesReportButtonAndViewPixel) {
    ImageView view;
    view.resize(200, 100);
    view.SetPicture(MakePicture(10, 10, RowOrder::BottomUp));
    view.ZoomBy(2.0);
    struct Press {
        Qt::MouseButton Button;
        QPoint At;
    };
    std::vector<Press> seen;
    QObject::connect(&view, &ImageView::MouseDown, [&](Qt::MouseButton button, int x, int y) {
        seen.push_back({button, QPoint(x, y)});
    });

    // Outside the picture too: the view reports, the window decides. (A null point
    // would mean the centre to QTest.)
    const Press presses[] = {
        {Qt::LeftButton, {3, 17}}, {Qt::RightButton, {150, 90}}, {Qt::MiddleButton, {0, 5}}};
    for (const Press& p : presses)
        QTest::mousePress(&view, p.Button, Qt::NoModifier, p.At);

    ASSERT_EQ(seen.size(), std::size(presses));
    for (std::size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].Button, presses[i].Button) << i;
        EXPECT_EQ(seen[i].At, presses[i].At) << i;
    }
}

TEST(ImageView, TakesTheRoomOfItsLayoutNotOfThePicture) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* view = new ImageView;
    layout->addWidget(view);
    view->SetPicture(MakePicture(3000, 2000, RowOrder::BottomUp));
    window.resize(300, 200);
    layout->activate();
    EXPECT_EQ(view->size(), QSize(300, 200));
    EXPECT_EQ(window.size(), QSize(300, 200));
}

// Transparency shows over the checkerboard: 8-pixel squares of white and light grey,
// fixed to the view; opaque pixels keep their colour, half-transparent ones blend.
TEST(ImageView, TransparentPixelsShowTheCheckerboard) {
    for (const RowOrder order : {RowOrder::BottomUp, RowOrder::TopDown}) {
        Bitmap picture = MakePicture(4, 2, order);
        picture.AddAlpha();
        picture.AlphaRow(0)[0] = 0;   // over a white square
        picture.AlphaRow(1)[1] = 128; // half over white
        ViewFixture fixture(64, 32);
        fixture.View().SetPicture(picture);
        fixture.View().ZoomBy(8.0); // each pixel one checker square
        const QImage shown = fixture.Render();
        const Rgb half = ColourAt(1, 1);
        const auto blend = [](int c) {
            return static_cast<std::uint8_t>((c * 128 + 255 * 127) / 255);
        };
        EXPECT_EQ(PixelOf(shown, 3, 3), (Rgb{255, 255, 255}));
        EXPECT_EQ(PixelOf(shown, 15, 1), ColourAt(1, 0));
        const Rgb blended = PixelOf(shown, 12, 12);
        EXPECT_NEAR(blended.Red, blend(half.Red), 2);
        EXPECT_NEAR(blended.Green, blend(half.Green), 2);
        EXPECT_NEAR(blended.Blue, blend(half.Blue), 2);
        EXPECT_EQ(PixelOf(shown, 31, 15), ColourAt(3, 1));
        EXPECT_EQ(PixelOf(shown, 40, 4), kBackgroundRgb); // beside the picture
    }
}

} // namespace
} // namespace rindel::ui
