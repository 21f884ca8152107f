/*
 * Drives the picking window with a picture of 2000 by 1200 pixels and checks showing it whole. The
 * fixture hands the window the picture and a table of one blank row, shows it and lets the layout
 * settle, so that sizes and scroll bars can be compared. Clicks are sent to the image as events,
 * and their effect is read back from the window's table, zoom label and shown picture.
 */
#include "ScriptedPrompts.h"

#include "core/Bitmap.h"
#include "support/Fixtures.h"
#include "support/Printers.h"
#include "ui/platform/ImageScroller.h"
#include "ui/platform/ImageView.h"
#include "ui/platform/TableGrid.h"
#include "ui/uSMain1.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace rindel::ui::test {
namespace {

using rindel::test::DataRows;
using rindel::test::MakePicture;
using rindel::test::MakeTable;
using rindel::test::TableRow;

constexpr int kWidth = 2000;
constexpr int kHeight = 1200;
constexpr Rgb kTopLeft{10, 0, 0}, kTopRight{20, 0, 0}, kBottomLeft{30, 0, 0},
    kBottomRight{40, 0, 0};

// Four quarters of a picture far larger than the picking window's view.
Rgb Quarters(int x, int y) {
    // Rows 0 to 599 are the top half and columns 0 to 999 the left. The red value differs in each
    // quarter, so a picked row tells which quarter was hit.
    if (y < kHeight / 2)
        return x < kWidth / 2 ? kTopLeft : kTopRight;
    return x < kWidth / 2 ? kBottomLeft : kBottomRight;
}

class PickingFitTest : public ::testing::Test {
protected:
    PickingFitTest() {
        subMain1.StartFrom(MakePicture(kWidth, kHeight, Quarters), MakeTable({{"", "", ""}}));
        subMain1.show();
        // The tests read widget sizes and scroll bar visibility, which hold only once the pending
        // layout events have run.
        QApplication::processEvents();
    }
    // Takes a point in the image widget's coordinates, not in picture pixels; a press alone makes
    // the pick.
    void Click(QPoint at) {
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(at),
                          subMain1.Image1->mapToGlobal(QPointF(at)), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(subMain1.Image1, &press);
    }
    ImageScroller& Scroller() {
        // The image must stay a direct child of its scroller: under another parent the cast gives
        // null.
        return *qobject_cast<ImageScroller*>(subMain1.Image1->parentWidget());
    }
    bool WholePictureInView() const {
        const QSize content = subMain1.Image1->ContentSize();
        // An empty content size would fit any widget, so it is ruled out here.
        return content.width() <= subMain1.Image1->width() &&
               content.height() <= subMain1.Image1->height() && !content.isEmpty();
    }

    ScriptedPrompts prompts;
    TSubMain1 subMain1{prompts};
};

TEST_F(PickingFitTest, TheButtonSitsUnderTheZoomButtonsWithItsHint) {
    QPushButton* fit = subMain1.BtnZentai;
    ASSERT_NE(fit, nullptr);
    EXPECT_EQ(fit->text().toStdString(), "全体表示");
    EXPECT_EQ(fit->toolTip().toStdString(),
              "画像全体を表示欄に収めて表示します。拡大・縮小で元の倍率に戻ります。");
    EXPECT_TRUE(fit->isVisible());
    EXPECT_EQ(fit->x(), subMain1.Button1->x());
    // The hint button may start at the first row below Button1 or lower: with Button1 at 10 and 25
    // high, from 35 on.
    EXPECT_GT(fit->y(), subMain1.Button1->y() + subMain1.Button1->height() - 1);
    // Nothing of the panel's controls lies over the table.
    const QRect button(fit->mapTo(subMain1.Panel1, QPoint()), fit->size());
    const QRect table(subMain1.StrGrid1->mapTo(subMain1.Panel1, QPoint()),
                      subMain1.StrGrid1->size());
    EXPECT_FALSE(button.intersects(table));
}

// Fitted, the whole picture shows without scroll bars, a click anywhere picks the pixel
// under it, the marks keep the fit, and a zoom step ends it from the zoom it had.
TEST_F(PickingFitTest, FitsTheWholePictureAndStillPicksThePixelUnderTheMouse) {
    ASSERT_TRUE(Scroller().Horizontal()->isVisible());
    ASSERT_FALSE(WholePictureInView());
    subMain1.BtnZentai->click();
    QApplication::processEvents();
    EXPECT_TRUE(prompts.Take().empty());
    EXPECT_TRUE(WholePictureInView());
    EXPECT_FALSE(Scroller().Horizontal()->isVisible());
    EXPECT_FALSE(Scroller().Vertical()->isVisible());
    EXPECT_EQ(subMain1.Label1->text().toStdString(), "全体");
    // ShownWidth follows the zoom, still 1 beneath the fit, and not the reduced size on the
    // screen.
    EXPECT_EQ(subMain1.Image1->ShownWidth(), kWidth);

    const QSize content = subMain1.Image1->ContentSize();
    // Three quarters across and down is about pixel (1500, 900), far enough inside the bottom
    // right quarter that rounding in the reduction cannot change the colour.
    Click(QPoint(content.width() * 3 / 4, content.height() * 3 / 4));
    EXPECT_TRUE(prompts.Take().empty());
    // The first pick takes the place of the blank row; the second one, further down, adds a row.
    EXPECT_EQ(DataRows(subMain1.Table()), (std::vector<TableRow>{{"40", "0", "0"}}));
    EXPECT_TRUE(subMain1.Image1->Fit());
    EXPECT_TRUE(WholePictureInView());
    // The marked quarter is in the picture shown, the others are not.
    const Bitmap& shown = subMain1.Image1->Picture();
    const auto at = [&](int x, int y) {
        // Three bytes a pixel with blue first, so red is at offset 2.
        const std::uint8_t* p = shown.PixelRow(y) + 3 * x;
        return Rgb{p[2], p[1], p[0]};
    };
    // This corner was not clicked itself: a mark covers the other pixels of the picked colour too.
    EXPECT_EQ(at(kWidth - 1, kHeight - 1), (Rgb{255, 0, 255}));
    EXPECT_EQ(at(0, 0), kTopLeft);

    Click(QPoint(2, 2));
    EXPECT_EQ(DataRows(subMain1.Table()),
              (std::vector<TableRow>{{"40", "0", "0"}, {"10", "0", "0"}}));

    subMain1.Button1->click();
    EXPECT_FALSE(subMain1.Image1->Fit());
    EXPECT_EQ(subMain1.Label1->text().toStdString(), "×2");
    EXPECT_TRUE(Scroller().Horizontal()->isVisible());
}

// Each showing starts unfitted, as it starts at zoom 1.
TEST_F(PickingFitTest, ReopeningStartsUnfitted) {
    subMain1.BtnZentai->click();
    // Without a fit in force here, the check after reopening would prove nothing.
    ASSERT_TRUE(subMain1.Image1->Fit());
    subMain1.close();
    subMain1.StartFrom(MakePicture(kWidth, kHeight, Quarters), MakeTable({{"", "", ""}}));
    subMain1.show();
    QApplication::processEvents();
    EXPECT_FALSE(subMain1.Image1->Fit());
    EXPECT_FALSE(WholePictureInView());
}

} // namespace
} // namespace rindel::ui::test
