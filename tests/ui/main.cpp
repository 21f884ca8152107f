#include <QApplication>
#include <cstdlib>
#include <gtest/gtest.h>

// The window tests need a QApplication; the offscreen platform keeps them off any
// real desktop, also when the tests are run by hand.
int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
