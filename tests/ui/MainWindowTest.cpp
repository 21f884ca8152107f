/*
 * Drives the main window the way a user would and checks what it then holds, shows, asks and
 * writes. A test queues the answers the file dialogs and questions will give in prompts, runs a
 * command such as Load, Execute or Overwrite, and reads the questions and message boxes back with
 * Take. Pictures are compared as row-by-row lists of pixels, taken from the panes, from the
 * working picture or from files in a temporary folder. The before picture (Image1) stays as
 * loaded, and execution builds the working picture from it, shown in the after pane (Image2) at
 * the chosen zoom. An answer must be queued before the command that uses it, and Take empties the
 * record, so a later check sees only newer entries.
 */
#include "MainWindowFixture.h"

#include "core/Bitmap.h"
#include "core/Messages.h"
#include "formats/BmpReader.h"
#include "formats/BmpWriter.h"
#include "support/BmpBuilder.h"
#include "support/Fixtures.h"
#include "support/Printers.h"
#include "support/TempDir.h"
#include "ui/platform/ImageView.h"
#include "ui/platform/TableGrid.h"
#include "ui/uMain.h"
#include "ui/uSMain1.h"
#include "ui/uVarsion.h"

#include <QCheckBox>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QtTest/QTest>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <utility>

namespace rindel::ui::test {
namespace {

using rindel::test::DataRows;
using rindel::test::MakePicture;
using rindel::test::MakeTable;
using rindel::test::PixelsOf;
using rindel::test::ReadBytes;
using rindel::test::TableRow;
using rindel::test::TempDir;
using rindel::test::WriteBytes;

// The colour the fill edits hold when the window opens, so a test that leaves them alone gets this
// fill.
constexpr Rgb kMagenta{255, 0, 255};

// Four columns red, green, blue, white, two rows high.
Rgb Stripes(int x, int) {
    // The row is ignored, so all rows are alike, and the pattern repeats in wider pictures: x = 5
    // gives 5 % 4 = 1, green. Expected results can be worked out by column: in a picture of 4 by
    // 2, pixels 0 and 4 are red, 1 and 5 green, 2 and 6 blue, 3 and 7 white.
    const Rgb colours[] = {kRed, kGreen, kBlue, kWhite};
    return colours[x % 4];
}

// Reads the file from disk again, so a check on it covers what was really written and not what the
// window holds in memory.
std::vector<Rgb> FilePixels(const std::string& path) {
    return PixelsOf(ReadPictureFile(path));
}

// The main window with its modal showing recorded instead of run.
class RecordingMain1 : public TMain1 {
public:
    using TMain1::TMain1;
    // The dialogs in the order they were asked for, one entry for each request. The pointers are
    // not owned; they point at the fixture's own windows.
    std::vector<QDialog*> Shown;

protected:
    // Returns at once instead of waiting for a user, which would hang the test. As the dialog is
    // not shown here, a test that needs its opening or closing work calls FormShow or FormClose
    // itself.
    void ShowModal(QDialog& dialog) override { Shown.push_back(&dialog); }
};

// Adds the two secondary windows and a folder for picture files to the shared fixture. The
// secondary windows are members here and children of main, which belongs to the base class: they
// are destroyed before it and leave its list of children, so main never deletes them a second
// time.
class MainWindowTest : public MainWindowFixture<RecordingMain1> {
protected:
    // Members are built before this body runs, so both windows exist when they are handed over.
    // The main window is really shown because isVisible is false for any control inside a hidden
    // window, and several tests check which buttons can be seen.
    MainWindowTest() {
        main.SetWindows(subMain1, fVarsion);
        main.show();
    }

    // Returns the full path, ready to be queued as a dialog answer. Writing a name again replaces
    // the earlier picture, which the tests that loop over cases rely on to start from a fresh
    // file.
    std::string WritePicture(const std::string& name, int width, int height,
                             const std::function<Rgb(int, int)>& colourAt = Stripes) {
        const std::string path = dir.File(name);
        SaveBmpFile(MakePicture(width, height, colourAt), path);
        return path;
    }
    // Queues the answer first, because OpenPictures asks for it while it runs. The final Take
    // drops the record of the dialog, so that a test sees just what its own commands ask; it would
    // drop an error box too, so tests of failing loads call OpenPictures directly.
    void Load(std::vector<std::string> files) {
        prompts.OpenPicturesAnswers.push_back(std::move(files));
        OpenPictures();
        prompts.Take();
    }
    std::string LoadStripes() {
        const std::string path = WritePicture("stripes.bmp", 4, 2);
        Load({path});
        return path;
    }

