/*
 * Checks what becomes of user input while a BusyScope lives and once it has ended. The fixture
 * shows two windows and a test opens a scope on one of them; input is posted or simulated, and
 * processEvents delivers it inside the scope's block or after it. Input delivered inside is
 * dropped and a close of the busy window is put off until after the block, but what a test lets
 * through with OnClose, OnKey or LetClicksThrough arrives at once. Counters and signal spies tell
 * which of these came about.
 */
#include "ui/platform/BusyScope.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidget>
#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>
#include <vector>

namespace rindel::ui {
namespace {

// Two windows, the busy one with a button and an edit to click and type into.
class BusyScopeTest : public ::testing::Test {
protected:
    // The button and the edit belong to window, which deletes them. The events of the first
    // showing are handled here, so a test starts with both windows shown.
    BusyScopeTest() {
        auto* layout = new QVBoxLayout(&window);
        button = new QPushButton("OK", &window);
        edit = new QLineEdit(&window);
        layout->addWidget(button);
        layout->addWidget(edit);
        window.show();
        other.show();
        QApplication::processEvents();
    }

    // Only queues the click: it is delivered at the next processEvents, so the caller decides
    // whether the scope is still alive by then. The event queue owns what is posted to it, hence
    // the plain new.
    void PostClick(QWidget* widget) {
        const QPointF at(5, 5);
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QCoreApplication::postEvent(widget, new QMouseEvent(type, at, widget->mapToGlobal(at),
                                                                Qt::LeftButton, Qt::LeftButton,
                                                                Qt::NoModifier));
        }
    }
    void PostKey(QWidget* widget, Qt::Key key, const QString& text) {
        QCoreApplication::postEvent(widget,
                                    new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier, text));
        QCoreApplication::postEvent(widget,
                                    new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier, text));
    }
    // Gives the scope's lock callback. It notes each call in locks, false at the start and true at
    // the end, so that order and number can both be compared.
    std::function<void(bool)> Recorder() {
        return [this](bool enabled) { locks.push_back(enabled); };
    }

    QWidget window;
    QWidget other;
    QPushButton* button = nullptr;
    QLineEdit* edit = nullptr;
    std::vector<bool> locks;
};

TEST_F(BusyScopeTest, LocksAtTheStartAndUnlocksAtTheEndAlsoWhenTheCommandFails) {
    {
        const BusyScope busy(window, Recorder());
        EXPECT_EQ(locks, std::vector<bool>{false});
    }
    EXPECT_EQ(locks, (std::vector<bool>{false, true}));

    locks.clear();
    try {
        const BusyScope busy(window, Recorder());
        throw std::runtime_error("failed");
    } catch (const std::runtime_error&) {
        // The stack is unwound before the handler runs, so the scope has already ended here and
        // both calls are on record.
        EXPECT_EQ(locks, (std::vector<bool>{false, true}));
    }
}

TEST_F(BusyScopeTest, InputMeanwhileIsDroppedNotReplayed) {
    QSignalSpy clicked(button, &QPushButton::clicked);
    edit->setFocus();
    {
        const BusyScope busy(window, Recorder());
        PostClick(button);
        PostKey(edit, Qt::Key_A, "a");
        // Delivered while the scope is alive: this is where the click and the key are lost.
        QApplication::processEvents();
    }
    // A second round, which would bring out input that had been held back and replayed at the end.
    QApplication::processEvents();
    EXPECT_EQ(clicked.count(), 0);
    EXPECT_EQ(edit->text().toStdString(), "");

    // Once the scope is gone, the same input arrives.
    PostClick(button);
    PostKey(edit, Qt::Key_A, "a");
    QApplication::processEvents();
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_EQ(edit->text().toStdString(), "a");
}

// Records the files dropped on it.
class DropTarget : public QWidget {
public:
    DropTarget() { setAcceptDrops(true); }
    int Drops = 0;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override { event->acceptProposedAction(); }
    void dropEvent(QDropEvent* event) override {
        ++Drops;
        event->acceptProposedAction();
    }
};

