#include "MainWindowFixture.h"

#include "core/Messages.h"
#include "formats/Formats.h"
#include "formats/PictureFile.h"
#include "support/BmpBuilder.h"
#include "support/Fixtures.h"
#include "support/PngBytes.h"
#include "support/TempDir.h"
#include "ui/platform/ImageView.h"

#include <QApplication>
#include <QMouseEvent>
#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace rindel::ui::test {
namespace {

using rindel::test::BmpBuilder;
using rindel::test::ReadBytes;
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
    SetTable({{"255", "0", "0"}});
    Execute();
    EXPECT_TRUE(prompts.Take().empty());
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

struct BatchCase {
    const char* Name;
    // Each file's rows held of 4; -1: a PNG whose pixels cannot be read, where the run
    // stops (its headers pass the look before the run).
    std::vector<int> RowsHeld;
    std::string Status; // once the run has ended
};

const BatchCase kBatches[] = {
    {"whole files only", {4, 4, 4}, Msg::BatchProgress(3, 3)},
    {"one cut among whole ones", {4, 1, 4}, "画像の終わりが欠けたファイルがありました：f1.bmp"},
    {"the first named of several",
     {4, 0, 4, 2, 3},
     "画像の終わりが欠けたファイルが 3 個ありました（最初は f1.bmp）"},
    {"a failure after a cut file",
     {1, 4, -1, 2},
     "画像の終わりが欠けたファイルがありました：f0.bmp"},
    {"a failure before the cut file", {4, -1, 1}, Msg::BatchProgress(1, 3)},
};

// After a batch, the status bar tells of the cut files it wrote (with their missing rows
// black, as one load shows them), whether the run ended well or at a failure's box;
// files the run did not reach are not told of.
TEST_F(MissingRowsNoticeTest, ABatchTellsOfTheCutFilesItWrote) {
    for (const BatchCase& c : kBatches) {
        SCOPED_TRACE(c.Name);
        std::vector<std::string> files;
        for (std::size_t i = 0; i < c.RowsHeld.size(); ++i) {
            const std::string name = "f" + std::to_string(i);
            if (c.RowsHeld[i] >= 0) {
                files.push_back(Write((name + ".bmp").c_str(), c.RowsHeld[i]));
            } else {
                files.push_back(dir.File(name + ".png"));
                WriteBytes(files.back(), rindel::test::SpoilPngPixels(EncodePicture(
                                             rindel::test::MakePicture(2, 2,
                                                                       [](int, int) {
                                                                           return Rgb{1, 2, 3};
                                                                       }),
                                             PictureFormat::Png)));
            }
        }
        Load(files);
        const auto failing = std::find(c.RowsHeld.begin(), c.RowsHeld.end(), -1);
        const std::size_t reached = static_cast<std::size_t>(failing - c.RowsHeld.begin());
        std::vector<std::vector<std::uint8_t>> untouched;
        for (std::size_t i = reached; i < files.size(); ++i)
            untouched.push_back(ReadBytes(files[i]));
        // Red is painted: every file is changed.
        SetFill("0", "255", "0");
        SetTable({{"0", "0", "255"}});
        RunBatch();

        const std::vector<Asked> asked = prompts.Take();
        EXPECT_EQ(asked.size(), failing == c.RowsHeld.end() ? 0u : 1u) << "only a failure's box";
        EXPECT_EQ(Status(), c.Status);
        for (std::size_t i = 0; i < reached; ++i)
            EXPECT_EQ(ReadPicture(files[i]).MissingRows, 0) << "written whole: " << i;
        for (std::size_t i = reached; i < files.size(); ++i)
            EXPECT_EQ(ReadBytes(files[i]), untouched[i - reached]) << i;
    }
}

} // namespace
} // namespace rindel::ui::test