    TempDir dir;
    TSubMain1 subMain1{prompts, &main};
    TfVarsion fVarsion{&main};
};

// --- The window as it starts ---

TEST_F(MainWindowTest, StartsEmptyInNormalModeWithTheInitialTexts) {
    EXPECT_EQ(main.windowTitle().toStdString(), "Rindel");
    // The size it opens with and its smallest are checked against screens in ScreenFitTest.
    EXPECT_EQ(main.minimumWidth(), 550);
    EXPECT_EQ(main.size(), QSize(760, 600));
    EXPECT_EQ(main.eRed->text().toStdString(), "255");
    EXPECT_EQ(main.eGreen->text().toStdString(), "0");
    EXPECT_EQ(main.eBlue->text().toStdString(), "255");
    EXPECT_FALSE(main.ChkBoxBU->isChecked());
    EXPECT_EQ(main.Table(), MakeTable({{"", "", ""}}));
    // Cell takes the column first and then the row. Row 0 holds the headings, so the data starts
    // at row 1, and a table with one blank data row has a RowCount of 2.
    EXPECT_EQ(main.Table().Cell(0, 0), "R");
    EXPECT_EQ(main.Table().Cell(2, 0), "B");
    EXPECT_TRUE(main.WorkBmp().IsEmpty());
    EXPECT_TRUE(main.FilePath().empty());
    EXPECT_TRUE(main.FileList().empty());
    EXPECT_EQ(Status(), "");
    EXPECT_TRUE(main.Btn1->isVisible());
    EXPECT_FALSE(main.BtnRenZikkou->isVisible());
    EXPECT_TRUE(main.Button3->isEnabled());
    EXPECT_TRUE(main.Button9->isEnabled());
    EXPECT_TRUE(main.BtnSave->isEnabled());
}

struct ControlCase {
    const char* Name;
    const char* Text; // nullptr for the edits
    const char* Hint;
    QPoint Position; // in the button panel; (-1, -1) where it is laid out
};

// Name is the Qt object name the control is looked up by. The edits have no text here, and a
// position of (-1, -1) skips the placement check for controls outside the fixed grid of the button
// panel.
const ControlCase kControls[] = {
    {"eRed", nullptr, "R値:0～255の値を指定してください。", {-1, -1}},
    {"eGreen", nullptr, "G値:0～255の値を指定してください。", {-1, -1}},
    {"eBlue", nullptr, "B値:0～255の値を指定してください。", {-1, -1}},
    {"Btn1", "実　行", "左の表に指定した色以外を任意色で塗りつぶします。", {-1, -1}},
    {"BtnRenZikkou", "連続実行", "連続で実行します。※これは自動で上書き保存されます。", {-1, -1}},
    {"Button3", "やり直し", "元の画像に戻ります。", {-1, -1}},
    {"Button1", "指定色選択", "残す色を指定するサブ画面へ移動します。", {8, 8}},
    {"Button9", "再読込", "再度画像を読み込みます。", {88, 8}},
    {"BtnSave", "上書き保存", "現在開いているファイルへ上書きします。", {168, 8}},
    {"Button2", "行追加", "左の表に一行追加します。", {8, 40}},
    {"Button6", "行削除", "左の表から一行削除します。", {88, 40}},
    {"BtnGridSyokika", "行列初期化", "左の表を初期状態へ戻します。", {168, 40}},
    {"Button5", "指定色読込", "指定色保存で保存したファイルを読み込みます。", {8, 72}},
    {"Button7", "拡大", "1倍、2倍、4倍、8倍まで変化します。", {88, 72}},
    {"ChkBoxBU", "バックアップ有", "チェックを入れることで、バックアップを作成します。", {168, 76}},
    {"Button4", "指定色保存", "左の表の内容をファイルへ出力します。", {8, 104}},
    {"Button8", "縮小", "1倍、2倍、4倍、8倍まで変化します。", {88, 104}},
};

TEST_F(MainWindowTest, EveryControlHasItsTextHintAndPlace) {
    for (const ControlCase& c : kControls) {
        SCOPED_TRACE(c.Name);
        auto* control = main.findChild<QWidget*>(c.Name);
        // ASSERT leaves the whole test, not just this round, since the lines below would follow a
        // null pointer. It also catches a control whose object name no longer matches the table.
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->toolTip().toStdString(), c.Hint);
        if (c.Text) {
            auto* button = qobject_cast<QAbstractButton*>(control);
            ASSERT_NE(button, nullptr);
            EXPECT_EQ(button->text().toStdString(), c.Text);
        } else {
            EXPECT_EQ(control->width(), 33);
        }
        // Positions are relative to the parent, so the parent is checked first: the same numbers
        // inside another container would be another place.
        if (c.Position.x() >= 0) {
            EXPECT_EQ(control->parentWidget()->objectName().toStdString(), "Panel1");
            EXPECT_EQ(control->pos(), c.Position);
        }
    }
    EXPECT_EQ(main.findChild<QWidget*>("Panel1")->width(), 309);
}

TEST_F(MainWindowTest, GrowingKeepsTheBeforePaneAndTheButtonPanel) {
    // Layouts are worked out as events are handled, so the widths are read only after the pending
    // events have run, here and again after the resize.
    QApplication::processEvents();
    const int before = main.Splitter1->widget(0)->width();
    EXPECT_EQ(before, 280);
    main.resize(900, 700);
    QApplication::processEvents();
    EXPECT_EQ(main.Splitter1->widget(0)->width(), before);
    EXPECT_EQ(main.findChild<QWidget*>("Panel1")->width(), 309);
    // 760 - 309 = 451 is what lies beside the button panel at the opening width. The panel keeps
    // its 309 while the window grows by 140, so the table must get wider than that.
    EXPECT_GT(main.StrGrid1->width(), 760 - 309);
    // Qt holds a window to its minimum size, so asking for 300 by 300 gives the smallest size the
    // window allows.
    main.resize(300, 300);
    EXPECT_EQ(main.size(), main.minimumSize());
    EXPECT_EQ(main.width(), 550);
    // At a scale of 2 a screen of 1920 x 1080 offers 1080 / 2 = 540 units of height, so a window
    // under 450 leaves more than 90 of them free.
    EXPECT_LT(main.height(), 450) << "room for a 2 x scaled 1920 x 1080 screen";
}

// --- Loading, reloading, resetting ---

TEST_F(MainWindowTest, LoadingOneFileShowsItInNormalMode) {
    const std::string path = WritePicture("one.bmp", 4, 2);
    prompts.OpenPicturesAnswers.push_back({path});
    OpenPictures();
    EXPECT_EQ(prompts.Take(), (std::vector<Asked>{{Asked::Kind::OpenPictures, ""}}));
    const auto expected = PixelsOf(MakePicture(4, 2, Stripes));
    EXPECT_EQ(PixelsOf(main.Image1->Picture()), expected);
    EXPECT_EQ(PixelsOf(main.Image2->Picture()), expected);
    EXPECT_EQ(PixelsOf(main.WorkBmp()), expected);
    EXPECT_EQ(main.FilePath(), path);
    // A single file is held as FilePath alone. The list is filled only for a batch, so an empty
    // list goes with normal mode.
    EXPECT_TRUE(main.FileList().empty());
    EXPECT_EQ(Status(), "通常モード");
}

// More than one file means batch mode: the list keeps the order of the dialog's answer, and the
// first file is the one shown. The run buttons swap places, and reset, reload and overwrite are
// disabled. A later load of one file must undo all of it, which the second half checks.
TEST_F(MainWindowTest, LoadingThreeFilesSwitchesToBatchModeAndBackAgain) {
    const std::string first = WritePicture("a.bmp", 4, 2);
    const std::string second = WritePicture("b.bmp", 3, 3, [](int, int) { return kBlue; });
    const std::string third = WritePicture("c.bmp", 1, 1, [](int, int) { return kGreen; });
    Load({first, second, third});
    EXPECT_EQ(Status(), "連続実行モード");
    EXPECT_EQ(main.FileList(), (std::vector<std::string>{first, second, third}));
    EXPECT_EQ(main.FilePath(), first);
    EXPECT_EQ(PixelsOf(main.Image1->Picture()), PixelsOf(MakePicture(4, 2, Stripes)));
    EXPECT_EQ(PixelsOf(main.Image2->Picture()), PixelsOf(MakePicture(4, 2, Stripes)));
    EXPECT_FALSE(main.Btn1->isVisible());
    EXPECT_TRUE(main.BtnRenZikkou->isVisible());
    EXPECT_FALSE(main.Button3->isEnabled());
    EXPECT_FALSE(main.Button9->isEnabled());
    EXPECT_FALSE(main.BtnSave->isEnabled());

    Load({second});
    EXPECT_EQ(Status(), "通常モード");
    EXPECT_TRUE(main.FileList().empty());
    EXPECT_EQ(main.FilePath(), second);
    EXPECT_TRUE(main.Btn1->isVisible());
    EXPECT_FALSE(main.BtnRenZikkou->isVisible());
    EXPECT_TRUE(main.Button3->isEnabled() && main.Button9->isEnabled() &&
                main.BtnSave->isEnabled());
}

// This load counts as a success: the path is taken and normal mode is set although there is no
// picture. Commands therefore have to test the picture itself, since a path being set does not
// mean there are pixels to work on.
TEST_F(MainWindowTest, AnIconGivesAnEmptyPictureThatNothingWorksOn) {
    const std::string icon = dir.File("app.ico");
    WriteBytes(icon, {0, 0, 1, 0, 0, 0});
    Load({icon});
    EXPECT_TRUE(main.Image1->Picture().IsEmpty());
    EXPECT_TRUE(main.WorkBmp().IsEmpty());
    EXPECT_EQ(main.FilePath(), icon);
    EXPECT_EQ(Status(), "通常モード");
    Execute();
    OpenPicking();
    EXPECT_EQ(prompts.Take(), (std::vector<Asked>{MessageBox(Msg::NoPictureShown()),
                                                  MessageBox(Msg::NoPictureShown())}));
    EXPECT_TRUE(main.Shown.empty());
}

// Both parts are functions because the path is known only once the test's folder exists. MakeFile
// prepares the file and returns its path; Message gets that path, as some of the messages name it.
struct LoadFailureCase {
    const char* Name;
    std::function<std::string(const TempDir&)> MakeFile;
    std::function<std::string(const std::string&)> Message;
};

// The first case creates nothing and just names a path. The .xyz and .png files hold the same
// three bytes, so the difference between their messages comes from the name: one ending is
// unknown, the other is known but the content cannot be read.
const LoadFailureCase kLoadFailures[] = {
    {"missing", [](const TempDir& d) { return d.File("missing.bmp"); },
     [](const std::string& path) { return Msg::FileOpen(path, Msg::SystemText(ENOENT)); }},
    {"not a bitmap",
     [](const TempDir& d) {
         WriteBytes(d.File("text.bmp"), std::vector<std::uint8_t>(64, 'x'));
         return d.File("text.bmp");
     },
     [](const std::string&) { return Msg::BadBitmap(); }},
    {"unknown kind",
     [](const TempDir& d) {
         WriteBytes(d.File("photo.xyz"), {1, 2, 3});
         return d.File("photo.xyz");
     },
     [](const std::string&) { return Msg::UnknownPictureKind("xyz"); }},
    {"no picture's content",
     [](const TempDir& d) {
         WriteBytes(d.File("photo.png"), {1, 2, 3});
         return d.File("photo.png");
     },
     [](const std::string&) { return Msg::UnknownPictureContent(); }},
};

TEST_F(MainWindowTest, AFailedLoadLeavesEverythingAsItWas) {
    const std::string loaded = LoadStripes();
    ZoomIn();
    for (const LoadFailureCase& c : kLoadFailures) {
        SCOPED_TRACE(c.Name);
        const std::string path = c.MakeFile(dir);
        // Two paths would switch to batch mode if the load worked. This shows that the mode and
        // the list are changed only after the reading has succeeded.
        prompts.OpenPicturesAnswers.push_back({path, path});
        OpenPictures();
        EXPECT_EQ(prompts.Take(),
                  (std::vector<Asked>{{Asked::Kind::OpenPictures, ""}, ErrorBox(c.Message(path))}));
        EXPECT_EQ(main.FilePath(), loaded);
        EXPECT_TRUE(main.FileList().empty());
        EXPECT_EQ(Status(), "通常モード");
        EXPECT_EQ(PixelsOf(main.Image1->Picture()), PixelsOf(MakePicture(4, 2, Stripes)));
        // The zoom of 2 set before the loop survives as well: 4 pixels wide, shown as 8.
        EXPECT_EQ(main.Image2->ShownWidth(), 8);
    }
}

TEST_F(MainWindowTest, CancellingTheOpenDialogChangesNothing) {
    const std::string loaded = LoadStripes();
    // An empty list stands for a cancelled dialog.
    prompts.OpenPicturesAnswers.push_back({});
    OpenPictures();
    EXPECT_EQ(main.FilePath(), loaded);
    EXPECT_EQ(main.Image1->Picture().Width(), 4);
}

TEST_F(MainWindowTest, ReloadAndResetWithoutAPictureAskForOne) {
    Reload();
    Reset();
    EXPECT_EQ(prompts.Take(), (std::vector<Asked>{MessageBox("画像を読み込んでください。"),
                                                  MessageBox("画像を読み込んでください。")}));
}

TEST_F(MainWindowTest, ReloadReadsTheFileAgainAtZoomOne) {
    const std::string path = LoadStripes();
    ZoomIn();
    // The file is rewritten behind the window's back with another size and colour, so that old
    // pixels cannot pass for reloaded ones. The shown width of 2 also proves the zoom was reset,
    // because at the earlier zoom of 2 it would be 4.
    SaveBmpFile(MakePicture(2, 2, [](int, int) { return kBlue; }), path);
    Reload();
    EXPECT_TRUE(prompts.Take().empty());
    const std::vector<Rgb> blue(4, kBlue);
    EXPECT_EQ(PixelsOf(main.Image1->Picture()), blue);
    EXPECT_EQ(PixelsOf(main.WorkBmp()), blue);
    EXPECT_EQ(PixelsOf(main.Image2->Picture()), blue);
    EXPECT_EQ(main.Image2->ShownWidth(), 2);
    EXPECT_EQ(main.FilePath(), path);
    EXPECT_EQ(Status(), "通常モード");
}

TEST_F(MainWindowTest, AFailedReloadLeavesThePictures) {
    const std::string path = LoadStripes();
    std::filesystem::remove(path);
    Reload();
    EXPECT_EQ(prompts.Take(),
              (std::vector<Asked>{ErrorBox(Msg::FileOpen(path, Msg::SystemText(ENOENT)))}));
    EXPECT_EQ(PixelsOf(main.Image1->Picture()), PixelsOf(MakePicture(4, 2, Stripes)));
    EXPECT_EQ(PixelsOf(main.WorkBmp()), PixelsOf(MakePicture(4, 2, Stripes)));
}

TEST_F(MainWindowTest, ResetBringsBackTheBeforePictureUnzoomed) {
    LoadStripes();
    SetTable({{"255", "0", "0"}});
    Execute();
    ZoomIn();
    ZoomIn();
    Reset();
    EXPECT_TRUE(prompts.Take().empty());
    const auto before = PixelsOf(MakePicture(4, 2, Stripes));
    EXPECT_EQ(PixelsOf(main.WorkBmp()), before);
    EXPECT_EQ(PixelsOf(main.Image2->Picture()), before);
    EXPECT_EQ(main.Image2->ShownWidth(), 4);
    // A shown width of 4 could also come from a stale zoom level with a fresh picture. The refusal
    // to go any smaller shows that the level itself is back at one.
    ZoomOut();
    EXPECT_EQ(prompts.Take(), (std::vector<Asked>{MessageBox("元画像以下に縮小はできません。")}));
    // Reset touches the pictures only; the colours to keep stay in the table for the next run.
    EXPECT_EQ(main.Table(), MakeTable({{"255", "0", "0"}}));
}

// --- Saving ---

TEST_F(MainWindowTest, SaveAsWritesTheWorkingPictureWhereverTheDialogSays) {
    const std::string path = LoadStripes();
    SetFill("0", "0", "0");
    SetTable({{"255", "0", "0"}});
    Execute();
    // Three steps lead to a zoom of 8, so the pane shows 32 by 16 while the picture to be saved is
    // still 4 by 2.
    for (int i = 0; i < 3; ++i)
        ZoomIn();
    const std::string target = dir.File("result.ico");
    prompts.SavePictureAnswers.push_back(target);
    SaveAs();
    // The dialog is handed the path of the loaded file. That file itself must stay as it was,
    // which the last check confirms.
    EXPECT_EQ(prompts.Take(), (std::vector<Asked>{{Asked::Kind::SavePicture, path}}));
    // Written as a bitmap of the picture's own size, whatever the name and zoom.
    Bitmap written;
    written = LoadBmpFile(target);
    EXPECT_EQ(PixelsOf(written),
              (std::vector<Rgb>{kRed, kBlack, kBlack, kBlack, kRed, kBlack, kBlack, kBlack}));
    EXPECT_EQ(FilePixels(path), PixelsOf(MakePicture(4, 2, Stripes)));
}

TEST_F(MainWindowTest, SaveAsCancelledWritesNothing) {
    LoadStripes();
    // No value stands for a cancelled save dialog.
    prompts.SavePictureAnswers.push_back(std::nullopt);
    SaveAs();
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"stripes.bmp"}));
}

