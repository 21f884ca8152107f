#include "ui/platform/QtFileDialogs.h"

#include "core/Bitmap.h"
#include "support/TempDir.h"

#include <QFileInfo>
#include <QLineEdit>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace rindel::ui {
namespace {

using test::TempDir;

const QStringList kPictureFilters = {"すべてのファイル (*.bmp *.ico *.emf *.wmf)",
                                     "ビットマップ (*.bmp)", "アイコン (*.ico)",
                                     "エンハンス メタファイル (*.emf)", "メタファイル (*.wmf)"};

// Top half green, bottom half red, so that a preview shown upside down shows.
void WriteHalves(const std::string& path, int width, int height, RowOrder order) {
    Bitmap picture = Bitmap::CreateBlack(width, height, order, HeaderForm::Info, BmpSource{});
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = picture.PixelRow(y);
        for (int x = 0; x < width; ++x)
            row[3 * x + (y < height / 2 ? 1 : 2)] = 255;
    }
    picture.WriteBmpFile(path);
}

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

QLineEdit& FileNameEdit(QFileDialog& dialog) {
    auto* edit = dialog.findChild<QLineEdit*>("fileNameEdit");
    if (!edit)
        throw std::runtime_error("the dialog has no file name box");
    return *edit;
}

TEST(QtFileDialogs, PictureDialogsOfferTheFiveEntriesWithAPreview) {
    QtFileDialogs dialogs;
    for (DialogKind kind : {DialogKind::OpenPicture, DialogKind::SavePicture}) {
        const bool save = kind == DialogKind::SavePicture;
        const auto dialog = dialogs.MakeDialog(kind, "");
        EXPECT_EQ(PictureNameFilters(), kPictureFilters);
        EXPECT_EQ(dialog->nameFilters(), kPictureFilters);
        EXPECT_EQ(dialog->selectedNameFilter(), kPictureFilters.front());
        EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
        EXPECT_TRUE(dialog->defaultSuffix().isEmpty());
        EXPECT_FALSE(dialog->testOption(QFileDialog::DontConfirmOverwrite));
        EXPECT_EQ(dialog->acceptMode(), save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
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
    open->selectNameFilter(kPictureFilters[2]);
    EXPECT_TRUE(dialogs.TakeResult(DialogKind::OpenPicture, *open).empty());
    EXPECT_EQ(dialogs.MakeDialog(DialogKind::OpenPicture)->selectedNameFilter(),
              kPictureFilters[0]);

    open->selectFile(Q(dir.File("a.bmp")));
    EXPECT_EQ(dialogs.TakeResult(DialogKind::OpenPicture, *open),
              std::vector<std::string>{dir.File("a.bmp")});
    const auto reopened = dialogs.MakeDialog(DialogKind::OpenPicture);
    EXPECT_EQ(reopened->selectedNameFilter(), kPictureFilters[2]);
    EXPECT_EQ(QFileInfo(reopened->directory().absolutePath()), QFileInfo(Q(dir.Path().string())));
    EXPECT_EQ(dialogs.MakeDialog(DialogKind::SavePicture)->selectedNameFilter(),
              kPictureFilters[0]);
}

TEST(QtFileDialogs, OpenPictureGivesFullPathsInTheDialogsOrder) {
    TempDir dir;
    for (const char* name : {"a.bmp", "b.bmp", "c.bmp"})
        WriteHalves(dir.File(name), 2, 2, RowOrder::BottomUp);
    QtFileDialogs dialogs;
    const auto dialog = dialogs.MakeDialog(DialogKind::OpenPicture);
    dialog->setDirectory(Q(dir.Path().string()));
    FileNameEdit(*dialog).setText("\"c.bmp\" \"a.bmp\" \"b.bmp\"");
    EXPECT_EQ(dialogs.TakeResult(DialogKind::OpenPicture, *dialog),
              (std::vector<std::string>{dir.File("c.bmp"), dir.File("a.bmp"), dir.File("b.bmp")}));
}

TEST(QtFileDialogs, SavePictureStartsAtThePresetAndAddsNoExtension) {
    TempDir dir;
    QtFileDialogs dialogs;
    const auto dialog = dialogs.MakeDialog(DialogKind::SavePicture, dir.File("picture.bmp"));
    EXPECT_EQ(dialog->selectedFiles(), QStringList{Q(dir.File("picture.bmp"))});

    FileNameEdit(*dialog).setText("plain");
    EXPECT_EQ(dialogs.TakeResult(DialogKind::SavePicture, *dialog),
              std::vector<std::string>{dir.File("plain")});
}

TEST(QtFileDialogs, ColourFileDialogsStartAtRindelTxtAndRememberSeparately) {
    TempDir dir;
    QtFileDialogs dialogs;
    for (DialogKind kind : {DialogKind::OpenColour, DialogKind::SaveColour}) {
        const auto dialog = dialogs.MakeDialog(kind);
        EXPECT_EQ(dialog->nameFilters(), QStringList{"テキストファイル(*.txt)"});
        ASSERT_EQ(dialog->selectedFiles().size(), 1);
        EXPECT_EQ(QFileInfo(dialog->selectedFiles().front()).fileName(), "Rindel.txt");
        EXPECT_TRUE(dialog->defaultSuffix().isEmpty());
        EXPECT_FALSE(dialog->testOption(QFileDialog::DontConfirmOverwrite));
        // The open one too accepts a name that does not exist.
        EXPECT_EQ(dialog->fileMode(), QFileDialog::AnyFile);
    }

    auto open = dialogs.MakeDialog(DialogKind::OpenColour);
    open->selectFile(Q(dir.File("colours")));
    EXPECT_EQ(dialogs.TakeResult(DialogKind::OpenColour, *open),
              std::vector<std::string>{dir.File("colours")});
    EXPECT_EQ(dialogs.MakeDialog(DialogKind::OpenColour)->selectedFiles(),
              QStringList{Q(dir.File("colours"))});
    EXPECT_EQ(
        QFileInfo(dialogs.MakeDialog(DialogKind::SaveColour)->selectedFiles().front()).fileName(),
        "Rindel.txt");
}

struct PreviewCase {
    const char* Name;
    std::string File;
    std::string Size;
    QSize Shown; // invalid: no picture
};

// Whatever the file holds, the preview shows a picture or "(なし)" and never fails.
TEST(PicturePreview, ShowsThePictureAndItsSizeOrNone) {
    TempDir dir;
    WriteHalves(dir.File("small.bmp"), 40, 20, RowOrder::BottomUp);
    WriteHalves(dir.File("topdown.BMP"), 30, 12, RowOrder::TopDown);
    WriteHalves(dir.File("wide.bmp"), 400, 100, RowOrder::BottomUp);
    WriteHalves(dir.File("bitmap.jpg"), 4, 4, RowOrder::BottomUp);
    test::WriteBytes(dir.File("swapped.bmp"), {'M', 'B', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    test::WriteBytes(dir.File("empty.bmp"), {});
    test::WriteBytes(dir.File("icon.ico"), {0, 0, 1, 0, 0, 0});
    test::WriteBytes(dir.File("bad.ico"), {0, 0, 2, 0, 0, 0});
    test::WriteBytes(dir.File("bad.wmf"), {1, 2, 3});
    std::filesystem::create_directory(dir.Path() / "folder.bmp");

    const PreviewCase cases[] = {
        {"BottomUp", dir.File("small.bmp"), "40 x 20", {40, 20}},
        {"TopDownCapitalExtension", dir.File("topdown.BMP"), "30 x 12", {30, 12}},
        {"ScaledToFit", dir.File("wide.bmp"), "400 x 100", {160, 40}},
        {"UnknownKind", dir.File("bitmap.jpg"), "(なし)", {}},
        {"NotABitmap", dir.File("swapped.bmp"), "(なし)", {}},
        {"ZeroLength", dir.File("empty.bmp"), "(なし)", {}},
        {"Icon", dir.File("icon.ico"), "(なし)", {}},
        {"BadIcon", dir.File("bad.ico"), "(なし)", {}},
        {"BadMetafile", dir.File("bad.wmf"), "(なし)", {}},
        {"Missing", dir.File("missing.bmp"), "(なし)", {}},
        {"Folder", dir.File("folder.bmp"), "(なし)", {}},
    };
    PicturePreview preview;
    for (const PreviewCase& c : cases) {
        // Each case follows a picture, so a stale one would show.
        preview.ShowFile(Q(dir.File("small.bmp")));
        preview.ShowFile(Q(c.File));
        EXPECT_EQ(preview.SizeText().toStdString(), c.Size) << c.Name;
        const QImage shown = preview.Shown().toImage();
        ASSERT_EQ(shown.isNull() ? QSize() : shown.size(), c.Shown) << c.Name;
        if (shown.isNull())
            continue;
        const int x = shown.width() / 2;
        EXPECT_EQ(QColor(shown.pixel(x, 1)), QColor(0, 255, 0)) << c.Name << ": top";
        EXPECT_EQ(QColor(shown.pixel(x, shown.height() - 2)), QColor(255, 0, 0))
            << c.Name << ": bottom";
    }
}

TEST(PicturePreview, FollowsTheDialogsCurrentFile) {
    TempDir dir;
    WriteHalves(dir.File("a.bmp"), 7, 3, RowOrder::BottomUp);
    QtFileDialogs dialogs;
    const auto dialog = dialogs.MakeDialog(DialogKind::OpenPicture);
    const PicturePreview* preview = dialog->findChild<PicturePreview*>();
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->SizeText(), "(なし)");
    emit dialog->currentChanged(Q(dir.File("a.bmp")));
    EXPECT_EQ(preview->SizeText(), "7 x 3");
    emit dialog->currentChanged(Q(dir.Path().string()));
    EXPECT_EQ(preview->SizeText(), "(なし)");
}

} // namespace
} // namespace rindel::ui
