#include "MainWindowFixture.h"

#include "core/Messages.h"
#include "core/PictureFile.h"
#include "support/Fixtures.h"
#include "support/TempDir.h"
#include "ui/platform/Desktop.h"

#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace rindel::ui::test {
namespace {

using rindel::test::MakePicture;
using rindel::test::TempDir;
using rindel::test::WriteBytes;

// The desktop answered from a script: what it was asked to open, and whether it did.
class ScriptedDesktop : public Desktop {
public:
    bool OpenFile(const std::string& path) override {
        Opened.push_back(path);
        return Answer;
    }
    std::vector<std::string> Opened;
    bool Answer = true;
};

// The window's keys, the saved notice in the status bar, and the guide.
class MainWindowKeysTest : public MainWindowFixture<> {
protected:
    MainWindowKeysTest() {
        guide = dir.File("guide.ja.md");
        WriteBytes(guide, std::vector<std::uint8_t>{'#'});
        main.SetDesktop(desktop, {dir.File("missing.md"), guide});
        main.show();
        main.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&main));
    }

    std::string LoadPicture(const char* name = "cat.png") {
        const std::string path = dir.File(name);
        WritePicture(MakePicture(3, 2, [](int x, int) { return x == 0 ? kRed : kBlue; }), path,
                     PictureFormat::Png);
        main.OpenPictureFiles({path});
        return path;
    }
    // The notice's end, as its timer gives it; no test waits the seconds out.
    void NoticeEnds() {
        ASSERT_TRUE(main.TmrNotice->isActive());
        QMetaObject::invokeMethod(main.TmrNotice, "timeout");
    }

    TempDir dir;
    std::string guide;
    ScriptedDesktop desktop;
};

struct KeyCase {
    const char* Name;
    Qt::Key Key;
    Qt::KeyboardModifiers Modifiers;
    Asked Expected; // the first thing the command asks
};

const KeyCase kKeys[] = {
    {"Ctrl+O loads", Qt::Key_O, Qt::ControlModifier, {Asked::Kind::OpenPictures, ""}},
    {"Ctrl+Q asks as the menu's close does", Qt::Key_Q, Qt::ControlModifier,
     ConfirmBox(Msg::ConfirmClose())},
};

TEST_F(MainWindowKeysTest, EachKeyRunsItsCommand) {
    for (const KeyCase& key : kKeys) {
        SCOPED_TRACE(key.Name);
        if (key.Expected.What == Asked::Kind::OpenPictures)
            prompts.OpenPicturesAnswers.push_back({});
        else
            prompts.ConfirmAnswers.push_back(false);
        QTest::keyClick(&main, key.Key, key.Modifiers);
        EXPECT_EQ(prompts.Take(), std::vector<Asked>{key.Expected});
        // A No keeps the window open.
        EXPECT_TRUE(main.isVisible());
    }
}

