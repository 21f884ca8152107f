/*
 * Sends key presses and command triggers to a main window that is really on screen, then checks
 * the questions asked, the files left on disk and the status text. Answers are queued in the
 * scripted prompts before a command runs, because the command takes them while it is running.
 * Taking the prompts afterwards hands over the questions recorded so far and empties the record,
 * so each check sees only what came since the last one. Files live in a temporary folder that
 * belongs to the test.
 */
#include "MainWindowFixture.h"

#include "core/Messages.h"
#include "formats/PictureFile.h"
#include "support/Fixtures.h"
#include "support/TempDir.h"
#include "ui/platform/GuideWindow.h"

#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace rindel::ui::test {
namespace {

using rindel::test::MakePicture;
using rindel::test::TempDir;

// The window's keys, the saved notice in the status bar, and the guide.
class MainWindowKeysTest : public MainWindowFixture<> {
protected:
    MainWindowKeysTest() {
        guide = dir.File("guide.ja.md");
        rindel::test::WriteText(guide, "# 使い方\n\n本文\n");
        // The first place is never created, so the guide is found only if the search goes on to
        // the second.
        main.SetGuidePlaces({dir.File("missing.md"), guide});
        main.show();
        main.activateWindow();
        // Qt matches shortcuts only in an active window, so a key sent earlier could be lost.
        // EXPECT is used because the ASSERT macros cannot stand in a constructor.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&main));
    }

    // Writes a 3 by 2 PNG, red in the left column and blue elsewhere, and opens it by path, so no
    // open dialog needs an answer.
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
        // QTimer's timeout is a private signal that cannot be emitted from here, so it is invoked
        // by name. This runs what is connected to it but does not itself stop the timer.
        QMetaObject::invokeMethod(main.TmrNotice, "timeout");
    }

    TempDir dir;
    std::string guide;
};

struct KeyCase {
    const char* Name;
    Qt::Key Key;
    Qt::KeyboardModifiers Modifiers;
    Asked Expected; // the first thing the command asks
};

// Both commands ask before they act and can be turned down, so one window serves every case.
const KeyCase kKeys[] = {
    {"Ctrl+O loads", Qt::Key_O, Qt::ControlModifier, {Asked::Kind::OpenPictures, ""}},
    {"Ctrl+Q asks as the menu's close does", Qt::Key_Q, Qt::ControlModifier,
     ConfirmBox(Msg::ConfirmClose())},
};

TEST_F(MainWindowKeysTest, EachKeyRunsItsCommand) {
    for (const KeyCase& key : kKeys) {
        SCOPED_TRACE(key.Name);
        // The answer must suit the dialog the key opens: an empty list chooses no picture, and
        // false is a No.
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

    // With the file gone, a PNG found at this path afterwards must come from the key's own write.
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
    // An overwrite of the first file would show by bringing it back.
    std::filesystem::remove(first);
    QTest::keyClick(&main, Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(prompts.Take().empty());
    EXPECT_FALSE(std::filesystem::exists(first));
}

TEST_F(MainWindowKeysTest, AltFOpensTheFileMenu) {
    QMenu* fileMenu = nullptr;
    // The menu is found by the open command it holds, so its title can be checked separately
    // below.
    for (QAction* action : main.menuBar()->actions())
        if (action->menu() != nullptr && action->menu()->actions().contains(main.N2))
            fileMenu = action->menu();
    ASSERT_NE(fileMenu, nullptr);
    EXPECT_EQ(fileMenu->title().toStdString(), "ファイル(&F)");
    QTest::keyClick(&main, Qt::Key_F, Qt::AltModifier);
    // The menu may open only after further events are handled, so the test waits instead of
    // looking once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return fileMenu->isVisible(); }));
    fileMenu->close();
}

TEST_F(MainWindowKeysTest, F1ShowsTheFirstGuideThatExistsInTheProgramsWindow) {
    QTest::keyClick(&main, Qt::Key_F1);
    EXPECT_TRUE(prompts.Take().empty());
    GuideWindow* shown = main.Guide();
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->isVisible());
    EXPECT_EQ(shown->Shown(), guide);
    EXPECT_TRUE(shown->Browser->toPlainText().contains(QString::fromUtf8("本文")));

    // Asked again, the same window shows the guide as it is now.
    shown->hide();
    // The text changes while the window is hidden, so showing the window again without reading the
    // file would fail below.
    rindel::test::WriteText(guide, "# 使い方\n\n新しい本文\n");
    main.N7->trigger();
    EXPECT_TRUE(prompts.Take().empty());
    EXPECT_EQ(main.Guide(), shown);
    EXPECT_TRUE(shown->isVisible());
    EXPECT_TRUE(shown->Browser->toPlainText().contains(QString::fromUtf8("新しい本文")));
}

// The empty guide has to come last: it creates the guide window, and the earlier cases check that
// there is none yet.
TEST_F(MainWindowKeysTest, OnlyAGuideThatIsNotThereIsToldMissing) {
    main.SetGuidePlaces({dir.File("missing.md")});
    main.N7->trigger();
    EXPECT_EQ(main.Guide(), nullptr);
    EXPECT_EQ(prompts.Take(),
              std::vector<Asked>{MessageBox(Msg::GuideNotFound(dir.File("missing.md")))});

    // A folder of that name is no guide either.
    std::filesystem::create_directory(dir.File("folder.md"));
    main.SetGuidePlaces({dir.File("folder.md")});
    main.N7->trigger();
    EXPECT_EQ(main.Guide(), nullptr);
    EXPECT_EQ(prompts.Take(),
              std::vector<Asked>{MessageBox(Msg::GuideNotFound(dir.File("folder.md")))});

    // An empty guide is there: it shows, empty, and nothing claims it is missing.
    rindel::test::WriteText(dir.File("empty.md"), "");
    main.SetGuidePlaces({dir.File("empty.md")});
    main.N7->trigger();
    EXPECT_TRUE(prompts.Take().empty());
    ASSERT_NE(main.Guide(), nullptr);
    EXPECT_TRUE(main.Guide()->isVisible());
}

TEST_F(MainWindowKeysTest, EachSaveNamesItsFileThenTheModeTextReturns) {
    const std::string path = LoadPicture();
    ASSERT_EQ(Status(), Msg::NormalMode());

    // Nothing filled yet: nothing written.
    Overwrite();
    EXPECT_EQ(Status(), "cat.png は変更がないため保存しませんでした");
    NoticeEnds();
    EXPECT_EQ(Status(), Msg::NormalMode());

    // Red is kept and the blue columns turn black, so this time there is a change to write.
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
    // The dialogs' questions are not the subject here and are dropped unchecked.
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
    // Two save dialogs, the cancelled one and the failing one, and then the error box.
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked.back().What, Asked::Kind::Error);
}

} // namespace
} // namespace rindel::ui::test