TEST_F(MainWindowTest, SaveAsWithNoPictureSaysSoAndAsksForNoFile) {
    SaveAs();
    // The record holds the message and no SavePicture entry, so the refusal came before any dialog
    // was opened.
    EXPECT_EQ(prompts.Take(), (std::vector<Asked>{MessageBox("保存する画像がありません。")}));

    // A file that reads as no picture is loaded, and there is still nothing to save: a
    // file of no bytes would open nowhere.
    const std::string icon = dir.File("app.ico");
    WriteBytes(icon, {0, 0, 1, 0, 0, 0});
    Load({icon});
    SaveAs();
    EXPECT_EQ(prompts.Take(), (std::vector<Asked>{MessageBox(Msg::NothingToSave())}));
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"app.ico"}));
    EXPECT_EQ(ReadBytes(icon).size(), 6u);
}

TEST_F(MainWindowTest, SaveAsIsRefusedInBatchMode) {
    Load({WritePicture("a.bmp", 4, 2), WritePicture("b.bmp", 4, 2)});
    SaveAs();
    EXPECT_EQ(prompts.Take(),
              (std::vector<Asked>{MessageBox("連続実行モードの場合、別名保存はできません。")}));
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"a.bmp", "b.bmp"}));
}

struct OverwriteCase {
    const char* Name;
    bool Backup;
    bool EarlierBackup; // a backup of an earlier overwrite is there
    bool BackupBlocked; // the backup's name is taken by a folder
    bool ExpectWritten; // the picture file holds the result afterwards
    bool ExpectBackup;  // the backup holds the before picture afterwards
    bool ExpectError;
};

