#include "ui/platform/LongWork.h"
#include "core/Error.h"

#include <QApplication>
#include <QCursor>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <future>
#include <gtest/gtest.h>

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

} // namespace
} // namespace rindel::ui::test
