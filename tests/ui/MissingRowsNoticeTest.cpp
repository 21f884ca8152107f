#include "MainWindowFixture.h"

#include "core/Messages.h"
#include "support/BmpBuilder.h"
#include "support/Fixtures.h"
#include "support/TempDir.h"
#include "ui/platform/ImageView.h"

#include <QApplication>
#include <QMouseEvent>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace rindel::ui::test {
namespace {

using rindel::test::BmpBuilder;
using rindel::test::TempDir;
using rindel::test::WriteBytes;

// A 2 x 4 picture of red rows, of which the file holds the bottom rowsHeld.
std::vector<std::uint8_t> RedRows(int rowsHeld) {
    BmpBuilder builder;
    builder.Size(2, 4);
    for (int i = 0; i < rowsHeld; ++i)
        builder.Row({0, 0, 255, 0, 0, 255});
    return builder.Build();
}

// A picture whose file ended early tells so in the status bar while it is shown.
class MissingRowsNoticeTest : public MainWindowFixture<> {
protected:
    MissingRowsNoticeTest() {
        main.show();
        QApplication::processEvents();
    }
    std::string Write(const char* name, int rowsHeld) {
        const std::string path = dir.File(name);
        WriteBytes(path, RedRows(rowsHeld));
        return path;
    }
    void Load(std::vector<std::string> files) {
        prompts.OpenPicturesAnswers.push_back(std::move(files));
        OpenPictures();
        prompts.Take();
    }
    void Hover(ImageView* pane, QPoint at) {
        QMouseEvent move(QEvent::MouseMove, QPointF(at), pane->mapToGlobal(QPointF(at)),
                         Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(pane, &move);
    }
    void Leave(ImageView* pane) {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(pane, &leave);
    }

    TempDir dir;
};

TEST_F(MissingRowsNoticeTest, StaysWhileTheCutPictureIsShownAndEndsWithAWholeOne) {
    const std::string cut = Write("cut.bmp", 1);
    Load({cut});
    const std::string notice = "画像の終わりが欠けています（3 行を読み込めませんでした）";
    EXPECT_EQ(Status(), notice);
    EXPECT_EQ(main.Image1->Picture().Height(), 4) << "the picture still loads";
    EXPECT_TRUE(prompts.Take().empty()) << "no box";

    // The readout takes the bar while the mouse is over a picture, and gives it back.
    Hover(main.Image2, QPoint(0, 3));
    EXPECT_EQ(Status(), "0, 3 : 255, 0, 0");
    Leave(main.Image2);
    EXPECT_EQ(Status(), notice);
    Execute();
    EXPECT_EQ(Status(), notice) << "the same picture, filled";

    // Reloading the file once it is whole ends the notice.
    WriteBytes(cut, RedRows(4));
    Reload();
    EXPECT_EQ(Status(), Msg::NormalMode());
    WriteBytes(cut, RedRows(2));
    Reload();
    EXPECT_EQ(Status(), Msg::MissingRowsNotice(2));
    Load({Write("whole.bmp", 4)});
    EXPECT_EQ(Status(), Msg::NormalMode());
    Leave(main.Image1);
    EXPECT_EQ(Status(), Msg::NormalMode());
}

// In Batch mode the picture shown is the first file's: the notice is about it.
TEST_F(MissingRowsNoticeTest, InBatchModeTellsOfTheFirstFile) {
    const std::string whole = Write("whole.bmp", 4);
    const std::string cut = Write("cut.bmp", 0);
    Load({cut, whole});
    EXPECT_EQ(Status(), Msg::MissingRowsNotice(4));
    Load({whole, cut});
    EXPECT_EQ(Status(), Msg::BatchMode());
}

} // namespace
} // namespace rindel::ui::test