// With a folder in the way the backup cannot be written, and then the picture must not be written
// either, or the only copy of the original would be lost. With the box unticked the same folder
// does not matter, because no backup is tried.
const OverwriteCase kOverwrites[] = {
    {"without backup", false, false, false, true, false, false},
    {"with backup", true, false, false, true, true, false},
    {"replacing an earlier backup", true, true, false, true, true, false},
    {"backup fails", true, false, true, false, false, true},
    {"unticked ignores a blocked backup", false, false, true, true, false, false},
};

TEST_F(MainWindowTest, OverwriteWritesTheBackupFirstAndThenThePicture) {
    for (const OverwriteCase& c : kOverwrites) {
        SCOPED_TRACE(c.Name);
        // Each round writes the original again, since the round before may have overwritten it,
        // and clears whatever was left under the backup's name, be it a file or a folder. Load
        // must come after this: the window refuses to overwrite a file that has changed since it
        // was read.
        const std::string path = WritePicture("cat.bmp", 4, 2);
        const std::string backup = dir.File("cat_backup.bmp");
        std::filesystem::remove_all(backup);
        if (c.EarlierBackup)
            SaveBmpFile(MakePicture(1, 1, [](int, int) { return kGreen; }), backup);
        if (c.BackupBlocked)
            std::filesystem::create_directory(backup);
        Load({path});
        SetFill("0", "0", "0");
        SetTable({{"0", "0", "255"}});
        Execute();
        main.ChkBoxBU->setChecked(c.Backup);
        Overwrite();

        const std::vector<Asked> asked = prompts.Take();
        EXPECT_EQ(asked.size(), c.ExpectError ? 1u : 0u);
        if (c.ExpectError && !asked.empty()) {
            EXPECT_EQ(asked[0].What, Asked::Kind::Error);
        }
        const auto before = PixelsOf(MakePicture(4, 2, Stripes));
        // Blue is kept and the rest filled with black, so only column 2 of each row stays: pixels
        // 2 and 6.
        const std::vector<Rgb> result{kBlack, kBlack, kBlue, kBlack, kBlack, kBlack, kBlue, kBlack};
        EXPECT_EQ(FilePixels(path), c.ExpectWritten ? result : before);
        if (c.ExpectBackup) {
            EXPECT_EQ(FilePixels(backup), before);
        } else if (!c.BackupBlocked) {
            EXPECT_EQ(std::filesystem::exists(backup), c.EarlierBackup);
        }
        // The working state is kept whatever happened to the files.
        EXPECT_EQ(PixelsOf(main.WorkBmp()), result);
    }
}