TEST_F(MainWindowKeysTest, CtrlShiftSSavesAsAndCtrlSOverwrites) {
    const std::string path = LoadPicture();
    const std::string copy = dir.File("copy.bmp");
    prompts.SavePictureAnswers.push_back(copy);
    QTest::keyClick(&main, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(prompts.Take(), std::vector<Asked>({{Asked::Kind::SavePicture, path}}));
    EXPECT_TRUE(std::filesystem::exists(copy));

    std::filesystem::remove(path);
    QTest::keyClick(&main, Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(prompts.Take().empty());
    EXPECT_EQ(ReadPicture(path).Format, PictureFormat::Png);
}

TEST_F(MainWindowKeysTest, CtrlSTakesNothingInBatchMode) {
    const std::string first = LoadPicture("a.png");
    const std::string second = dir.File("b.png");
    std::filesystem::copy_file(first, second);
    main.OpenPictureFiles({first, second});
    std::filesystem::remove(first);
    QTest::keyClick(&main, Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(prompts.Take().empty());
    EXPECT_FALSE(std::filesystem::exists(first));
}

TEST_F(MainWindowKeysTest, AltFOpensTheFileMenu) {
    QMenu* fileMenu = nullptr;
    for (QAction* action : main.menuBar()->actions())
        if (action->menu() != nullptr && action->menu()->actions().contains(main.N2))
            fileMenu = action->menu();
    ASSERT_NE(fileMenu, nullptr);
    EXPECT_EQ(fileMenu->title().toStdString(), "ファイル(&F)");
    QTest::keyClick(&main, Qt::Key_F, Qt::AltModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return fileMenu->isVisible(); }));
    fileMenu->close();
}

TEST_F(MainWindowKeysTest, F1OpensTheFirstGuideThatExists) {
    QTest::keyClick(&main, Qt::Key_F1);
    EXPECT_EQ(desktop.Opened, std::vector<std::string>{guide});
    EXPECT_TRUE(prompts.Take().empty());
}

TEST_F(MainWindowKeysTest, AMissingGuideOrADesktopThatRefusesSaysSo) {
    main.SetDesktop(desktop, {dir.File("missing.md")});
    main.N7->trigger();
    EXPECT_TRUE(desktop.Opened.empty());
    EXPECT_EQ(prompts.Take(),
              std::vector<Asked>{MessageBox(Msg::GuideNotFound(dir.File("missing.md")))});

    // A folder of that name is no guide either.
    std::filesystem::create_directory(dir.File("folder.md"));
    main.SetDesktop(desktop, {dir.File("folder.md")});
    main.N7->trigger();
    EXPECT_TRUE(desktop.Opened.empty());
    EXPECT_EQ(prompts.Take().size(), 1u);

    desktop.Answer = false;
    main.SetDesktop(desktop, {guide});
    main.N7->trigger();
    EXPECT_EQ(desktop.Opened, std::vector<std::string>{guide});
    EXPECT_EQ(prompts.Take(), std::vector<Asked>{MessageBox(Msg::GuideNotFound(guide))});
}

TEST_F(MainWindowKeysTest, EachSaveNamesItsFileThenTheModeTextReturns) {
    const std::string path = LoadPicture();
    ASSERT_EQ(Status(), Msg::NormalMode());

    // Nothing filled yet: nothing written.
    Overwrite();
    EXPECT_EQ(Status(), "cat.png は変更がないため保存しませんでした");
    NoticeEnds();
    EXPECT_EQ(Status(), Msg::NormalMode());

    SetFill("0", "0", "0");
    SetTable({{"255", "0", "0"}});
    Execute();
    Overwrite();
    EXPECT_EQ(Status(), "cat.png を保存しました");
    NoticeEnds();
    EXPECT_EQ(Status(), Msg::NormalMode());

    prompts.SavePictureAnswers.push_back(dir.File("other.bmp"));
    SaveAs();
    EXPECT_EQ(Status(), Msg::SavedNotice("other.bmp"));
    NoticeEnds();
    EXPECT_EQ(Status(), Msg::NormalMode());

    prompts.SaveColourAnswers.push_back(dir.File("keep.txt"));
    SaveColours();
    EXPECT_EQ(Status(), Msg::SavedNotice("keep.txt"));
    NoticeEnds();
    EXPECT_EQ(Status(), Msg::NormalMode());
    prompts.Take();
}

TEST_F(MainWindowKeysTest, AFailedOrCancelledSaveLeavesTheModeText) {
    LoadPicture();
    prompts.SavePictureAnswers.push_back(std::nullopt);
    SaveAs();
    // A folder that does not exist: the write fails with its error box.
    prompts.SavePictureAnswers.push_back(dir.File("no/such/folder/x.bmp"));
    SaveAs();
    EXPECT_EQ(Status(), Msg::NormalMode());
    EXPECT_FALSE(main.TmrNotice->isActive());
    const std::vector<Asked> asked = prompts.Take();
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked.back().What, Asked::Kind::Error);
}

} // namespace
} // namespace rindel::ui::test
