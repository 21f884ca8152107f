// Buttons take the focus by Tab only and a pane by a click, so that Space held to pan
// the picture presses no button last clicked; Space over a pane reaches no control,
// and Enter still runs the default button wherever the focus is.
#include "KeyInput.h"
#include "MainWindowFixture.h"

#include "formats/FileNames.h"
#include "formats/PictureFile.h"
#include "support/Fixtures.h"
#include "support/TempDir.h"
#include "ui/platform/ImageView.h"

#include <QApplication>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace rindel::ui::test {
namespace {

using rindel::test::MakePicture;
using rindel::test::ReadBytes;
using rindel::test::TempDir;

// Counts the Space presses that reach a control.
class SpaceCounter : public QObject {
public:
    explicit SpaceCounter(QWidget* control) { control->installEventFilter(this); }
    int Count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space)
            ++Count;
        return false;
    }
};

// A file as written: its bytes, and which write made it.
struct Written {
    std::vector<std::uint8_t> Bytes;
    ino_t Inode = 0;
    std::int64_t ModifiedNs = 0;
    friend bool operator==(const Written&, const Written&) = default;
};

Written WrittenAs(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return {ReadBytes(path), info.st_ino,
            std::int64_t{info.st_mtim.tv_sec} * 1'000'000'000 + info.st_mtim.tv_nsec};
}

class FocusAndSpaceTest : public MainWindowFixture<> {
protected:
    FocusAndSpaceTest() {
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
    // A result to write: red kept, the rest black.
    void ExecuteOnce() {
        SetFill("0", "0", "0");
        SetTable({{"255", "0", "0"}});
        Execute();
    }
    static QWidget* Focused() { return QApplication::focusWidget(); }
    // Tab, as the user presses it, until the control has the focus; false if it never does.
    bool TabTo(QWidget* control) {
        for (int i = 0; i < 60 && Focused() != control; ++i)
            SendKey(main, QEvent::KeyPress, Qt::Key_Tab);
        return Focused() == control;
    }
    // The mouse comes over the pane, or leaves it.
    static void PointerOver(ImageView* pane) {
        const QPointF at(5, 5);
        QMouseEvent move(QEvent::MouseMove, at, pane->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(pane, &move);
    }
    static void PointerLeaves(ImageView* pane) {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(pane, &leave);
    }

    TempDir dir;
};

TEST_F(FocusAndSpaceTest, AClickGivesAPaneTheFocusAndNoButtonOrBox) {
    QTest::mouseClick(main.Image2, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(Focused(), main.Image2);
    const std::pair<QAbstractButton*, const char*> controls[] = {
        {main.Button2, "行追加"},
        {main.BtnGridSyokika, "行列初期化"},
        {main.ChkBoxBU, "バックアップ有"},
        {main.ChkBoxSnap, "近い色に揃える"}};
    for (const auto& [control, name] : controls) {
        QSignalSpy clicked(control, &QAbstractButton::clicked);
        QTest::mouseClick(control, Qt::LeftButton);
        EXPECT_EQ(clicked.count(), 1) << name;
        EXPECT_EQ(Focused(), main.Image2) << name;
    }
    QTest::mouseClick(main.Image1, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(Focused(), main.Image1);
    // Tab passes the panes by and reaches the buttons and the boxes.
    EXPECT_TRUE(TabTo(main.BtnSave));
    EXPECT_TRUE(TabTo(main.ChkBoxBU));
    EXPECT_TRUE(prompts.Take().empty());
}

// Clicked, then Space held as to pan, over the picture and elsewhere: neither the
// file nor its backup is written again.
TEST_F(FocusAndSpaceTest, SpaceAfterAClickOnOverwriteWritesNothing) {
    const std::string path = LoadPicture();
    ExecuteOnce();
    main.ChkBoxBU->setChecked(true);
    QSignalSpy pressed(main.BtnSave, &QPushButton::clicked);
    QTest::mouseClick(main.BtnSave, Qt::LeftButton);
    ASSERT_EQ(pressed.count(), 1);
    ASSERT_TRUE(prompts.Take().empty());
    const Written file = WrittenAs(path);
    const Written backup = WrittenAs(BackupName(path));
    EXPECT_NE(Focused(), main.BtnSave);

    PointerOver(main.Image2);
    HoldSpace(main);
    PointerLeaves(main.Image2);
    HoldSpace(main);
    EXPECT_EQ(pressed.count(), 1);
    EXPECT_EQ(WrittenAs(path), file);
    EXPECT_EQ(WrittenAs(BackupName(path)), backup);
    EXPECT_TRUE(prompts.Take().empty());
}

struct PressCase {
    const char* Name;
    QPushButton* TMain1::*Button;
    bool Batch; // shown in batch mode only
};

const PressCase kPressCases[] = {
    {"上書き保存", &TMain1::BtnSave, false},
    {"行列初期化", &TMain1::BtnGridSyokika, false},
    {"連続実行", &TMain1::BtnRenZikkou, true},
};

TEST_F(FocusAndSpaceTest, SpacePressesAButtonReachedByTabAndNoneClicked) {
    for (const PressCase& c : kPressCases) {
        SCOPED_TRACE(c.Name);
        if (c.Batch) {
            const std::string first = LoadPicture("a.png");
            const std::string second = LoadPicture("b.png");
            main.OpenPictureFiles({first, second});
        } else {
            LoadPicture();
        }
        ExecuteOnce();
        QPushButton* button = main.*c.Button;
        QSignalSpy pressed(button, &QPushButton::clicked);
        QTest::mouseClick(button, Qt::LeftButton);
        HoldSpace(main);
        EXPECT_EQ(pressed.count(), 1);

        ASSERT_TRUE(TabTo(button));
        HoldSpace(main);
        EXPECT_EQ(pressed.count(), 2);
        prompts.Take();
    }
}

struct ReachCase {
    const char* Name;
    std::function<QWidget*(TMain1&)> Control;
    std::function<void(TMain1&)> Focus;
};

// Held over a pane, Space goes to no control, whichever has the focus; elsewhere it
// reaches that control as ever.
TEST_F(FocusAndSpaceTest, SpaceOverAPaneReachesNoControl) {
    LoadPicture();
    const ReachCase cases[] = {
        {"a button reached by Tab", [](TMain1& m) { return m.BtnSave; },
         [this](TMain1& m) { ASSERT_TRUE(TabTo(m.BtnSave)); }},
        {"the grid", [](TMain1& m) { return m.StrGrid1; },
         [](TMain1& m) {
             QTest::mouseClick(m.StrGrid1->viewport(), Qt::LeftButton, {},
                               m.StrGrid1->visualRect(m.StrGrid1->model()->index(0, 0)).center());
         }},
        {"an edit", [](TMain1& m) { return m.eRed; },
         [](TMain1& m) { QTest::mouseClick(m.eRed, Qt::LeftButton); }},
    };
    for (const ReachCase& c : cases) {
        SCOPED_TRACE(c.Name);
        c.Focus(main);
        QWidget* control = c.Control(main);
        ASSERT_EQ(Focused(), control);
        const SpaceCounter reached(control);
        for (ImageView* pane : {main.Image1, main.Image2}) {
            PointerOver(pane);
            HoldSpace(main);
            PointerLeaves(pane);
        }
        EXPECT_EQ(reached.Count, 0);
        EXPECT_EQ(Focused(), control);
        SendKey(main, QEvent::KeyPress, Qt::Key_Space);
        EXPECT_EQ(reached.Count, 1);
        SendKey(main, QEvent::KeyRelease, Qt::Key_Space);
    }
    // The edit took the one Space that was its own.
    EXPECT_EQ(main.eRed->text().count(' '), 1);
    EXPECT_TRUE(prompts.Take().empty());
}

TEST_F(FocusAndSpaceTest, EnterRunsTheDefaultButtonWhereverTheFocusIs) {
    LoadPicture();
    SetFill("0", "0", "0");
    SetTable({{"255", "0", "0"}});
    QSignalSpy executed(main.Btn1, &QPushButton::clicked);
    const std::pair<const char*, std::function<void()>> places[] = {
        {"a pane", [&] { QTest::mouseClick(main.Image2, Qt::LeftButton, {}, QPoint(5, 5)); }},
        {"the grid",
         [&] {
             QTest::mouseClick(
                 main.StrGrid1->viewport(), Qt::LeftButton, {},
                 main.StrGrid1->visualRect(main.StrGrid1->model()->index(0, 1)).center());
         }},
        {"an edit", [&] { QTest::mouseClick(main.eGreen, Qt::LeftButton); }},
    };
    int runs = 0;
    for (const auto& [name, focus] : places) {
        SCOPED_TRACE(name);
        focus();
        SendKey(main, QEvent::KeyPress, Qt::Key_Return);
        SendKey(main, QEvent::KeyRelease, Qt::Key_Return);
        EXPECT_EQ(executed.count(), ++runs);
        EXPECT_EQ(rindel::test::PixelsOf(main.WorkBmp())[1], kBlack);
    }
    // A button reached by Tab takes Enter for itself.
    QSignalSpy overwritten(main.BtnSave, &QPushButton::clicked);
    ASSERT_TRUE(TabTo(main.BtnSave));
    SendKey(main, QEvent::KeyPress, Qt::Key_Return);
    EXPECT_EQ(overwritten.count(), 1);
    EXPECT_EQ(executed.count(), runs);
    EXPECT_TRUE(prompts.Take().empty());
}

} // namespace
} // namespace rindel::ui::test