// A 32-bit picture with alpha: the backup keeps the file's own bytes, alpha and all,
// while the file is the one that was loaded; once it is this window's own result, or
// gone, the picture loaded.
TEST_F(MainWindowTest, TheBackupIsTheFileAsLoaded) {
    // The fourth byte of each pixel, 0x80 and 0x40, is lost when a picture is compared as Rgb
    // values. Whole files are therefore compared where the backup should be an exact copy.
    const std::vector<std::uint8_t> alpha = rindel::test::BmpBuilder()
                                                .Size(2, 1)
                                                .BitCount(32)
                                                .Row({0, 0, 255, 0x80, 255, 0, 0, 0x40})
                                                .Build();
    // What happens to the file between the load and the overwrite that is checked.
    enum class Since { Nothing, OwnOverwrite, Removed };
    for (const Since since : {Since::Nothing, Since::OwnOverwrite, Since::Removed}) {
        SCOPED_TRACE(static_cast<int>(since));
        const std::string path = dir.File("alpha.bmp");
        const std::string backup = dir.File("alpha_backup.bmp");
        WriteBytes(path, alpha);
        std::filesystem::remove(backup);
        Load({path});
        SetFill("0", "0", "0");
        SetTable({{"255", "0", "0"}});
        Execute();
        if (since == Since::OwnOverwrite)
            Overwrite();
        if (since == Since::Removed)
            std::filesystem::remove(path);
        main.ChkBoxBU->setChecked(true);
        Overwrite();
        EXPECT_TRUE(prompts.Take().empty());
        if (since == Since::Nothing) {
            EXPECT_EQ(ReadBytes(backup), alpha);
        } else {
            // After an overwrite of its own the file on disk holds red and black, and a removed
            // file holds nothing to copy. The backup must still show red and blue, so it has to
            // come from the picture in memory.
            EXPECT_EQ(FilePixels(backup), (std::vector<Rgb>{kRed, kBlue}));
        }
        EXPECT_EQ(FilePixels(path), (std::vector<Rgb>{kRed, kBlack}));
    }
}

// Another program replaced the file, or wrote into it, after it was loaded: the
// overwrite says so and writes nothing, backup included; once reloaded, it writes.
TEST_F(MainWindowTest, AFileChangedByAnotherProgramIsNotOverwritten) {
    // Renaming another file over the path puts a different file under the same name, while writing
    // into it keeps the file and changes its content. Both have to be noticed.
    const struct {
        const char* name;
        bool replaced; // else written into
    } changes[] = {{"replaced", true}, {"written into", false}};
    for (const auto& change : changes) {
        for (const bool backup : {false, true}) {
            SCOPED_TRACE(std::string(change.name) + (backup ? ", with backup" : ""));
            const std::string path = WritePicture("cat.bmp", 4, 2);
            const std::string backupPath = dir.File("cat_backup.bmp");
            std::filesystem::remove(backupPath);
            Load({path});
            SetFill("0", "0", "0");
            SetTable({{"255", "0", "0"}});
            Execute();
            if (change.replaced) {
                WritePicture("other.bmp", 1, 1, [](int, int) { return kBlue; });
                std::filesystem::rename(dir.File("other.bmp"), path);
            } else {
                // The new content is a picture of width 5 instead of 4. It is built in a file of
                // its own and then copied over byte by byte, so that the loaded file is written
                // into and not replaced.
                SaveBmpFile(MakePicture(5, 2, Stripes), dir.File("grown.bmp"));
                WriteBytes(path, ReadBytes(dir.File("grown.bmp")));
                std::filesystem::remove(dir.File("grown.bmp"));
            }
            // Taken after the change and before the overwrite, so it is the content that must
            // survive the refusal.
            const auto theirs = ReadBytes(path);
            main.ChkBoxBU->setChecked(backup);
            Overwrite();
            EXPECT_EQ(prompts.Take(), (std::vector<Asked>{ErrorBox(Msg::ChangedSinceRead(path))}));
            EXPECT_EQ(ReadBytes(path), theirs);
            EXPECT_FALSE(std::filesystem::exists(backupPath));

            // Reload makes the changed file the new starting point and drops the old result, so
            // Execute has to run again before the overwrite. The table still keeps red, which
            // leaves other pixels to be filled, and so the bytes written differ from the other
            // program's.
            Reload();
            Execute();
            Overwrite();
            EXPECT_TRUE(prompts.Take().empty());
            EXPECT_NE(ReadBytes(path), theirs);
        }
    }
}

TEST_F(MainWindowTest, OverwriteWithoutAPictureSaysSo) {
    Overwrite();
    EXPECT_EQ(prompts.Take(), (std::vector<Asked>{MessageBox("保存する画像がありません。")}));
    EXPECT_TRUE(dir.Names().empty());
}

TEST_F(MainWindowTest, OverwriteAfterTwoExecutionsWritesTheLastResultOnly) {
    const std::string path = LoadStripes();
    SetFill("0", "0", "0");
    SetTable({{"255", "0", "0"}});
    Execute();
    SetTable({{"0", "255", "0"}});
    Execute();
    Overwrite();
    // Had the second run started from the first result, green would already have been filled with
    // black and the whole picture would be black. The red kept by the first run is gone for the
    // same reason.
    EXPECT_EQ(FilePixels(path),
              (std::vector<Rgb>{kBlack, kGreen, kBlack, kBlack, kBlack, kGreen, kBlack, kBlack}));
}

// --- Zoom ---

TEST_F(MainWindowTest, ZoomWithoutAPictureSaysSo) {
    ZoomIn();
    ZoomOut();
    EXPECT_EQ(prompts.Take(), (std::vector<Asked>{MessageBox(Msg::NoPictureShown()),
                                                  MessageBox(Msg::NoPictureShown())}));
}

TEST_F(MainWindowTest, ZoomStepsThroughOneToEightAndRefusesBeyond) {
    struct Step {
        bool Enlarge; // else reduce
        int Width;
        int Height;
        const char* Message;
    };
    // The steps run in order on one window, each starting from the zoom the last one left. From
    // 100 by 60 the sizes double up to 800 by 480, which is a zoom of 8; going past either end
    // gives a message and leaves the size alone.
    const Step steps[] = {
        {false, 100, 60, "元画像以下に縮小はできません。"},
        {true, 200, 120, nullptr},
        {true, 400, 240, nullptr},
        {true, 800, 480, nullptr},
        {true, 800, 480, "８倍以上拡大はできません。"},
        {false, 400, 240, nullptr},
        {false, 200, 120, nullptr},
        {false, 100, 60, nullptr},
        {false, 100, 60, "元画像以下に縮小はできません。"},
    };
    Load({WritePicture("wide.bmp", 100, 60, [](int x, int y) {
        return Rgb{x, y, (x + y) % 256};
    })});
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        if (steps[i].Enlarge)
            ZoomIn();
        else
            ZoomOut();
        std::vector<Asked> expected;
        if (steps[i].Message)
            expected.push_back(MessageBox(steps[i].Message));
        EXPECT_EQ(prompts.Take(), expected);
        EXPECT_EQ(main.Image2->ShownWidth(), steps[i].Width);
        EXPECT_EQ(main.Image2->ShownHeight(), steps[i].Height);
    }
    // Only the shown picture was zoomed; the working pictures keep their size.
    EXPECT_EQ(main.WorkBmp().Width(), 100);
    EXPECT_EQ(main.Image1->Picture().Width(), 100);
}

