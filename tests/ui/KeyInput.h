#pragma once

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

namespace rindel::ui::test {

// A key as the platform hands it over: to the control with the focus, else to the
// active window.
inline void SendKey(QWidget& window, QEvent::Type type, Qt::Key key, bool autoRepeat = false) {
    QWidget* target = QApplication::focusWidget();
    if (target == nullptr)
        target = &window;
    QKeyEvent event(type, key, Qt::NoModifier, key == Qt::Key_Space ? QStringLiteral(" ") : "",
                    autoRepeat);
    QApplication::sendEvent(target, &event);
}

// Space pressed, then held for a few repeats as the keyboard gives them, then released.
inline void HoldSpace(QWidget& window, int repeats = 3) {
    SendKey(window, QEvent::KeyPress, Qt::Key_Space);
    for (int i = 0; i < repeats; ++i) {
        SendKey(window, QEvent::KeyRelease, Qt::Key_Space, true);
        SendKey(window, QEvent::KeyPress, Qt::Key_Space, true);
    }
    SendKey(window, QEvent::KeyRelease, Qt::Key_Space);
}

} // namespace rindel::ui::test
