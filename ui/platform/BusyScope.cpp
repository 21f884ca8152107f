#include "ui/platform/BusyScope.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QShortcutEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>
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

bool IsClick(QEvent::Type type) {
    return type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease ||
           type == QEvent::MouseButtonDblClick;
}

// A key comes as a shortcut's override, then as a press unless a shortcut took it; a
// shortcut of the window's own (Ctrl+Q is the menu's) comes as the shortcut event.
bool IsKey(const QEvent& event, const QKeySequence& key) {
    if (key.isEmpty())
        return false;
    switch (event.type()) {
    case QEvent::ShortcutOverride:
    case QEvent::KeyPress: {
        const auto& pressed = static_cast<const QKeyEvent&>(event);
        const Qt::KeyboardModifiers modifiers = pressed.modifiers() & ~Qt::KeypadModifier;
        return key == QKeySequence(QKeyCombination(modifiers, Qt::Key(pressed.key())));
    }
    case QEvent::Shortcut:
        return static_cast<const QShortcutEvent&>(event).key() == key;
    default:
        return false;
    }
}

// Whether watched belongs to the modal box shown now.
bool InsideModal(QObject* watched) {
    const QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr)
        return false;
    if (const auto* widget = qobject_cast<const QWidget*>(watched))
        return widget->window() == modal;
    return watched == modal->windowHandle();
}

} // namespace

BusyScope::BusyScope(QWidget& window, std::function<void(bool enabled)> lockControls)
    : m_window(window), m_lockControls(std::move(lockControls)) {
    m_lockControls(false);
    QCoreApplication::instance()->installEventFilter(this);
    ++s_active;
}

BusyScope::~BusyScope() {
    --s_active;
    m_lockControls(true);
    // Later, so that the close runs once the command has returned to the event loop.
    if (m_closeAsked)
        QTimer::singleShot(0, &m_window, &QWidget::close);
    QCoreApplication::instance()->removeEventFilter(this);
}

void BusyScope::OnClose(const CloseKey& closeKey, std::function<void()> asked) {
    m_closeKey = closeKey.Key;
    m_confirmClose = closeKey.Confirm;
    m_onClose = std::move(asked);
}

void BusyScope::OnKey(const QKeySequence& key, std::function<void()> pressed) {
    m_key = key;
    m_keyPressed = std::move(pressed);
}

void BusyScope::LetClicksThrough(const QWidget& control) {
    m_clickable = &control;
}

void BusyScope::AskClose() {
    if (m_closeAsked)
        return;
    m_closeAsked = true;
    if (m_onClose)
        m_onClose();
}

void BusyScope::AskCloseByKey() {
    if (!m_confirmClose) {
        AskClose();
        return;
    }
    // One press comes as several events (an override, a press or a shortcut): the
    // question is asked once for them all, after they are through.
    if (m_closeAsked || m_asking)
        return;
    m_asking = true;
    QTimer::singleShot(0, this, [this] {
        const bool yes = m_confirmClose();
        m_asking = false;
        if (yes)
            AskClose();
    });
}

bool BusyScope::ForTheClickable(QObject* watched, const QEvent& event) const {
    if (m_clickable == nullptr || !m_clickable->isVisible() || !m_clickable->isEnabled())
        return false;
    if (watched == m_clickable)
        return true;
    // A click comes to the platform's window first, which hands it to the widget under it.
    const QWidget* top = m_clickable->window();
    if (watched != top->windowHandle())
        return false;
    const QPoint at = static_cast<const QMouseEvent&>(event).position().toPoint();
    return m_clickable->rect().contains(m_clickable->mapFrom(top, at));
}

bool BusyScope::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Close && watched == &m_window) {
        AskClose();
        event->ignore();
        return true;
    }
    // The question's box is the one thing the user may answer meanwhile.
    if (m_asking && InsideModal(watched))
        return false;
    if (IsKey(*event, m_closeKey))
        AskCloseByKey();
    else if (m_keyPressed && IsKey(*event, m_key))
        m_keyPressed();
    if (IsClick(event->type()) && ForTheClickable(watched, *event))
        return false;
    return IsUserInput(event->type());
}

} // namespace rindel::ui
