#include "ui/platform/QtFileDialogs.h"
#include "ui/platform/SettingsPlace.h"
#include "ui/platform/WindowPlace.h"

#include "support/TempDir.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace rindel::ui {
namespace {

using test::TempDir;

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

// Settings in a scratch home of their own, put back to the user's on leaving.
class RememberedPlaces : public ::testing::Test {
protected:
    RememberedPlaces() {
        QProcessEnvironment environment;
        environment.insert("HOME", Q(m_home.File("home")));
        KeepSettingsInUserConfig(environment);
    }
    ~RememberedPlaces() override { KeepSettingsInUserConfig(); }

    // A dialog of one run closed on a file in that folder.
    static void CloseOn(QtFileDialogs& dialogs, DialogKind kind, const std::string& folder) {
        const auto dialog = dialogs.MakeDialog(kind);
        const std::string file = folder + "/chosen.txt";
        test::WriteText(file, "0 0 0\n");
        dialog->setDirectory(Q(folder));
        dialog->selectFile(Q(file));
        ASSERT_FALSE(dialogs.TakeResult(kind, *dialog).empty());
    }
    static QFileInfo StartFolder(const QtFileDialogs& dialogs, DialogKind kind) {
        return QFileInfo(dialogs.MakeDialog(kind)->directory().absolutePath());
    }

