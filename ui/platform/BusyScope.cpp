/*
 * Drops user input across the program by filtering events at the application object, so paints and
 * timers still get through while a command turns the event loop. The constructor locks the
 * controls, then installs the filter. From then on eventFilter swallows input and notes a refused
 * close in m_closeAsked, which the destructor reads to close the window afterwards.
 */
#include "ui/platform/BusyScope.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <utility>

namespace rindel::ui {

namespace {

bool IsUserInput(QEvent::Type type) {
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    // Files dropped meanwhile would be opened under the running command.
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        return true;
    default:
        return false;
    }
}

} // namespace

BusyScope::BusyScope(QWidget& window, std::function<void(bool enabled)> lockControls)
    : m_window(window), m_lockControls(std::move(lockControls)) {
    m_lockControls(false);
    QCoreApplication::instance()->installEventFilter(this);
}

BusyScope::~BusyScope() {
    m_lockControls(true);
    // Later, so that the close runs once the command has returned to the event loop.
    if (m_closeAsked)
        QTimer::singleShot(0, &m_window, &QWidget::close);
    QCoreApplication::instance()->removeEventFilter(this);
}

bool BusyScope::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Close && watched == &m_window) {
        m_closeAsked = true;
        // Returning true only keeps the event from the window; QWidget::close() reads the accepted
        // flag, so without ignore() the window would still close.
        event->ignore();
        return true;
    }
    return IsUserInput(event->type());
}

} // namespace rindel::ui
