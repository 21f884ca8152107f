// The windows against the screen they open on. ctest runs these on the offscreen
// platform's own screen and again on a 1024 x 768 screen and a 1920 x 1080 screen at
// 2 x scaling (tests/ui/screens), where the checks below are what matters.
#include "ScriptedPrompts.h"

#include "formats/BmpWriter.h"
#include "support/TempDir.h"
#include "ui/platform/BatchFileList.h"
#include "ui/platform/ImageView.h"
#include "ui/platform/QtFileDialogs.h"
#include "ui/platform/TableGrid.h"
#include "ui/platform/WindowPlace.h"
#include "ui/uMain.h"
#include "ui/uSMain1.h"
#include "ui/uVarsion.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSplitter>
#include <QTreeView>
#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace rindel::ui::test {
namespace {

QRect Available() {
    return QGuiApplication::primaryScreen()->availableGeometry();
}

std::string Describe(const QRect& r) {
    return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) +
           "x" + std::to_string(r.height());
}

// Shown, and not cut by the window or by any widget it sits in.
::testing::AssertionResult WhollyShown(const QWidget* widget) {
    if (widget == nullptr)
        return ::testing::AssertionFailure() << "no such control";
    if (!widget->isVisible())
        return ::testing::AssertionFailure() << widget->objectName().toStdString() << " hidden";
    QRect area = widget->rect();
    for (const QWidget* inner = widget; !inner->isWindow(); inner = inner->parentWidget()) {
        area.translate(inner->pos());
        const QWidget* outer = inner->parentWidget();
        if (!outer->rect().contains(area))
            return ::testing::AssertionFailure()
                   << widget->objectName().toStdString() << " at " << Describe(area)
                   << " is cut by " << outer->objectName().toStdString() << " of "
                   << Describe(outer->rect());
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult OnScreen(const QWidget& window) {
    const QRect frame = window.frameGeometry();
    if (Available().contains(frame))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << window.objectName().toStdString() << " at " << Describe(frame) << " on a screen of "
           << Describe(Available());
}

class ScreenFit : public ::testing::Test {
protected:
    ScreenFit() {
        main.SetWindows(subMain1, fVarsion);
        main.show();
        QApplication::processEvents();
    }
    // The controls a user needs to see whole to work.
    std::vector<const QWidget*> MainControls() const {
        std::vector<const QWidget*> controls{
            main.eRed,     main.eGreen,         main.eBlue,       main.Button3,   main.Btn1,
            main.StrGrid1, main.Button1,        main.Button9,     main.BtnSave,   main.Button2,
            main.Button6,  main.BtnGridSyokika, main.Button5,     main.Button7,   main.ChkBoxBU,
            main.Button4,  main.Button8,        main.BtnZentai,   main.LblZoom,   main.SeTolerance,
            main.CbMetric, main.ChkBoxSnap,     main.ChkBoxEdges, main.ChkBoxLive};
        controls.push_back(main.findChild<QLabel*>("StatusBar1"));
        return controls;
    }

    ScriptedPrompts prompts;
    TMain1 main{prompts, prompts};
    TSubMain1 subMain1{prompts, &main};
    TfVarsion fVarsion{&main};
};

// At the size it opens with and at the smallest it can be made, the main window lies
// on the screen, every control whole, the table with its three columns and six rows,
// and some of both panes.
TEST_F(ScreenFit, TheMainWindowFitsAtItsOpeningAndItsSmallestSize) {
    SCOPED_TRACE("screen " + Describe(Available()));
    const QSize opening = main.size();
    for (const QSize size : {opening, main.minimumSize()}) {
        SCOPED_TRACE("window " + std::to_string(size.width()) + "x" +
                     std::to_string(size.height()));
        main.resize(size);
        QApplication::processEvents();
        EXPECT_TRUE(OnScreen(main));
        for (const QWidget* control : MainControls())
            EXPECT_TRUE(WhollyShown(control));

        const TableGrid& table = *main.StrGrid1;
        EXPECT_LE(table.horizontalHeader()->length(), table.viewport()->width())
            << "all three columns";
        EXPECT_FALSE(table.horizontalScrollBar()->isVisible());
        EXPECT_GE(table.viewport()->height(), 6 * table.verticalHeader()->defaultSectionSize());

        for (const ImageView* pane : {main.Image1, main.Image2}) {
            EXPECT_GE(pane->height(), 48) << pane->objectName().toStdString();
            EXPECT_GE(pane->width(), 48) << pane->objectName().toStdString();
        }
    }
    // Opened centred on the screen, off by what the frame guessed before it was shown
    // differs from the one it got.
    main.resize(opening);
    const QPoint offCentre = main.frameGeometry().center() - Available().center();
    EXPECT_LE(offCentre.manhattanLength(), 32) << offCentre.x() << "," << offCentre.y();
}

// In Batch mode the list of files takes its place under the panes: at the opening and
// the smallest size, it shows at least two of its rows and both panes some picture,
// every control whole.
TEST_F(ScreenFit, TheBatchListFitsBesideThePanes) {
    SCOPED_TRACE("screen " + Describe(Available()));
    rindel::test::TempDir dir;
    std::vector<std::string> files;
    for (int i = 0; i < 30; ++i) {
        files.push_back(dir.File("p" + std::to_string(i) + ".bmp"));
        SaveBmpFile(Bitmap::CreateBlack(4, 4, RowOrder::BottomUp, HeaderForm::Info, BmpSource{}),
                    files.back());
    }
    main.OpenPictureFiles(files);
    const QSize opening = main.size();
    for (const QSize size : {opening, main.minimumSize()}) {
        SCOPED_TRACE("window " + std::to_string(size.width()) + "x" +
                     std::to_string(size.height()));
        main.resize(size);
        QApplication::processEvents();
        EXPECT_TRUE(OnScreen(main));
        // 連続実行 in 実　行's place.
        std::vector<const QWidget*> controls = MainControls();
        std::replace(controls.begin(), controls.end(), static_cast<const QWidget*>(main.Btn1),
                     static_cast<const QWidget*>(main.BtnRenZikkou));
        controls.push_back(main.ListView1);
        for (const QWidget* control : controls)
            EXPECT_TRUE(WhollyShown(control));
        const BatchFileList& list = *main.ListView1;
        EXPECT_GE(list.viewport()->height(),
                  2 * list.visualItemRect(list.topLevelItem(0)).height());
        for (const ImageView* pane : {main.Image1, main.Image2})
            EXPECT_GE(pane->height(), 48) << pane->objectName().toStdString();
    }
}

// The picking window opens over the middle of the main window, whole on the screen,
// every control whole.
TEST_F(ScreenFit, ThePickingWindowOpensCentredOnTheMainWindowAndFits) {
    SCOPED_TRACE("screen " + Describe(Available()));
    subMain1.StartFrom(
        Bitmap::CreateBlack(3000, 2000, RowOrder::TopDown, HeaderForm::Info, BmpSource{}),
        main.Table());
    subMain1.show();
    QApplication::processEvents();
    EXPECT_TRUE(OnScreen(subMain1));
    const QPoint offCentre = subMain1.frameGeometry().center() - main.frameGeometry().center();
    EXPECT_LE(offCentre.manhattanLength(), 2)
        << offCentre.x() << "," << offCentre.y() << " from the main window's centre";
    const QWidget* controls[] = {subMain1.eRed,    subMain1.eGreen,   subMain1.eBlue,
                                 subMain1.Button1, subMain1.Button2,  subMain1.Button3,
                                 subMain1.Button4, subMain1.Button5,  subMain1.BtnZentai,
                                 subMain1.Label1,  subMain1.StrGrid1, subMain1.Image1};
    for (const QWidget* control : controls)
        EXPECT_TRUE(WhollyShown(control));
    EXPECT_GE(subMain1.StrGrid1->viewport()->height(),
              6 * subMain1.StrGrid1->verticalHeader()->defaultSectionSize());
}

// The file dialogs open large enough that the list's columns show whole beside the
// preview and no control is cut, as far as the screen has room.
TEST_F(ScreenFit, TheFileDialogsOpenLargeEnoughForTheirColumns) {
    SCOPED_TRACE("screen " + Describe(Available()));
    rindel::test::TempDir folder;
    const QtFileDialogs dialogs;
    for (const DialogKind kind : {DialogKind::OpenPicture, DialogKind::SavePicture,
                                  DialogKind::OpenColour, DialogKind::SaveColour}) {
        SCOPED_TRACE(static_cast<int>(kind));
        const auto dialog = dialogs.MakeDialog(kind, folder.File("picture.bmp"));
        dialog->setDirectory(QString::fromStdString(folder.Path().string()));
        dialog->setViewMode(QFileDialog::Detail);
        dialog->show();
        QApplication::processEvents();
        EXPECT_TRUE(OnScreen(*dialog));
        const auto* list = dialog->findChild<QTreeView*>("treeView");
        ASSERT_NE(list, nullptr);
        ASSERT_TRUE(list->isVisible());
        EXPECT_LE(list->header()->length(), list->viewport()->width())
            << "columns " << list->header()->length() << " in " << list->viewport()->width();
        for (const char* name : {"fileNameEdit", "fileTypeCombo", "buttonBox"})
            EXPECT_TRUE(WhollyShown(dialog->findChild<QWidget*>(name))) << name;
        dialog->hide();
    }
}

// The version window's four texts show whole in the font the program uses, and the
// window is wide enough for its title beside the title bar's buttons.
TEST_F(ScreenFit, TheVersionWindowCutsNoText) {
    fVarsion.show();
    QApplication::processEvents();
    EXPECT_TRUE(OnScreen(fVarsion));
    for (const QLabel* label :
         {fVarsion.Label1, fVarsion.Label2, fVarsion.Label3, fVarsion.Label4}) {
        EXPECT_TRUE(WhollyShown(label));
        EXPECT_GE(label->width(), label->sizeHint().width()) << label->text().toStdString();
    }
    EXPECT_GE(fVarsion.width(), TitleRoom(fVarsion));
    EXPECT_GT(TitleRoom(fVarsion),
              QFontMetrics(fVarsion.font()).horizontalAdvance(fVarsion.windowTitle()));
}

// A kept place larger than the screen is cut to it with room for the frame, and the
// window moved onto the screen.
TEST_F(ScreenFit, WindowsAreNeverPlacedLargerThanTheScreen) {
    const QRect screen = Available();
    QWidget window;
    window.setMinimumSize(100, 80);
    PlaceOnScreen(window, screen.size() * 2);
    const QRect withFrame(window.pos(), window.size() + FrameAllowance(window));
    EXPECT_TRUE(screen.contains(withFrame)) << Describe(withFrame);
    EXPECT_GE(window.width(), screen.width() - 2 * FrameAllowance(window).width());

    PlaceOnScreen(window, QSize(200, 100));
    EXPECT_EQ(window.size(), QSize(200, 100));
    EXPECT_LE(std::abs(QRect(window.pos(), window.size() + FrameAllowance(window)).center().x() -
                       screen.center().x()),
              1);
}

} // namespace
} // namespace rindel::ui::test
