#pragma once

#include "ui/platform/BusyScope.h"

#include <QEventLoop>
#include <QKeySequence>
#include <QMetaObject>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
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
// so that the window repaints and the busy cursor can appear; what the work raises is
// raised here. For a command that keeps the user's input out itself (BusyScope).
template <typename Work> void RunOffThread(Work&& work, int cursorDelayMs = kBusyCursorDelayMs) {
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

// RunOffThread with the user's input kept out meanwhile (BusyScope) and the controls
// left as they are.
template <typename Work>
void RunLong(QWidget& window, Work&& work, int cursorDelayMs = kBusyCursorDelayMs) {
    const BusyScope input(window, [](bool) {});
    RunOffThread(std::forward<Work>(work), cursorDelayMs);
}

// Raised by RunLeavable when the window's close was asked for while the work ran: the
// command ends without a word, and the close follows.
struct WorkLeft {};

// Work left running by a close and not yet ended; and whether any was left in this run.
int LeftWorkRunning();
bool AnyWorkLeft();
// Where the program would end normally: ends it now when work was left, so that no
// destructor of the program's objects runs under a thread that may still use them.
void EndIfWorkLeft(int status);

namespace detail {
void WorkLeftBehind();
void LeftWorkEnded();
} // namespace detail

// As RunLong for work that writes nothing (a read), so that the user need not wait for
// it to leave: a close of the window (its close box or closeKey) ends the wait at once
// with WorkLeft, and the work goes on alone until it ends, its result dropped. The work
// is taken by value and must own all it uses, as it may outlive the command.
template <typename Result, typename Work>
Result RunLeavable(QWidget& window, const CloseKey& closeKey, Work work,
                   int cursorDelayMs = kBusyCursorDelayMs) {
    struct Shared {
        std::mutex Mutex;
        QEventLoop* Loop = nullptr; // null once the command no longer waits
        bool Done = false;
        bool Left = false;
        std::optional<Result> Value;
        std::exception_ptr Raised;
    };
    BusyScope input(window, [](bool) {});
    const BusyCursor cursor(cursorDelayMs);
    QEventLoop loop;
    auto shared = std::make_shared<Shared>();
    shared->Loop = &loop;
    input.OnClose(closeKey, [&loop] { loop.quit(); });
    std::thread worker([shared, work = std::optional<Work>(std::move(work))]() mutable {
        try {
            shared->Value.emplace((*work)());
        } catch (...) {
            shared->Raised = std::current_exception();
        }
        // What the work holds goes before the command can hear that it ended.
        work.reset();
        const std::lock_guard lock(shared->Mutex);
        shared->Done = true;
        if (shared->Left)
            detail::LeftWorkEnded();
        else
            QMetaObject::invokeMethod(shared->Loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    bool done = false;
    {
        const std::lock_guard lock(shared->Mutex);
        shared->Loop = nullptr;
        done = shared->Done;
        if (!done) {
            shared->Left = true;
            detail::WorkLeftBehind();
        }
    }
    if (!done) {
        worker.detach();
        throw WorkLeft{};
    }
    worker.join();
    // Ended as the close was asked for: nothing more is shown either.
    if (input.CloseAsked())
        throw WorkLeft{};
    if (shared->Raised)
        std::rethrow_exception(shared->Raised);
    return std::move(*shared->Value);
}

} // namespace rindel::ui
