/*
 * Checks the file dialogs and the picture preview by steering real dialog objects that are not run
 * modally. A test gets a dialog from MakeDialog, picks files and entries in it, and hands it to
 * TakeResult, which returns the chosen paths and notes what the next dialog of that kind starts
 * with. That memory belongs to the QtFileDialogs object, so tests of it use one object throughout,
 * and a new object starts afresh. The preview tests write small two-coloured pictures into a
 * scratch folder and compare the size text and a few pixels.
 */
#include "ui/platform/QtFileDialogs.h"

#include "core/Bitmap.h"
#include "formats/PictureFile.h"
#include "support/TempDir.h"

#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QtTest/QTest>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace rindel::ui {
namespace {

using test::TempDir;

// Order counts as much as wording: the list is compared whole, entry 0 is the one a new dialog
// starts in, and a test below picks entry 8 (*.ico) by its index.
const QStringList kOpenFilters = {
    "画像ファイル (*.bmp *.png *.gif *.webp *.tif *.tiff *.jpg *.jpeg)",
    "PNG (*.png)",
    "JPEG (*.jpg *.jpeg)",
    "GIF (*.gif)",
    "WebP (*.webp)",
    "TIFF (*.tif *.tiff)",
    "すべてのファイル (*.bmp *.ico *.emf *.wmf)",
    "ビットマップ (*.bmp)",
    "アイコン (*.ico)",
    "エンハンス メタファイル (*.emf)",
    "メタファイル (*.wmf)"};
const QStringList kOpenColourFilters = {
    "テキストファイル(*.txt)",
    "GIMP Palette (*.gpl)",
    "HEX (*.hex)",
    "JASC-PAL (*.pal)",
    "Adobe Color Table (*.act)",
    "CVAT labelmap (labelmap.txt)",
    "画像ファイル (*.bmp *.png *.gif *.webp *.tif *.tiff *.jpg *.jpeg)"};
// kSaveNames refers to these by index: 0 to 4 are the bitmap, icon and metafile entries, 5 is PNG,
// 6 GIF, 7 WebP and 8 TIFF. Inserting an entry shifts those numbers.
const QStringList kSaveFilters = {"すべてのファイル (*.bmp *.ico *.emf *.wmf)",
                                  "ビットマップ (*.bmp)",
                                  "アイコン (*.ico)",
                                  "エンハンス メタファイル (*.emf)",
                                  "メタファイル (*.wmf)",
                                  "PNG (*.png)",
                                  "GIF (*.gif)",
                                  "WebP (*.webp)",
                                  "TIFF (*.tif *.tiff)"};

// Top half green, bottom half red, so that a preview shown upside down shows; the top
// half takes topAlpha when it is below 255.
void WriteHalves(const std::string& path, int width, int height, RowOrder order,
                 PictureFormat format = PictureFormat::Bmp, int topAlpha = 255) {
    Bitmap picture = Bitmap::CreateBlack(width, height, order, HeaderForm::Info, BmpSource{});
    // The alpha plane must exist before the loop writes to AlphaRow. An opaque picture is left
    // without one.
    if (topAlpha < 255)
        picture.AddAlpha();
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = picture.PixelRow(y);
        for (int x = 0; x < width; ++x) {
            // Three bytes a pixel in the order blue, green, red, on a black picture, so setting
            // one byte is enough: offset 1 makes green, offset 2 red. An odd height gives the
            // extra row to red: with height 3, row 0 is green and rows 1 and 2 are red.
            row[3 * x + (y < height / 2 ? 1 : 2)] = 255;
            if (topAlpha < 255 && y < height / 2)
                picture.AlphaRow(y)[x] = static_cast<std::uint8_t>(topAlpha);
        }
    }
    WritePicture(picture, path, format);
}

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

QLineEdit& FileNameEdit(QFileDialog& dialog) {
    // This is the object name Qt gives the box in its own, non-native dialog. Setting its text
    // stands in for typing, which selectFile would bypass.
    auto* edit = dialog.findChild<QLineEdit*>("fileNameEdit");
    if (!edit)
        throw std::runtime_error("the dialog has no file name box");
    return *edit;
}

