#include "ui/platform/LongWork.h"
#include "core/Error.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace rindel::ui::test {
namespace {

bool WaitCursorShown() {
    const QCursor* cursor = QApplication::overrideCursor();
    return cursor != nullptr && cursor->shape() == Qt::WaitCursor;
}

// The cursor shows once the delay has passed in the event loop, and only then.
TEST(BusyCursorTest, ShowsAfterTheDelayAndIsRestoredAtTheEnd) {
    ASSERT_EQ(QApplication::overrideCursor(), nullptr);
    {
        const BusyCursor cursor(0);
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        EXPECT_TRUE(QTest::qWaitFor(WaitCursorShown));
    }
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST(BusyCursorTest, WorkEndedBeforeTheDelayNeverShowsIt) {
    { const BusyCursor cursor(60 * 1000); }
    QApplication::processEvents();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// The work runs while the event loop goes on: the cursor appears during it, the
// user's clicks are kept out, and the cursor is gone afterwards on every path.
class RunLongTest : public ::testing::Test {
protected:
    RunLongTest() {
        window.resize(100, 100);
        button = new QPushButton(&window);
        QObject::connect(button, &QPushButton::clicked, [this] { ++clicks; });
        window.show();
    }

    // Work that waits, bounded, until the event loop has seen the wait cursor and has
    // tried a click on the button meanwhile.
    std::function<void()> WorkHeldUntilSeen() {
        QTimer::singleShot(0, &window, [this] { Poll(); });
        return [this] {
            seenDuringWork = released.get_future().wait_for(std::chrono::seconds(10)) ==
                             std::future_status::ready;
        };
    }
    void Poll() {
        if (!WaitCursorShown()) {
            QTimer::singleShot(1, &window, [this] { Poll(); });
            return;
        }
        QTest::mouseClick(button, Qt::LeftButton);
        released.set_value();
    }

    QWidget window;
    QPushButton* button = nullptr;
    int clicks = 0;
    std::promise<void> released;
    bool seenDuringWork = false;
};

TEST_F(RunLongTest, TheCursorShowsWhileTheWorkRunsAndInputIsKeptOut) {
    RunLong(window, WorkHeldUntilSeen(), 0);
    EXPECT_TRUE(seenDuringWork);
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
}

TEST_F(RunLongTest, WhatTheWorkRaisesIsRaisedAfterTheCursorIsRestored) {
    const std::function<void()> held = WorkHeldUntilSeen();
    try {
        RunLong(
            window,
            [&] {
                held();
                throw Error("書けません");
            },
            0);
        ADD_FAILURE() << "nothing raised";
    } catch (const Error& error) {
        EXPECT_STREQ(error.what(), "書けません");
    }
    EXPECT_TRUE(seenDuringWork);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(RunLongTest, ShortWorkGivesItsResultWithoutTheCursor) {
    int result = 0;
    RunLong(window, [&] { result = 42; });
    EXPECT_EQ(result, 42);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

const QKeySequence kCloseKey(Qt::CTRL | Qt::Key_Q);

// Work that writes nothing can be left: a close ends the wait at once, and the work
// ends alone later with what it owns, its result dropped on its own thread.
class RunLeavableTest : public RunLongTest {
protected:
    // Work held until released, bounded, that then gives a result whose end is seen.
    std::function<std::shared_ptr<int>()> HeldWork() {
        return [started = started, release = release.get_future().share(), ended = ended] {
            started->set_value();
            release.wait_for(std::chrono::seconds(10));
            return std::shared_ptr<int>(new int(42), [ended](int* value) {
                delete value;
                ended->set_value();
            });
        };
    }
    // Once the work runs, the close as the user gives it.
    void CloseWhenStarted(const std::function<void()>& close) {
        QTimer::singleShot(0, &window, [this, close] { Poll(close); });
    }
    void Poll(const std::function<void()>& close) {
        if (startedSeen.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
            QTimer::singleShot(1, &window, [this, close] { Poll(close); });
            return;
        }
        close();
    }

    std::shared_ptr<std::promise<void>> started = std::make_shared<std::promise<void>>();
    std::future<void> startedSeen = started->get_future();
    std::promise<void> release;
    std::shared_ptr<std::promise<void>> ended = std::make_shared<std::promise<void>>();
    std::future<void> endedSeen = ended->get_future();
};

TEST_F(RunLeavableTest, GivesTheResultOrRaisesWhatTheWorkRaises) {
    EXPECT_EQ(RunLeavable<std::string>(window, kCloseKey, [] { return std::string("read"); }),
              "read");
    EXPECT_THROW(RunLeavable<int>(window, kCloseKey, []() -> int { throw Error("壊れています"); }),
                 Error);
    EXPECT_TRUE(window.isVisible());
}

TEST_F(RunLeavableTest, ACloseLeavesTheWorkRunningAndTheWindowCloses) {
    const struct {
        const char* name;
        std::function<void(QWidget&)> close;
    } closes[] = {
        {"the close box", [](QWidget& w) { w.close(); }},
        {"the close key", [](QWidget& w) { QTest::keyClick(&w, Qt::Key_Q, Qt::ControlModifier); }},
    };
    for (const auto& c : closes) {
        SCOPED_TRACE(c.name);
        started = std::make_shared<std::promise<void>>();
        startedSeen = started->get_future();
        release = {};
        ended = std::make_shared<std::promise<void>>();
        endedSeen = ended->get_future();
        window.show();
        const int before = LeftWorkRunning();
        CloseWhenStarted([&] { c.close(window); });
        EXPECT_THROW(RunLeavable<std::shared_ptr<int>>(window, kCloseKey, HeldWork()), WorkLeft);
        EXPECT_EQ(LeftWorkRunning(), before + 1);
        EXPECT_TRUE(AnyWorkLeft());
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        QApplication::processEvents();
        EXPECT_FALSE(window.isVisible());

        release.set_value();
        EXPECT_EQ(endedSeen.wait_for(std::chrono::seconds(10)), std::future_status::ready)
            << "the result was not let go";
        EXPECT_TRUE(QTest::qWaitFor([&] { return LeftWorkRunning() == before; }));
    }
}

// Also when the work ends as the close is asked for: nothing after it is shown.
TEST_F(RunLeavableTest, WorkEndingAsTheCloseIsAskedForIsLeftToo) {
    QCoreApplication::postEvent(&window, new QCloseEvent);
    EXPECT_THROW(RunLeavable<int>(window, kCloseKey, [] { return 1; }), WorkLeft);
    EXPECT_TRUE(QTest::qWaitFor([] { return LeftWorkRunning() == 0; }));
    QApplication::processEvents();
    EXPECT_FALSE(window.isVisible());
}

} // namespace
} // namespace rindel::ui::test
