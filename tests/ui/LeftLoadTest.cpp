// A load only reads, so a close while it runs is answered at once: the read is left to
// end alone, and nothing of the load is shown after the close, whatever the read gives.
#include "HeldRead.h"
#include "MainWindowFixture.h"

#include "core/Error.h"
#include "core/Messages.h"
#include "formats/BmpWriter.h"
#include "formats/PictureFile.h"
#include "support/Fixtures.h"
#include "support/Printers.h"
#include "support/TempDir.h"
#include "ui/platform/ImageView.h"
#include "ui/platform/LongWork.h"
#include "ui/uMain.h"
#include "ui/uSMain1.h"
#include "ui/uVarsion.h"

#include <QApplication>
#include <QDialog>
#include <QDropEvent>
#include <QMimeData>
#include <QTest>
#include <QUrl>
#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <unistd.h>
#include <vector>

namespace rindel::ui::test {
namespace {

using rindel::test::MakePicture;
using rindel::test::PixelsOf;
using rindel::test::TempDir;

Rgb Pattern(int x, int y) {
    return (x + y) % 2 ? kRed : kBlue;
}

// The main window with the windows it shows modally counted instead of shown.
class CountingMain1 : public TMain1 {
public:
    using TMain1::TMain1;
    int Shown = 0;

protected:
    void ShowModal(QDialog&) override { ++Shown; }
};

enum class Load { Open, Drop, Start, Reload };
enum class Close { Box, CtrlQ };

struct LeftLoadCase {
    const char* Name;
    Load How;
    Close By;
    bool ReadFails; // else the read gives a picture of three frames, which is told of
};

void PrintTo(const LeftLoadCase& c, std::ostream* out) {
    *out << c.Name;
}

const LeftLoadCase kCases[] = {
    {"OpenLeftByTheCloseBox", Load::Open, Close::Box, false},
    {"OpenLeftByCtrlQ", Load::Open, Close::CtrlQ, true},
    {"DropLeftByTheCloseBox", Load::Drop, Close::Box, true},
    {"StartFilesLeftByCtrlQ", Load::Start, Close::CtrlQ, false},
    {"ReloadLeftByTheCloseBox", Load::Reload, Close::Box, false},
    {"ReloadLeftByCtrlQ", Load::Reload, Close::CtrlQ, true},
};

class LeftLoadTest : public MainWindowFixture<CountingMain1>,
                     public ::testing::WithParamInterface<LeftLoadCase> {
protected:
    LeftLoadTest() {
        main.SetWindows(subMain1, fVarsion);
        main.show();
    }
    std::string Write(const std::string& name, int side) {
        const std::string path = dir.File(name);
        SaveBmpFile(MakePicture(side, side, Pattern), path);
        return path;
    }
    void Drop(const std::string& path) {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(QString::fromStdString(path))});
        // A drop is taken only after its drag has entered.
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&main, &enter);
        ASSERT_TRUE(enter.isAccepted());
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&main, &drop);
    }

    TempDir dir;
    TSubMain1 subMain1{prompts, &main};
    TfVarsion fVarsion{&main};
};

// What the held read gives once it is let go.
PictureRead ThreeFramesOrFailure(bool fails, const std::string& path) {
    if (fails)
        throw Error(Msg::BadBitmap());
    PictureRead read = ReadPicture(path);
    read.Frames = 3;
    return read;
}