TEST(QtFileDialogs, PictureDialogsOfferTheirEntriesWithAPreview) {
    QtFileDialogs dialogs;
    EXPECT_EQ(OpenPictureFilters(), kOpenFilters);
    EXPECT_EQ(SavePictureFilters(), kSaveFilters);
    for (DialogKind kind : {DialogKind::OpenPicture, DialogKind::SavePicture}) {
        const bool save = kind == DialogKind::SavePicture;
        const QStringList& filters = save ? kSaveFilters : kOpenFilters;
        const auto dialog = dialogs.MakeDialog(kind, "");
        EXPECT_EQ(dialog->nameFilters(), filters);
        EXPECT_EQ(dialog->selectedNameFilter(), filters.front());
        // The tests look up Qt's child widgets by name, and the preview is a child widget too; a
        // native dialog would have none of them.
        EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
        EXPECT_TRUE(dialog->defaultSuffix().isEmpty());
        // A double negative: the dialog does ask before an existing file is overwritten.
        EXPECT_FALSE(dialog->testOption(QFileDialog::DontConfirmOverwrite));
        EXPECT_EQ(dialog->acceptMode(), save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        // ExistingFiles lets several pictures be opened at once; AnyFile lets a save name a file
        // that is not there yet.
        EXPECT_EQ(dialog->fileMode(), save ? QFileDialog::AnyFile : QFileDialog::ExistingFiles);
        EXPECT_NE(dialog->findChild<PicturePreview*>(), nullptr);
    }
}

// Each picture dialog opens with the entry it was last closed with a file in; a
// closing without a file leaves that as it was.
TEST(QtFileDialogs, PictureDialogRemembersItsOwnEntry) {
    TempDir dir;
    WriteHalves(dir.File("a.bmp"), 4, 4, RowOrder::BottomUp);
    QtFileDialogs dialogs;

    auto open = dialogs.MakeDialog(DialogKind::OpenPicture);
    open->setDirectory(Q(dir.Path().string()));
    open->selectNameFilter(kOpenFilters[8]);
    // No file is selected yet, so the result is empty and the entry just chosen must not be
    // remembered; the next dialog still starts at entry 0.
    EXPECT_TRUE(dialogs.TakeResult(DialogKind::OpenPicture, *open).empty());
    EXPECT_EQ(dialogs.MakeDialog(DialogKind::OpenPicture)->selectedNameFilter(), kOpenFilters[0]);

    // The same dialog still has entry 8 selected. Now that it is closed with a file, that entry
    // and the folder are what the next open dialog starts with.
    open->selectFile(Q(dir.File("a.bmp")));
    EXPECT_EQ(dialogs.TakeResult(DialogKind::OpenPicture, *open),
              std::vector<std::string>{dir.File("a.bmp")});
    const auto reopened = dialogs.MakeDialog(DialogKind::OpenPicture);
    EXPECT_EQ(reopened->selectedNameFilter(), kOpenFilters[8]);
    // Compared as file locations and not as strings, so another spelling of the same folder does
    // not fail the test.
    EXPECT_EQ(QFileInfo(reopened->directory().absolutePath()), QFileInfo(Q(dir.Path().string())));
    EXPECT_EQ(dialogs.MakeDialog(DialogKind::SavePicture)->selectedNameFilter(), kSaveFilters[0]);
}

TEST(QtFileDialogs, OpenPictureGivesFullPathsInTheDialogsOrder) {
    TempDir dir;
    for (const char* name : {"a.bmp", "b.bmp", "c.bmp"})
        WriteHalves(dir.File(name), 2, 2, RowOrder::BottomUp);
    QtFileDialogs dialogs;
    const auto dialog = dialogs.MakeDialog(DialogKind::OpenPicture);
    dialog->setDirectory(Q(dir.Path().string()));
    // Quoted names with spaces between them are how Qt's box holds several files. The order c, a,
    // b is neither alphabetical nor the order of creation, so any sorting on the way would show.
    FileNameEdit(*dialog).setText("\"c.bmp\" \"a.bmp\" \"b.bmp\"");
    EXPECT_EQ(dialogs.TakeResult(DialogKind::OpenPicture, *dialog),
              (std::vector<std::string>{dir.File("c.bmp"), dir.File("a.bmp"), dir.File("b.bmp")}));
}

TEST(QtFileDialogs, SavePictureStartsAtThePresetAndAddsNoExtension) {
    TempDir dir;
    QtFileDialogs dialogs;
    const auto dialog = dialogs.MakeDialog(DialogKind::SavePicture, dir.File("picture.bmp"));
    EXPECT_EQ(dialog->selectedFiles(), QStringList{Q(dir.File("picture.bmp"))});

    // The bare name resolves against the preset's folder. Neither the preset's .bmp nor the first
    // entry's patterns may add an extension to it.
    FileNameEdit(*dialog).setText("plain");
    EXPECT_EQ(dialogs.TakeResult(DialogKind::SavePicture, *dialog),
              std::vector<std::string>{dir.File("plain")});
}

struct SaveNameCase {
    // Serves three times below: as the index into kSaveFilters, as the number of Down presses that
    // reach the entry, and as the index into the names expected on reopening.
    int Filter; // the entry of kSaveFilters chosen
    const char* Typed;
    const char* Given; // the file name the dialog gives
    PictureFormat Format;
};

// Under a format's own entry a bare name gets its extension; a name with an
// extension of its own keeps it. The format is the entry's; the window decides by
// the name where it has one of ours.
const SaveNameCase kSaveNames[] = {
    {0, "plain", "plain", PictureFormat::Bmp},      {1, "plain", "plain", PictureFormat::Bmp},
    {2, "plain", "plain", PictureFormat::Bmp},      {5, "plain", "plain.png", PictureFormat::Png},
    {6, "plain", "plain.gif", PictureFormat::Gif},  {7, "plain", "plain.webp", PictureFormat::Webp},
    {8, "plain", "plain.tif", PictureFormat::Tiff}, {5, "cat.bmp", "cat.bmp", PictureFormat::Png},
    {5, "cat.old", "cat.old", PictureFormat::Png},
};

TEST(QtFileDialogs, SavePictureNamesFollowTheChosenEntry) {
    TempDir dir;
    for (const SaveNameCase& c : kSaveNames) {
        SCOPED_TRACE(std::string(c.Typed) + " under " + kSaveFilters[c.Filter].toStdString());
        // A new object for each row, because the Down presses count from entry 0. With entry 1
        // remembered from the row before, two presses would land on entry 3 instead of 2.
        QtFileDialogs dialogs;
        const auto dialog = dialogs.MakeDialog(DialogKind::SavePicture, dir.File("x.bmp"));
        dialog->setDirectory(Q(dir.Path().string()));
        // Chosen as a user does, from the entries' box.
        auto* entries = dialog->findChild<QComboBox*>("fileTypeCombo");
        ASSERT_NE(entries, nullptr);
        for (int i = 0; i < c.Filter; ++i)
            QTest::keyClick(entries, Qt::Key_Down);
        // Makes sure the key presses landed on the intended entry; otherwise the name checks below
        // would be judging the wrong one.
        ASSERT_EQ(dialog->selectedNameFilter(), kSaveFilters[c.Filter]);
        FileNameEdit(*dialog).setText(QString::fromUtf8(c.Typed));
        EXPECT_EQ(dialogs.TakeResult(DialogKind::SavePicture, *dialog),
                  std::vector<std::string>{dir.File(c.Given)});
        EXPECT_EQ(SaveFilterFormat(dialog->selectedNameFilter()), c.Format);
        // Opened again with the entry remembered, a bare name gets the same extension.
        const auto again = dialogs.MakeDialog(DialogKind::SavePicture);
        // This dialog is given no preset, so the folder is set by hand and the expected path does
        // not rest on what was remembered.
        again->setDirectory(Q(dir.Path().string()));
        FileNameEdit(*again).setText("again");
        // Indexed by entry. No key is pressed in this dialog, so an extension can only come from
        // MakeDialog acting on the remembered entry. Entry 8 gives .tif, the first of its two
        // patterns.
        const char* const bare[] = {"again",     "again",     "again",      "again",    "again",
                                    "again.png", "again.gif", "again.webp", "again.tif"};
        EXPECT_EQ(dialogs.TakeResult(DialogKind::SavePicture, *again),
                  std::vector<std::string>{dir.File(bare[c.Filter])});
    }
    // JPEG is offered for opening only. A filter text that is not among the save entries falls
    // back to Bmp.
    EXPECT_EQ(SaveFilterFormat("JPEG (*.jpg *.jpeg)"), PictureFormat::Bmp);
}

TEST(QtFileDialogs, ColourFileDialogsStartAtRindelTxtAndRememberSeparately) {
    TempDir dir;
    QtFileDialogs dialogs;
    for (DialogKind kind : {DialogKind::OpenColour, DialogKind::SaveColour}) {
        const auto dialog = dialogs.MakeDialog(kind);
        EXPECT_EQ(dialog->nameFilters(), kind == DialogKind::OpenColour
                                             ? kOpenColourFilters
                                             : QStringList{"テキストファイル(*.txt)"});
        EXPECT_EQ(dialog->selectedNameFilter(), "テキストファイル(*.txt)");
        // Stops the test here if the list is empty, since front() on an empty list is not allowed.
        ASSERT_EQ(dialog->selectedFiles().size(), 1);
        EXPECT_EQ(QFileInfo(dialog->selectedFiles().front()).fileName(), "Rindel.txt");
        EXPECT_TRUE(dialog->defaultSuffix().isEmpty());
        EXPECT_FALSE(dialog->testOption(QFileDialog::DontConfirmOverwrite));
        // The open one too accepts a name that does not exist.
        EXPECT_EQ(dialog->fileMode(), QFileDialog::AnyFile);
    }

    auto open = dialogs.MakeDialog(DialogKind::OpenColour);
    // Nothing has been written under this name. It comes back as it is, without the .txt of the
    // selected entry.
    open->selectFile(Q(dir.File("colours")));
    EXPECT_EQ(dialogs.TakeResult(DialogKind::OpenColour, *open),
              std::vector<std::string>{dir.File("colours")});
    // The file name is remembered along with its folder and takes the place of the Rindel.txt
    // preset.
    EXPECT_EQ(dialogs.MakeDialog(DialogKind::OpenColour)->selectedFiles(),
              QStringList{Q(dir.File("colours"))});

    // The entry a table was chosen under comes back with the next showing.
    auto gimp = dialogs.MakeDialog(DialogKind::OpenColour);
    gimp->selectNameFilter("GIMP Palette (*.gpl)");
    gimp->selectFile(Q(dir.File("a.gpl")));
    // The returned path does not matter here; the call is what records the entry and the file for
    // the next dialog.
    dialogs.TakeResult(DialogKind::OpenColour, *gimp);
    EXPECT_EQ(dialogs.MakeDialog(DialogKind::OpenColour)->selectedNameFilter(),
              "GIMP Palette (*.gpl)");
    // Two open dialogs have been closed with a file by now, and the save dialog still has its own
    // entry and preset name.
    EXPECT_EQ(dialogs.MakeDialog(DialogKind::SaveColour)->selectedNameFilter(),
              "テキストファイル(*.txt)");
    EXPECT_EQ(
        QFileInfo(dialogs.MakeDialog(DialogKind::SaveColour)->selectedFiles().front()).fileName(),
        "Rindel.txt");
}

struct PreviewCase {
    const char* Name;
    std::string File;
    // The size of the picture in the file, not of the scaled one on show: wide.bmp reads "400 x
    // 100" while Shown is 160 by 40.
    std::string Size;
    QSize Shown; // invalid: no picture
    int TopAlpha = 255;
};

// Whatever the file holds, the preview shows a picture or "(なし)" and never fails.
TEST(PicturePreview, ShowsThePictureAndItsSizeOrNone) {
    TempDir dir;
    WriteHalves(dir.File("small.bmp"), 40, 20, RowOrder::BottomUp);
    WriteHalves(dir.File("topdown.BMP"), 30, 12, RowOrder::TopDown);
    // Too large for the preview, so it is reduced with its proportions kept: 400 x 100 times 0.4
    // is 160 x 40. The smaller pictures are expected at their own size, not enlarged.
    WriteHalves(dir.File("wide.bmp"), 400, 100, RowOrder::BottomUp);
    // This file and bitmap.txt are both written as BMP. The .jpg is shown and the .txt is not: the
    // extension decides whether a file is considered, its content how it is read.
    WriteHalves(dir.File("bitmap.jpg"), 4, 4, RowOrder::BottomUp);
    WriteHalves(dir.File("bitmap.txt"), 4, 4, RowOrder::BottomUp);
    WriteHalves(dir.File("alpha.png"), 6, 4, RowOrder::TopDown, PictureFormat::Png, 128);
    WriteHalves(dir.File("halves.gif"), 5, 4, RowOrder::TopDown, PictureFormat::Gif);
    WriteHalves(dir.File("halves.webp"), 6, 6, RowOrder::TopDown, PictureFormat::Webp);
    WriteHalves(dir.File("halves.tiff"), 3, 8, RowOrder::TopDown, PictureFormat::Tiff);
    // Opening a FIFO for reading blocks until there is a writer, which would hang the test. The
    // .png name keeps it from being turned down for its extension alone.
    ASSERT_EQ(mkfifo(dir.File("fifo.png").c_str(), 0600), 0);
    test::WriteBytes(dir.File("swapped.bmp"), {'M', 'B', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    test::WriteBytes(dir.File("empty.bmp"), {});
    test::WriteBytes(dir.File("icon.ico"), {0, 0, 1, 0, 0, 0});
    test::WriteBytes(dir.File("bad.ico"), {0, 0, 2, 0, 0, 0});
    test::WriteBytes(dir.File("bad.wmf"), {1, 2, 3});
    // A folder may carry a picture's extension too, so the name is not enough to tell that there
    // is something to read.
    std::filesystem::create_directory(dir.Path() / "folder.bmp");

    const PreviewCase cases[] = {
        {"BottomUp", dir.File("small.bmp"), "40 x 20", {40, 20}},
        {"TopDownCapitalExtension", dir.File("topdown.BMP"), "30 x 12", {30, 12}},
        {"ScaledToFit", dir.File("wide.bmp"), "400 x 100", {160, 40}},
        {"ByContentWhateverTheName", dir.File("bitmap.jpg"), "4 x 4", {4, 4}},
        {"UnknownKind", dir.File("bitmap.txt"), "(なし)", {}},
        {"PngWithAlpha", dir.File("alpha.png"), "6 x 4", {6, 4}, 128},
        {"Gif", dir.File("halves.gif"), "5 x 4", {5, 4}},
        {"WebP", dir.File("halves.webp"), "6 x 6", {6, 6}},
        {"Tiff", dir.File("halves.tiff"), "3 x 8", {3, 8}},
        {"NotABitmap", dir.File("swapped.bmp"), "(なし)", {}},
        {"ZeroLength", dir.File("empty.bmp"), "(なし)", {}},
        {"Icon", dir.File("icon.ico"), "(なし)", {}},
        {"BadIcon", dir.File("bad.ico"), "(なし)", {}},
        {"BadMetafile", dir.File("bad.wmf"), "(なし)", {}},
        {"Missing", dir.File("missing.bmp"), "(なし)", {}},
        {"Folder", dir.File("folder.bmp"), "(なし)", {}},
        // Never opened, so never waited on.
        {"Fifo", dir.File("fifo.png"), "(なし)", {}},
    };
    PicturePreview preview;
    for (const PreviewCase& c : cases) {
        // Each case follows a picture, so a stale one would show.
        preview.ShowFile(Q(dir.File("small.bmp")));
        preview.ShowFile(Q(c.File));
        EXPECT_EQ(preview.SizeText().toStdString(), c.Size) << c.Name;
        const QImage shown = preview.Shown().toImage();
        // A null image has the size 0 x 0, while a default QSize is -1 x -1. The null case is
        // mapped to QSize() so that it equals the {} in the table.
        ASSERT_EQ(shown.isNull() ? QSize() : shown.size(), c.Shown) << c.Name;
        if (shown.isNull())
            continue;
        const int x = shown.width() / 2;
        // Row 1 and the last row but one are sampled. In a picture 4 high they are the rows on
        // either side of the middle, so a half that is off by one row shows, as does a picture
        // upside down.
        EXPECT_EQ(shown.pixelColor(x, 1), QColor(0, 255, 0, c.TopAlpha)) << c.Name << ": top";
        EXPECT_EQ(shown.pixelColor(x, shown.height() - 2), QColor(255, 0, 0))
            << c.Name << ": bottom";
    }
}

TEST(PicturePreview, FollowsTheDialogsCurrentFile) {
    TempDir dir;
    WriteHalves(dir.File("a.bmp"), 7, 3, RowOrder::BottomUp);
    QtFileDialogs dialogs;
    const auto dialog = dialogs.MakeDialog(DialogKind::OpenPicture);
    // The preview is a child of the dialog and is destroyed with it, so this pointer is good only
    // while the dialog lives.
    const PicturePreview* preview = dialog->findChild<PicturePreview*>();
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->SizeText(), "(なし)");
    // Emitting the signal by hand stands in for a user moving through the list; the dialog need
    // not be shown for the preview to follow.
    emit dialog->currentChanged(Q(dir.File("a.bmp")));
    EXPECT_EQ(preview->SizeText(), "7 x 3");
    emit dialog->currentChanged(Q(dir.Path().string()));
    EXPECT_EQ(preview->SizeText(), "(なし)");
}

} // namespace
} // namespace rindel::ui
