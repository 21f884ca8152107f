#include "ScriptedPrompts.h"

#include "ui/platform/QtPrompts.h"
#include "ui/platform/WindowPlace.h"
#include "ui/uMain.h"
#include "ui/uSMain1.h"
#include "ui/uVarsion.h"

#include <QApplication>
#include <QDialog>
#include <QScreen>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace rindel::ui {
namespace {

using test::ScriptedPrompts;

using BoxMaker = std::function<std::unique_ptr<QMessageBox>()>;

const BoxMaker kBoxes[] = {
    [] { return MakeMessageBox("message"); },
    [] { return MakeConfirmBox("question"); },
    [] { return MakeErrorBox("error"); },
};

void Activate(QWidget& window) {
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
}

void ExpectCentredOn(const QWidget& window, const QWidget& parent) {
    const QPoint offset = window.frameGeometry().center() - parent.frameGeometry().center();
    EXPECT_LE(offset.manhattanLength(), 2)
        << window.objectName().toStdString() << " at " << window.x() << "," << window.y();
}

// Every box belongs to the window that asked: a modal dialog over the main window
// before the main window itself, and shows over its middle.
TEST(WindowParents, BoxesBelongToTheWindowThatAsks) {
    QWidget main;
    main.resize(500, 400);
    main.move(20, 30);
    for (const BoxMaker& make : kBoxes) {
        // The box shown before took the activation with it.
        Activate(main);
        const auto box = make();
        EXPECT_EQ(box->parentWidget(), &main);
        box->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(box.get()));
        ExpectCentredOn(*box, main);
    }

    QDialog asking(&main);
    asking.setModal(true);
    asking.resize(200, 150);
    Activate(asking);
    for (const BoxMaker& make : kBoxes)
        EXPECT_EQ(make()->parentWidget(), &asking);
}

TEST(WindowParents, ABoxWithNoWindowAskingHasNoParent) {
    ASSERT_EQ(QApplication::activeWindow(), nullptr);
    for (const BoxMaker& make : kBoxes)
        EXPECT_EQ(make()->parentWidget(), nullptr);
}

// The picking and version windows open over the middle of the main window wherever
// it was moved, and stay on the screen when it is near an edge.
TEST(WindowParents, PickingAndVersionWindowsOpenCentredOnTheMainWindow) {
    ScriptedPrompts prompts;
    TMain1 main(prompts, prompts);
    TSubMain1 picking(prompts, &main);
    TfVarsion version(&main);
    const QRect screen = main.screen()->availableGeometry();
    // Small enough that the picking window centred on it is still inside the screen.
    main.resize(main.minimumSize());
    main.move(screen.topLeft() + QPoint(125, 40));
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    for (QWidget* window : {static_cast<QWidget*>(&version), static_cast<QWidget*>(&picking)}) {
        window->show();
        ExpectCentredOn(*window, main);
        window->hide();
    }

    // Shown again after the main window moved: centred anew.
    main.move(screen.topLeft() + QPoint(90, 40));
    version.show();
    ExpectCentredOn(version, main);
    version.hide();

    main.move(screen.right() - 100, screen.bottom() - 100);
    picking.show();
    EXPECT_TRUE(screen.contains(picking.frameGeometry())) << picking.x() << "," << picking.y();
    picking.hide();
}

} // namespace
} // namespace rindel::ui