// Odd sizes would show any rounding: 101 by 33 has to become exactly 202 by 66, and exactly the
// old size on the way back.
TEST_F(MainWindowTest, AnOddPictureZoomsToExactMultiples) {
    Load({WritePicture("odd.bmp", 101, 33)});
    ZoomIn();
    EXPECT_EQ(main.Image2->ShownWidth(), 202);
    EXPECT_EQ(main.Image2->ShownHeight(), 66);
    ZoomOut();
    EXPECT_EQ(main.Image2->ShownWidth(), 101);
    EXPECT_EQ(main.Image2->ShownHeight(), 33);
}

TEST_F(MainWindowTest, LoadReloadAndResetShowThePictureAtZoomOne) {
    const std::string path = LoadStripes();
    const std::function<void()> commands[] = {[&] { Load({path}); }, [&] { Reload(); },
                                              [&] { Reset(); }};
    for (std::size_t i = 0; i < std::size(commands); ++i) {
        SCOPED_TRACE(i);
        ZoomIn();
        ZoomIn();
        // Two steps give a zoom of 4, so 4 pixels show as 16. This also checks the command of the
        // round before: had it left the zoom at 2, the width here would be 32.
        ASSERT_EQ(main.Image2->ShownWidth(), 16);
        commands[i]();
        EXPECT_EQ(main.Image2->ShownWidth(), 4);
        EXPECT_EQ(main.Image2->ShownHeight(), 2);
        EXPECT_TRUE(prompts.Take().empty());
    }
}

// --- Execution ---

struct ExecuteCase {
    const char* Name;
    // The texts for the red, green and blue edits, in that order.
    const char* Fill[3];
    std::vector<TableRow> Table;
    const char* Message;     // nullptr: the fill runs
    std::vector<Rgb> Result; // the after picture when the fill runs
};

// The checks run in a fixed order and stop at the first problem: the fill's red, green and blue,
// then the table row by row, counted from 1. With a fill of 256 and abc just the red value is
// reported, and a bad fill hides a bad table. Texts count by their number: 0255 matches 255, +0
// matches 0, a leading blank is allowed and $9 reads as 9, but a lone blank is no number.
const ExecuteCase kExecutions[] = {
    {"fresh table",
     {"255", "0", "255"},
     {{"", "", ""}},
     "指定色の1行目のＲ値が異常です。エラーメッセージ\"'' は整数ではありません\"",
     {}},
    {"component out of range",
     {"255", "0", "255"},
     {{"300", "0", "0"}},
     "指定色の1行目のＲ値が異常です。エラーメッセージ\"ＲＧＢ値は０～２５５の範囲で設定して"
     "ください。\"",
     {}},
    {"fill text checked before the table",
     {"255", "abc", "255"},
     {{"", "", ""}},
     "任意の色のＧ値が異常です。エラーメッセージ\"'abc' は整数ではありません\"",
     {}},
    {"fill red out of range",
     {"256", "abc", "0"},
     {{"0", "0", "0"}},
     "任意の色のＲ値が異常です。エラーメッセージ\"ＲＧＢ値は０～２５５の範囲で設定してください。"
     "\"",
     {}},
    {"blue cell of the second row",
     {"0", "0", "0"},
     {{"255", "0", "0"}, {"0", "0", " "}},
     "指定色の2行目のＢ値が異常です。エラーメッセージ\"' ' は整数ではありません\"",
     {}},
    {"keeps the listed colours",
     {"255", "0", "255"},
     {{"255", "0", "0"}, {"0", "0", "255"}},
     nullptr,
     {kRed, kMagenta, kBlue, kMagenta, kRed, kMagenta, kBlue, kMagenta}},
    {"cells compared as numbers",
     {" 7", "8", "$9"},
     {{"0255", "+0", "0"}},
     nullptr,
     {kRed, {7, 8, 9}, {7, 8, 9}, {7, 8, 9}, kRed, {7, 8, 9}, {7, 8, 9}, {7, 8, 9}}},
};

TEST_F(MainWindowTest, ExecuteChecksThenFillsFromTheBeforePicture) {
    LoadStripes();
    const auto before = PixelsOf(MakePicture(4, 2, Stripes));
    for (const ExecuteCase& c : kExecutions) {
        SCOPED_TRACE(c.Name);
        // Puts the working picture back to the loaded one, so that in a failing case an unchanged
        // picture can be told from the result of an earlier case.
        Reset();
        SetFill(c.Fill[0], c.Fill[1], c.Fill[2]);
        SetTable(c.Table);
        Execute();
        if (c.Message) {
            EXPECT_EQ(prompts.Take(), (std::vector<Asked>{MessageBox(c.Message)}));
            EXPECT_EQ(PixelsOf(main.WorkBmp()), before);
            EXPECT_EQ(PixelsOf(main.Image2->Picture()), before);
        } else {
            EXPECT_TRUE(prompts.Take().empty());
            EXPECT_EQ(PixelsOf(main.WorkBmp()), c.Result);
            EXPECT_EQ(PixelsOf(main.Image2->Picture()), c.Result);
        }
        EXPECT_EQ(PixelsOf(main.Image1->Picture()), before);
        // The table keeps its texts as typed, so 0255 is not rewritten as 255, and a failed check
        // changes nothing either.
        EXPECT_EQ(main.Table(), MakeTable(c.Table));
    }
}

TEST_F(MainWindowTest, ExecuteWithoutAPictureSaysSo) {
    SetTable({{"0", "0", "0"}});
    Execute();
    EXPECT_EQ(prompts.Take(), (std::vector<Asked>{MessageBox(Msg::NoPictureShown())}));
    EXPECT_TRUE(main.WorkBmp().IsEmpty());
}

TEST_F(MainWindowTest, ExecutingTwiceStartsAgainFromTheBeforePicture) {
    LoadStripes();
    SetFill("0", "0", "0");
    SetTable({{"255", "0", "0"}});
    Execute();
    SetTable({{"0", "255", "0"}, {"255", "255", "255"}});
    Execute();
    // Green and white are kept from the loaded picture. Both were black in the first result, so
    // they can be there only if the second run did not start from that result.
    const std::vector<Rgb> second{kBlack, kGreen, kBlack, kWhite, kBlack, kGreen, kBlack, kWhite};
    EXPECT_EQ(PixelsOf(main.WorkBmp()), second);
    EXPECT_EQ(PixelsOf(main.Image2->Picture()), second);
}

