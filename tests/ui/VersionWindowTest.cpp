/*
 * Checks the version window's title, fixed size and title bar buttons once, then the text and
 * place of its labels over two showings of the same object.
 */
#include "ui/uVarsion.h"

#include <QLabel>
#include <gtest/gtest.h>

namespace rindel::ui::test {
namespace {

TEST(VersionWindowTest, ShowsTheFourTextsInAFixedWindowWithOnlyACloseBox) {
    TfVarsion window;
    EXPECT_EQ(window.windowTitle().toStdString(), "バージョン情報");
    // At least its old size, larger where the font needs it (ScreenFitTest).
    EXPECT_GE(window.width(), 154);
    EXPECT_GE(window.height(), 117);
    // Equal minimum and maximum sizes are what keep the window from being resized.
    EXPECT_EQ(window.minimumSize(), window.maximumSize());
    EXPECT_FALSE(window.isVisible());
    const Qt::WindowFlags flags = window.windowFlags();
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowContextHelpButtonHint);

    // The labels share x 16, and their y grows by 24 from line to line: 16, 40, 64, 88.
    struct Line {
        QLabel* Label;
        int Y;
        const char* Text;
    };
    const Line lines[] = {
        {window.Label1, 16, "バージョン\u3000：\u30001.1.1.0"},
        {window.Label2, 40, "作成日：2007/03/15"},
        {window.Label3, 64, "最終更新日：2007/04/14"},
        {window.Label4, 88, "製作者：Qunor"},
    };
    // Shown twice, as the version command may do: the same texts each time.
    for (int showing = 0; showing < 2; ++showing) {
        // A label counts as visible only while its window is shown, so the labels are checked
        // between show and close.
        window.show();
        for (const Line& line : lines) {
            SCOPED_TRACE(line.Text);
            EXPECT_EQ(line.Label->text().toStdString(), line.Text);
            EXPECT_EQ(line.Label->pos(), QPoint(16, line.Y));
            EXPECT_TRUE(line.Label->isVisible());
        }
        // Closing must only hide the window: it lives on the stack and is shown again in the
        // second round.
        window.close();
        EXPECT_FALSE(window.isVisible());
    }
}

} // namespace
} // namespace rindel::ui::test
