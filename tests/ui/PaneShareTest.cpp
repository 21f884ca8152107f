#include "MainWindowFixture.h"

#include "support/TempDir.h"
#include "ui/platform/SettingsPlace.h"
#include "ui/platform/WindowPlace.h"

#include <QApplication>
#include <QProcessEnvironment>
#include <QSplitter>
#include <QSplitterHandle>
#include <QTest>
#include <cmath>
#include <gtest/gtest.h>

namespace rindel::ui::test {
namespace {

// The two panes' widths, before then after.
std::pair<int, int> PaneWidths(const TMain1& main) {
    const QList<int> sizes = main.Splitter1->sizes();
    return {sizes.value(0), sizes.value(1)};
}

// Maximised, the before and after panes share the width evenly; a divider the user
// moved keeps its share as the window changes size, and in the next run.
class PaneShareTest : public MainWindowFixture<> {
protected:
    PaneShareTest() {
        QProcessEnvironment environment;
        environment.insert("HOME", QString::fromStdString(home.Path().string()));
        environment.insert("XDG_CONFIG_HOME", QString::fromStdString(home.File("config")));
        KeepSettingsInUserConfig(environment);
    }
    ~PaneShareTest() override { KeepSettingsInUserConfig(); }

    void Settle() {
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
    }
    // The divider dragged by the mouse, as the user moves it.
    void DragDivider(TMain1& window, int by) {
        QSplitterHandle* handle = window.Splitter1->handle(1);
        const QPoint middle = handle->rect().center();
        QTest::mousePress(handle, Qt::LeftButton, {}, middle);
        QTest::mouseMove(handle, middle + QPoint(by, 0));
        QTest::mouseRelease(handle, Qt::LeftButton, {}, middle + QPoint(by, 0));
        Settle();
    }

    rindel::test::TempDir home;
};

TEST_F(PaneShareTest, MaximisedThePanesShareTheWidthEvenly) {
    main.show();
    Settle();
    const auto [narrow, wide] = PaneWidths(main);
    ASSERT_LT(narrow + 100, wide) << "as designed, before is the narrow one";
    main.showMaximized();
    Settle();
    ASSERT_TRUE(main.isMaximized());
    const auto [before, after] = PaneWidths(main);
    EXPECT_LE(std::abs(before - after), 1) << before << " and " << after;
    EXPECT_GT(before, narrow);
}

TEST_F(PaneShareTest, AMovedDividerKeepsItsShareAndIsRemembered) {
    main.resize(900, 600);
    main.show();
    Settle();
    DragDivider(main, 150);
    ASSERT_TRUE(main.PaneShare());
    const double share = *main.PaneShare();
    const auto [before, after] = PaneWidths(main);
    EXPECT_NEAR(share, static_cast<double>(before) / (before + after), 0.01);
    main.showMaximized();
    Settle();
    const auto [wideBefore, wideAfter] = PaneWidths(main);
    EXPECT_NEAR(static_cast<double>(wideBefore) / (wideBefore + wideAfter), share, 0.01);

    // The next run, kept as the program keeps it.
    KeepPaneShare(main.PaneShare());
    TMain1 next(prompts, prompts);
    next.SetPaneShare(KeptPaneShare());
    next.showMaximized();
    Settle();
    const auto [nextBefore, nextAfter] = PaneWidths(next);
    EXPECT_NEAR(static_cast<double>(nextBefore) / (nextBefore + nextAfter), share, 0.01);
}

} // namespace
} // namespace rindel::ui::test
