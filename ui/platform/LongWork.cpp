#include "ui/platform/LongWork.h"

#include <QApplication>
#include <QCursor>
#include <QTimer>
#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace rindel::ui {

namespace {

std::atomic<int> leftRunning{0};
std::atomic<bool> anyLeft{false};

} // namespace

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

int LeftWorkRunning() {
    return leftRunning.load();
}

bool AnyWorkLeft() {
    return anyLeft.load();
}

// A work left behind may be anywhere in a read: in a format library, in the worker pool,
// formatting a message. Running the destructors of those (exit's) under it could crash
// or wait for it; ending without them is sound, since such work writes nothing of the
// user's, the files it has open are only read, and the system frees the rest.
void EndIfWorkLeft(int status) {
    if (!AnyWorkLeft())
        return;
    std::fflush(nullptr);
    std::_Exit(status);
}

namespace detail {

void WorkLeftBehind() {
    anyLeft = true;
    ++leftRunning;
}

void LeftWorkEnded() {
    --leftRunning;
}

} // namespace detail

} // namespace rindel::ui