// The next execution writes into the last result's pixels only while no other picture
// holds them: the picking window, handed the first result, and a copy of the after
// pane's picture keep showing the first result.
TEST_F(MainWindowTest, AnExecutionNeverWritesOverAResultStillHeld) {
    LoadStripes();
    SetFill("0", "0", "0");
    SetTable({{"255", "0", "0"}});
    Execute();
    const std::vector<Rgb> first{kRed, kBlack, kBlack, kBlack, kRed, kBlack, kBlack, kBlack};
    ASSERT_EQ(PixelsOf(main.WorkBmp()), first);
    OpenPicking();
    // Taken before the next execution, so that it holds the first result while the window moves on
    // to the second.
    const Bitmap pane = main.Image2->Picture();

    SetTable({{"0", "255", "0"}, {"255", "255", "255"}});
    Execute();
    const std::vector<Rgb> second{kBlack, kGreen, kBlack, kWhite, kBlack, kGreen, kBlack, kWhite};
    EXPECT_EQ(PixelsOf(main.WorkBmp()), second);
    EXPECT_EQ(PixelsOf(main.Image2->Picture()), second);
    EXPECT_EQ(PixelsOf(pane), first);
    // OpenPicking only handed the picture over, because the modal showing is recorded and not run.
    // The opening work is started by hand here, after the second execution, to show that the
    // picture handed over was still the first result.
    subMain1.FormShow();
    // The first result, its kept red marked as the window opens.
    std::vector<Rgb> marked = first;
    std::replace(marked.begin(), marked.end(), kRed, Rgb{255, 0, 255});
    EXPECT_EQ(PixelsOf(subMain1.PickBmp), marked);
    EXPECT_EQ(PixelsOf(subMain1.Image1->Picture()), marked);

    // Held by nobody else, the result's pixels are written over in place.
    subMain1.FormClose();
    // The address is read through a const reference, so that looking at it asks for no write
    // access. Finding the same address after the next run shows that the pixel memory was used
    // again instead of being replaced. The local copy does not stand in the way, since it holds
    // the first result and not this one.
    const std::uint8_t* own = std::as_const(main.WorkBmp()).ImageData();
    SetTable({{"0", "0", "255"}});
    Execute();
    EXPECT_EQ(PixelsOf(main.WorkBmp()),
              (std::vector<Rgb>{kBlack, kBlack, kBlue, kBlack, kBlack, kBlack, kBlue, kBlack}));
    EXPECT_EQ(std::as_const(main.WorkBmp()).ImageData(), own);
    EXPECT_EQ(PixelsOf(main.Image1->Picture()), PixelsOf(MakePicture(4, 2, Stripes)));
    EXPECT_TRUE(prompts.Take().empty());
}

TEST_F(MainWindowTest, ExecuteKeepsTheChosenZoom) {
    LoadStripes();
    SetTable({{"255", "0", "0"}});
    // Each round executes at the zoom named and then steps up. The step after the round at 8 is
    // refused, which leaves the one message checked at the end.
    for (int zoom : {1, 2, 4, 8}) {
        SCOPED_TRACE(zoom);
        Execute();
        EXPECT_EQ(main.Image2->ShownWidth(), 4 * zoom);
        EXPECT_EQ(main.Image2->ShownHeight(), 2 * zoom);
        EXPECT_EQ(main.WorkBmp().Width(), 4);
        // Picture gives the picture at its own size whatever the zoom, so it can be compared with
        // the working picture directly.
        EXPECT_EQ(PixelsOf(main.Image2->Picture()), PixelsOf(main.WorkBmp()));
        ZoomIn();
    }
    EXPECT_EQ(prompts.Take(), (std::vector<Asked>{MessageBox("８倍以上拡大はできません。")}));
}

TEST_F(MainWindowTest, AOnePixelPictureInTheTableIsKept) {
    Load({WritePicture("dot.bmp", 1, 1, [](int, int) { return Rgb{10, 20, 30}; })});
    SetTable({{"10", "20", "30"}});
    Execute();
    EXPECT_TRUE(prompts.Take().empty());
    EXPECT_EQ(PixelsOf(main.WorkBmp()), (std::vector<Rgb>{{10, 20, 30}}));
}

TEST_F(MainWindowTest, EnterRunsExecuteOnlyWhileItIsShown) {
    LoadStripes();
    QTest::keyClick(main.eRed, Qt::Key_Return);
    // The table is still blank, so the complaint about its first cell proves that Enter in an edit
    // reached the execute command.
    EXPECT_EQ(prompts.Take(),
              (std::vector<Asked>{MessageBox(
                  "指定色の1行目のＲ値が異常です。エラーメッセージ\"'' は整数ではありません\"")}));
    SetFill("0", "0", "0");
    SetTable({{"255", "0", "0"}});
    QTest::keyClick(main.eBlue, Qt::Key_Enter);
    EXPECT_TRUE(prompts.Take().empty());
    // Pixel 1 was green and is not in the table, so black means the fill ran.
    EXPECT_EQ(PixelsOf(main.WorkBmp())[1], kBlack);

    // A focused button takes Enter for itself.
    QTest::keyClick(main.Button2, Qt::Key_Return);
    // The focused button adds a row: one heading, the row set above and the new one make 3. No
    // message and no second run follow.
    EXPECT_EQ(main.Table().RowCount(), 3);
    EXPECT_TRUE(prompts.Take().empty());

    // In batch mode the execute button is hidden and Enter does nothing.
    Load({WritePicture("a.bmp", 2, 2), WritePicture("b.bmp", 2, 2)});
    QTest::keyClick(main.eRed, Qt::Key_Return);
    EXPECT_TRUE(prompts.Take().empty());
    // The table and the fill are valid at this point, so a run would have turned the green column
    // black without any message. The unchanged pixels are what shows that Enter did nothing.
    EXPECT_EQ(PixelsOf(main.WorkBmp()), PixelsOf(MakePicture(2, 2, Stripes)));
}

// --- The table buttons ---