TEST_F(BusyScopeTest, FilesDroppedMeanwhileAreRefused) {
    // A top-level widget of its own, not a child of the busy window: the refusal reaches other
    // windows too.
    DropTarget target;
    target.show();
    // The events only point to this data, so it has to outlive the rounds of processEvents that
    // deliver them.
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile("/tmp/cat.png")});
    auto postDrop = [&] {
        const QPointF at(5, 5);
        QCoreApplication::postEvent(&target,
                                    new QDragEnterEvent(at.toPoint(), Qt::CopyAction, &data,
                                                        Qt::LeftButton, Qt::NoModifier));
        QCoreApplication::postEvent(
            &target, new QDropEvent(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier));
    };
    // One drop without a scope first, to show that the posted pair of events does arrive; the
    // count of 1 must then stay as it is.
    postDrop();
    QApplication::processEvents();
    EXPECT_EQ(target.Drops, 1);
    {
        const BusyScope busy(window, Recorder());
        postDrop();
        QApplication::processEvents();
    }
    QApplication::processEvents();
    EXPECT_EQ(target.Drops, 1);
}

// The first two flags say what is done during the scope, the last what is expected of the other
// window before the scope ends.
struct CloseCase {
    const char* Name;
    bool CloseWindow; // a close of the busy window is asked for meanwhile
    bool CloseOther;  // and of another window
    bool OtherClosedAtOnce;
};

const CloseCase kCloses[] = {
    {"none asked", false, false, false},
    {"the window's own", true, false, false},
    {"another window's is not deferred", false, true, true},
};

TEST_F(BusyScopeTest, ACloseOfTheWindowWaitsUntilTheScopeHasEnded) {
    for (const CloseCase& c : kCloses) {
        SCOPED_TRACE(c.Name);
        // The case before may have left a window closed, so both are shown anew.
        window.show();
        other.show();
        {
            const BusyScope busy(window, Recorder());
            if (c.CloseWindow) {
                // close() returns false because the close event was not accepted. The posted event
                // asks a second time, through the queue.
                EXPECT_FALSE(window.close());
                QCoreApplication::postEvent(&window, new QCloseEvent);
            }
            if (c.CloseOther)
                other.close();
            QApplication::processEvents();
            EXPECT_TRUE(window.isVisible());
            EXPECT_EQ(other.isVisible(), !c.OtherClosedAtOnce);
        }
        // Not within the scope's end: the command that made it returns first.
        EXPECT_TRUE(window.isVisible());
        // The put-off close arrives in this round: in "the window's own" the window is visible up
        // to here and hidden afterwards, in the other two cases it stays.
        QApplication::processEvents();
        EXPECT_EQ(window.isVisible(), !c.CloseWindow);
    }
}

