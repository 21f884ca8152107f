/*
 * Sets the wait cursor from a one-shot timer, so a scope that ends sooner leaves the cursor alone.
 */
#include "ui/platform/LongWork.h"

#include <QApplication>
#include <QCursor>
#include <QTimer>

namespace rindel::ui {

BusyCursor::BusyCursor(int delayMs) : m_timer(new QTimer) {
    m_timer->setSingleShot(true);
    QObject::connect(m_timer, &QTimer::timeout, m_timer, [this] {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        m_shown = true;
    });
    m_timer->start(delayMs);
}

BusyCursor::~BusyCursor() {
    delete m_timer;
    // Override cursors stack, so a restore without its own set would pop another caller's.
    if (m_shown)
        QApplication::restoreOverrideCursor();
}

} // namespace rindel::ui