// 行削除 takes the rows selected, wherever they are; with none selected the last, as
// it always did; a step of undo either way.
TEST_F(MainWindowTest, DeleteRowDeletesTheSelectedRowsOrTheLast) {
    SetTable({{"1", "1", "1"}, {"2", "2", "2"}, {"3", "3", "3"}, {"4", "4", "4"}});
    QItemSelectionModel& selection = *main.StrGrid1->selectionModel();
    // The grid's model counts data rows from 0, without the heading, and takes the row before the
    // column. Rows 0 and 2 are selected, row 2 by two of its cells, and it must still be deleted
    // only once: 2 and 4 remain.
    selection.select(main.StrGrid1->model()->index(0, 1), QItemSelectionModel::Select);
    selection.select(main.StrGrid1->model()->index(2, 0), QItemSelectionModel::Select);
    selection.select(main.StrGrid1->model()->index(2, 2), QItemSelectionModel::Select);
    DeleteRow();
    EXPECT_EQ(DataRows(main.Table()), (std::vector<TableRow>{{"2", "2", "2"}, {"4", "4", "4"}}));
    EXPECT_EQ(main.StrGrid1->model()->rowCount(), 2);
    // The selection went with its rows: the next press takes the last.
    EXPECT_FALSE(selection.hasSelection());
    DeleteRow();
    EXPECT_EQ(DataRows(main.Table()), (std::vector<TableRow>{{"2", "2", "2"}}));
    // The only row, selected or not, stays with the message it always had.
    selection.select(main.StrGrid1->model()->index(0, 0), QItemSelectionModel::Select);
    DeleteRow();
    EXPECT_EQ(prompts.Take(), (std::vector<Asked>{MessageBox("これ以上削除はできません！")}));
    EXPECT_EQ(DataRows(main.Table()), (std::vector<TableRow>{{"2", "2", "2"}}));
}

// 実　行 with a table of blank rows only keeps its message box; the status bar then
// tells how to put in a colour to keep. Another problem of the table tells nothing more.
TEST_F(MainWindowTest, ExecutingABlankTableTellsHowToAddAColour) {
    LoadStripes();
    // The hint needs all rows to be blank. In the first case the first row is blank too and gives
    // an error, but the x below it shows that a colour was being entered. A cell holding just a
    // space counts as blank.
    const struct {
        std::vector<TableRow> Rows;
        bool Told;
    } cases[] = {
        {{{"", "", ""}, {"x", "0", "0"}}, false},
        {{{"", "", ""}}, true},
        {{{"", " ", ""}, {"", "", ""}}, true},
    };
    for (const auto& c : cases) {
        SetTable(c.Rows);
        Execute();
        const std::vector<Asked> asked = prompts.Take();
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].What, Asked::Kind::Message);
        EXPECT_EQ(Status(), c.Told ? Msg::HowToAddAColour() : Msg::NormalMode());
    }
}

TEST_F(MainWindowTest, TableButtonsChangeTheTableAndTheGrid) {
    DeleteRow();
    EXPECT_EQ(prompts.Take(), (std::vector<Asked>{MessageBox("これ以上削除はできません！")}));
    EXPECT_EQ(main.Table(), MakeTable({{"", "", ""}}));

    AddRow();
    AddRow();
    // The table starts with a blank row, while added rows hold zeros and so are valid at once as
    // black.
    EXPECT_EQ(DataRows(main.Table()),
              (std::vector<TableRow>{{"", "", ""}, {"0", "0", "0"}, {"0", "0", "0"}}));
    EXPECT_EQ(main.StrGrid1->model()->rowCount(), 3);

    DeleteRow();
    EXPECT_EQ(DataRows(main.Table()), (std::vector<TableRow>{{"", "", ""}, {"0", "0", "0"}}));
    EXPECT_EQ(main.StrGrid1->model()->rowCount(), 2);

    // Changes the first data cell, so that clearing has to blank the remaining row as well as
    // remove the others.
    main.Table().SetCell(0, 1, "12");
    ClearTable();
    EXPECT_EQ(main.Table(), MakeTable({{"", "", ""}}));
    EXPECT_EQ(main.StrGrid1->model()->rowCount(), 1);
    EXPECT_TRUE(prompts.Take().empty());
}

// --- Secondary windows and closing ---

TEST_F(MainWindowTest, ThePickingWindowNeedsAPictureAndGetsTheBeforePictureAfterwards) {
    OpenPicking();
    EXPECT_EQ(prompts.Take(), (std::vector<Asked>{MessageBox(Msg::NoPictureShown())}));
    EXPECT_TRUE(main.Shown.empty());

    LoadStripes();
    SetFill("0", "0", "0");
    SetTable({{"255", "0", "0"}});
    Execute();
    OpenPicking();
    EXPECT_EQ(main.Shown, (std::vector<QDialog*>{&subMain1}));
    // The pane of the picking window gets the loaded picture even though an execution has already
    // changed the working one.
    EXPECT_EQ(PixelsOf(subMain1.Image1->Picture()), PixelsOf(MakePicture(4, 2, Stripes)));
    EXPECT_TRUE(prompts.Take().empty());
}

TEST_F(MainWindowTest, TheVersionCommandShowsTheVersionWindow) {
    ShowVersion();
    ShowVersion();
    // The same window object is used for both requests, not a new one each time.
    EXPECT_EQ(main.Shown, (std::vector<QDialog*>{&fVarsion, &fVarsion}));
}

TEST_F(MainWindowTest, TheCloseCommandAsksAndNoKeepsEverything) {
    LoadStripes();
    // Assigning replaces the whole list of answers, so exactly one is waiting for the question
    // that follows.
    prompts.ConfirmAnswers = {false};
    CloseCommand();
    EXPECT_EQ(prompts.Take(), (std::vector<Asked>{ConfirmBox("終了しますか?")}));
    EXPECT_TRUE(main.isVisible());
    EXPECT_FALSE(main.WorkBmp().IsEmpty());

    prompts.ConfirmAnswers = {true};
    CloseCommand();
    EXPECT_EQ(prompts.Take(), (std::vector<Asked>{ConfirmBox("終了しますか?")}));
    EXPECT_FALSE(main.isVisible());
    // Closing also lets go of the working picture, while the refusal above kept both the window
    // and the picture.
    EXPECT_TRUE(main.WorkBmp().IsEmpty());
}

// Closing the window directly skips the question that the close command asks. No answer is queued,
// and the empty record confirms that none was needed; the picture and the batch list are cleared
// all the same.
TEST_F(MainWindowTest, TheCloseBoxClosesWithoutAsking) {
    Load({WritePicture("a.bmp", 2, 2), WritePicture("b.bmp", 2, 2)});
    EXPECT_TRUE(main.close());
    EXPECT_TRUE(prompts.Take().empty());
    EXPECT_FALSE(main.isVisible());
    EXPECT_TRUE(main.WorkBmp().IsEmpty());
    EXPECT_TRUE(main.FileList().empty());
}

} // namespace
} // namespace rindel::ui::test