// What a command lets through: the close box and the close key ask for the close at once
// (the window's own Ctrl+Q action is not run), its key reaches it, and so do clicks on
// the control let through, however they come; everything else stays out.
TEST_F(BusyScopeTest, TheCloseItsKeyAndItsControlReachTheCommandAtOnce) {
    auto* stop = new QPushButton("中止", &window);
    window.layout()->addWidget(stop);
    auto* quit = new QAction(&window);
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    window.addAction(quit);
    QApplication::processEvents();
    // Goes in through the platform's window, so Qt has to find the control under the point itself;
    // a click given to a widget names its receiver directly.
    const auto clickThroughTheWindow = [&](QWidget* control) {
        QTest::mouseClick(window.windowHandle(), Qt::LeftButton, Qt::NoModifier,
                          control->mapTo(&window, control->rect().center()));
    };
    // act runs inside the scope. The other fields are what must have come of it there: whether the
    // close and the key handlers were called, and how many clicks the stop button took.
    const struct {
        const char* name;
        std::function<void()> act;
        bool closeAsked;
        bool keyPressed;
        int stops;
    } cases[] = {
        {"the close box", [&] { window.close(); }, true, false, 0},
        {"the close key", [&] { QTest::keyClick(&window, Qt::Key_Q, Qt::ControlModifier); }, true,
         false, 0},
        {"the command's key", [&] { QTest::keyClick(edit, Qt::Key_Escape); }, false, true, 0},
        {"another key", [&] { QTest::keyClick(edit, Qt::Key_A); }, false, false, 0},
        {"a click on the control", [&] { clickThroughTheWindow(stop); }, false, false, 1},
        {"the control clicked itself", [&] { QTest::mouseClick(stop, Qt::LeftButton); }, false,
         false, 1},
        {"a click beside it", [&] { clickThroughTheWindow(button); }, false, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        window.show();
        QApplication::processEvents();
        QSignalSpy stopped(stop, &QPushButton::clicked);
        QSignalSpy clicked(button, &QPushButton::clicked);
        QSignalSpy quitted(quit, &QAction::triggered);
        int closes = 0;
        int keys = 0;
        {
            BusyScope busy(window, Recorder());
            // What is let through has to be set before act, which may deliver its input at once.
            busy.OnClose(quit->shortcut(), [&] { ++closes; });
            busy.OnKey(QKeySequence(Qt::Key_Escape), [&] { ++keys; });
            busy.LetClicksThrough(*stop);
            c.act();
            QApplication::processEvents();
            EXPECT_EQ(closes, c.closeAsked ? 1 : 0);
            EXPECT_EQ(busy.CloseAsked(), c.closeAsked);
            // Asks only whether the key came, not how often.
            EXPECT_EQ(keys > 0, c.keyPressed);
            EXPECT_EQ(stopped.count(), c.stops);
            EXPECT_TRUE(window.isVisible());
        }
        QApplication::processEvents();
        // Checked after the scope's end, so input that was merely delayed would be counted as
        // well.
        EXPECT_EQ(clicked.count(), 0);
        EXPECT_EQ(quitted.count(), 0);
        EXPECT_EQ(edit->text().toStdString(), "");
        EXPECT_EQ(window.isVisible(), !c.closeAsked);
    }
}

// The close key's question is a real modal box that the user answers by a click, while
// every other input stays out; its Yes asks for the close, its No leaves all as it was.
TEST_F(BusyScopeTest, TheCloseKeyAsksFirstAndOnlyTheQuestionTakesInput) {
    auto* quit = new QAction(&window);
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    window.addAction(quit);
    for (const bool yes : {true, false}) {
        SCOPED_TRACE(yes ? "Yes" : "No");
        window.show();
        QApplication::processEvents();
        int questions = 0;
        int closes = 0;
        // Runs a modal box in an event loop of its own while the scope is alive, and gives true
        // only when the box was accepted.
        const auto ask = [&] {
            ++questions;
            QDialog box(&window);
            auto* answer = new QPushButton(yes ? "はい" : "いいえ", &box);
            QObject::connect(answer, &QPushButton::clicked, &box,
                             yes ? &QDialog::accept : &QDialog::reject);
            box.resize(120, 60);
            // Clicked as the user would, through the platform's window; a click kept out
            // leaves the box open until the bound rejects it.
            QTimer::singleShot(50, &box, [&] {
                QTest::mouseClick(box.windowHandle(), Qt::LeftButton, Qt::NoModifier,
                                  answer->mapTo(&box, answer->rect().center()));
                // Sent while the scope is still alive; the empty text checked at the end shows
                // that it was kept out.
                QTest::keyClick(edit, Qt::Key_A);
            });
            QTimer::singleShot(5000, &box, &QDialog::reject);
            return box.exec() == QDialog::Accepted;
        };
        {
            BusyScope busy(window, Recorder());
            // CloseKey joins the shortcut with the question, so the close handler is called only
            // after a Yes.
            busy.OnClose(CloseKey(quit->shortcut(), ask), [&] { ++closes; });
            QTest::keyClick(&window, Qt::Key_Q, Qt::ControlModifier);
            // The question need not have opened when keyClick returns. As ask blocks until its box
            // is closed, the box has been answered once this wait succeeds.
            EXPECT_TRUE(QTest::qWaitFor([&] { return questions > 0; }));
            QApplication::processEvents();
            EXPECT_EQ(questions, 1);
            // A Yes gives one close and CloseAsked true, and the window is hidden after the scope;
            // a No gives none and false, and the window stays.
            EXPECT_EQ(closes, yes ? 1 : 0);
            EXPECT_EQ(busy.CloseAsked(), yes);
        }
        QApplication::processEvents();
        EXPECT_EQ(edit->text().toStdString(), "");
        EXPECT_EQ(window.isVisible(), !yes);
    }
}

} // namespace
} // namespace rindel::ui
