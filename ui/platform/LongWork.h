#pragma once

#include "ui/platform/BusyScope.h"

#include <QEventLoop>
#include <QMetaObject>
#include <exception>
#include <thread>
#include <utility>

class QTimer;
class QWidget;

namespace rindel::ui {

// How long work runs before the cursor says so: shorter work would only flicker it.
inline constexpr int kBusyCursorDelayMs = 500;

// While it lives, and once the delay has passed in the event loop, the wait cursor
// is shown over the whole program; it is restored when the scope ends.
class BusyCursor {
public:
    explicit BusyCursor(int delayMs = kBusyCursorDelayMs);
    ~BusyCursor();
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;

private:
    QTimer* m_timer;
    bool m_shown = false;
};

// Runs work that needs no widget on a thread of its own while the event loop goes on,
// so that the window repaints and the busy cursor can appear; the user's input is kept
// out meanwhile (BusyScope), the controls are left as they are, and what the work
// raises is raised here.
template <typename Work>
void RunLong(QWidget& window, Work&& work, int cursorDelayMs = kBusyCursorDelayMs) {
    const BusyScope input(window, [](bool) {});
    const BusyCursor cursor(cursorDelayMs);
    QEventLoop loop;
    std::exception_ptr raised;
    std::thread worker([&] {
        try {
            std::forward<Work>(work)();
        } catch (...) {
            raised = std::current_exception();
        }
        // Queued: taken by the loop even if it has not started yet.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    worker.join();
    if (raised)
        std::rethrow_exception(raised);
}

} // namespace rindel::ui