    TempDir m_home;
    TempDir m_files;
};

// Each dialog starts in its own last folder in the next run (Qt's own memory is one
// folder for all); a folder removed since starts where a dialog without it would.
TEST_F(RememberedPlaces, EachDialogStartsInItsOwnFolderOfTheLastRun) {
    const DialogKind kinds[] = {DialogKind::OpenPicture, DialogKind::SavePicture,
                                DialogKind::OpenColour, DialogKind::SaveColour};
    {
        QtFileDialogs firstRun(QtFileDialogs::Remember::AcrossRuns);
        for (const DialogKind kind : kinds) {
            const std::string folder = m_files.File(std::to_string(static_cast<int>(kind)));
            std::filesystem::create_directory(folder);
            CloseOn(firstRun, kind, folder);
        }
    }
    const QtFileDialogs secondRun(QtFileDialogs::Remember::AcrossRuns);
    for (const DialogKind kind : kinds) {
        const QFileInfo folder(Q(m_files.File(std::to_string(static_cast<int>(kind)))));
        EXPECT_EQ(StartFolder(secondRun, kind), folder) << static_cast<int>(kind);
    }
    // The colour dialogs keep their preset name in that folder.
    EXPECT_EQ(QFileInfo(secondRun.MakeDialog(DialogKind::SaveColour)->selectedFiles().value(0)),
              QFileInfo(Q(m_files.File("3/Rindel.txt"))));

    std::filesystem::remove_all(m_files.File("0"));
    test::WriteText(m_files.File("0"), "a file now");
    EXPECT_EQ(
        StartFolder(QtFileDialogs(QtFileDialogs::Remember::AcrossRuns), DialogKind::OpenPicture),
        StartFolder(QtFileDialogs(), DialogKind::OpenPicture));
}

// The picture preset of the save dialog wins over the folder of the last run.
TEST_F(RememberedPlaces, ThePicturesOwnPathWinsInTheSaveDialog) {
    std::filesystem::create_directory(m_files.File("last"));
    std::filesystem::create_directory(m_files.File("picture"));
    {
        QtFileDialogs firstRun(QtFileDialogs::Remember::AcrossRuns);
        CloseOn(firstRun, DialogKind::SavePicture, m_files.File("last"));
    }
    const QtFileDialogs secondRun(QtFileDialogs::Remember::AcrossRuns);
    const auto dialog =
        secondRun.MakeDialog(DialogKind::SavePicture, m_files.File("picture/a.bmp"));
    EXPECT_EQ(QFileInfo(dialog->directory().absolutePath()), QFileInfo(Q(m_files.File("picture"))));
}

TEST_F(RememberedPlaces, TheWindowReturnsWhereItWasUnlessNoScreenShowsIt) {
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QPoint centred =
        screen.topLeft() + QPoint((screen.width() - 300) / 2, (screen.height() - 200) / 2);
    const struct {
        QPoint kept;
        QPoint restored;
    } cases[] = {
        {screen.topLeft() + QPoint(40, 30), screen.topLeft() + QPoint(40, 30)},
        // Partly beyond the right edge, its title bar still grabbable: moved wholly onto
        // the screen, its frame too.
        {screen.topRight() - QPoint(100, -10),
         QPoint(screen.right() + 1 - 300 - FrameAllowance(QWidget()).width(), screen.top() + 10)},
        {QPoint(screen.right() + 5000, screen.top() + 10), centred},
        {QPoint(screen.left() + 10, screen.bottom() + 5000), centred},
        {QPoint(screen.left() + 10, screen.top() - 5000), centred},
        {QPoint(screen.left() - 295, screen.top() + 10), centred},
    };
    for (const auto& c : cases) {
        QWidget kept;
        kept.resize(300, 200);
        kept.move(c.kept);
        KeepWindowPlace(kept);
        QWidget next;
        RestoreWindowPlace(next);
        EXPECT_EQ(next.size(), QSize(300, 200)) << c.kept.x() << "," << c.kept.y();
        EXPECT_EQ(next.pos(), c.restored) << c.kept.x() << "," << c.kept.y();
    }
}

// A place kept from a larger screen (256, 190, 760 x 600 of a 1920 x 1080 one) on a
// smaller one: the window keeps its size and comes wholly onto the screen, its bottom
// (the status bar) above the screen's edge.
TEST_F(RememberedPlaces, APlacePartlyOffTheScreenIsMovedWhollyOntoIt) {
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget kept;
    kept.resize(760, 600);
    kept.move(screen.topLeft() + QPoint(256, 190));
    ASSERT_FALSE(screen.contains(QRect(kept.pos(), kept.size() + FrameAllowance(kept))));
    KeepWindowPlace(kept);
    QWidget next;
    RestoreWindowPlace(next);
    EXPECT_EQ(next.size(), QSize(760, 600));
    EXPECT_TRUE(screen.contains(QRect(next.pos(), next.size() + FrameAllowance(next))))
        << next.x() << "," << next.y();
    // Moved no further than it must.
    EXPECT_EQ(next.x() + 760 + FrameAllowance(next).width(), screen.right() + 1);
    EXPECT_EQ(next.y() + 600 + FrameAllowance(next).height(), screen.bottom() + 1);
}

// Nothing kept leaves the window as made; a size larger than the screen is cut to it.
TEST_F(RememberedPlaces, TheWindowsSizeIsBoundedByTheScreen) {
    QWidget untouched;
    untouched.resize(123, 45);
    untouched.move(7, 8);
    RestoreWindowPlace(untouched);
    EXPECT_EQ(untouched.size(), QSize(123, 45));
    EXPECT_EQ(untouched.pos(), QPoint(7, 8));

    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // At the screen's corner and well inside it: either way the window and the frame a
    // desktop gives it end up on the screen, as large as it allows.
    for (const QPoint at : {screen.topLeft(), screen.topLeft() + QPoint(200, 150)}) {
        QWidget huge;
        huge.resize(screen.width() * 3, screen.height() * 3);
        huge.move(at);
        KeepWindowPlace(huge);
        QWidget next;
        RestoreWindowPlace(next);
        EXPECT_EQ(next.size(), RoomOn(screen, next)) << at.x() << "," << at.y();
        EXPECT_TRUE(screen.contains(QRect(next.pos(), next.size() + FrameAllowance(next))))
            << at.x() << "," << at.y();
        EXPECT_GT(next.height(), screen.height() - 100);
    }
}

// Hand-edited or damaged values: unusable ones leave the window as made, a large size
// is cut to the screen, a far position opens centred.
TEST_F(RememberedPlaces, ADamagedKeptPlaceIsNotUsed) {
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect made(7, 8, 123, 45);
    const struct {
        const char* value;
        QRect restored;
    } cases[] = {
        {"nonsense", made},
        {"@Rect(10 10 -300 200)", made},
        {"@Rect(10 10 0 0)", made},
        {"@Rect(2147483000 2147483000 300 200)", made},
        {"@Rect(a b c d)", made},
        {"@Rect(0 0 99999999 99999999)", made},
        {"@Rect(0 0 20000 20000)", QRect(screen.topLeft(), screen.size() - QSize(8, 44))},
        {"@Rect(-50000 50000 300 200)",
         QRect(screen.topLeft() + QPoint((screen.width() - 300) / 2, (screen.height() - 200) / 2),
               QSize(300, 200))},
    };
    ASSERT_EQ(FrameAllowance(QWidget()), QSize(8, 44)) << "the frame a window not shown is given";
    const std::string file = m_home.File("home/.config/Rindel/Rindel.conf");
    std::filesystem::create_directories(m_home.File("home/.config/Rindel"));
    for (const auto& c : cases) {
        test::WriteText(file, std::string("[Window]\nGeometry=") + c.value + "\n");
        QWidget next;
        next.setGeometry(made);
        RestoreWindowPlace(next);
        EXPECT_EQ(QRect(next.pos(), next.size()), c.restored) << c.value;
    }
}

} // namespace
} // namespace rindel::ui