TEST_P(LeftLoadTest, TheCloseIsAnsweredAtOnceAndNothingIsShownAfterIt) {
    const LeftLoadCase& c = GetParam();
    const std::string loaded = Write("loaded.bmp", 40);
    main.OpenPictureFiles({loaded});
    SetTable({{"255", "0", "0"}});
    SetFill("0", "0", "0");
    Execute();
    ASSERT_TRUE(prompts.Take().empty());

    const std::string target = c.How == Load::Reload ? loaded : Write("other.bmp", 30);
    HeldRead held(target, [fails = c.ReadFails](const std::string& path) {
        return ThreeFramesOrFailure(fails, path);
    });
    main.SetPictureReader(held.Reader());
    const int leftBefore = LeftWorkRunning();
    WhenReady(
        main, [&] { return held.Started(); },
        [&] {
            if (c.By == Close::Box)
                main.close();
            else
                QTest::keyClick(&main, Qt::Key_Q, Qt::ControlModifier);
        });
    std::vector<Asked> asked;
    if (c.How == Load::Open)
        asked.push_back({Asked::Kind::OpenPictures, ""});
    // Ctrl+Q asks first, as the menu's close always does.
    if (c.By == Close::CtrlQ) {
        prompts.ConfirmAnswers.push_back(true);
        asked.push_back({Asked::Kind::Confirm, Msg::ConfirmClose()});
    }
    switch (c.How) {
    case Load::Open:
        prompts.OpenPicturesAnswers.push_back({target});
        OpenPictures();
        break;
    case Load::Drop:
        Drop(target);
        break;
    case Load::Start:
        main.OpenPictureFiles({target});
        break;
    case Load::Reload:
        Reload();
        break;
    }

    // The command has returned with the read still held: nobody waited for it.
    EXPECT_TRUE(held.Started());
    EXPECT_EQ(LeftWorkRunning(), leftBefore + 1);
    EXPECT_EQ(prompts.Take(), asked);
    EXPECT_EQ(main.FilePath(), loaded);
    QApplication::processEvents();
    EXPECT_FALSE(main.isVisible()) << "the close was not answered";

    // The read ends alone; what it gives, a picture to tell of or a failure, is dropped.
    held.Release();
    EXPECT_TRUE(QTest::qWaitFor([&] { return LeftWorkRunning() == leftBefore; }));
    QApplication::processEvents();
    EXPECT_TRUE(prompts.Take().empty());
    EXPECT_EQ(main.Shown, 0);
    EXPECT_FALSE(main.isVisible());
    EXPECT_EQ(main.FilePath(), loaded);
}

// Ctrl+Q answered No leaves nothing: the load goes on and shows what it read.
TEST_F(LeftLoadTest, CtrlQAnsweredNoLetsTheLoadEnd) {
    const std::string loaded = Write("loaded.bmp", 40);
    main.OpenPictureFiles({loaded});
    const std::string target = Write("other.bmp", 30);
    HeldRead held(target);
    main.SetPictureReader(held.Reader());
    prompts.ConfirmAnswers.push_back(false);
    const auto asked = [&] { return !prompts.Log.empty(); };
    WhenReady(
        main, [&] { return held.Started(); },
        [&] {
            QTest::keyClick(&main, Qt::Key_Q, Qt::ControlModifier);
            WhenReady(main, asked, [&] { held.Release(); });
        });
    main.OpenPictureFiles({target});

    EXPECT_EQ(prompts.Take(), (std::vector<Asked>{{Asked::Kind::Confirm, Msg::ConfirmClose()}}));
    EXPECT_EQ(main.FilePath(), target);
    QApplication::processEvents();
    EXPECT_TRUE(main.isVisible());
}

INSTANTIATE_TEST_SUITE_P(Loads, LeftLoadTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// The read left by the close may never end: the program ends all the same, at the point
// where it would end normally, without waiting for the read nor tearing down under it.
TEST(LeftLoadEndTest, TheProgramEndsWithTheReadStillHeld) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TempDir dir;
    const std::string path = dir.File("held.bmp");
    SaveBmpFile(MakePicture(8, 8, Pattern), path);
    EXPECT_EXIT(
        {
            // A hang fails the test instead of holding it.
            alarm(30);
            ScriptedPrompts prompts;
            TMain1 main(prompts, prompts);
            // Held past the alarm: only the end of the process ends it.
            const auto held = new HeldRead(path);
            main.SetPictureReader(held->Reader());
            main.show();
            WhenReady(
                main, [&] { return held->Started(); }, [&] { main.close(); });
            main.OpenPictureFiles({path});
            const int status = QApplication::exec();
            EndIfWorkLeft(status);
            std::_Exit(3);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace rindel::ui::test
