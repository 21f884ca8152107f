#pragma once

#include <QObject>
#include <functional>

class QWidget;

namespace rindel::ui {

// A long command that lets the window repaint while it runs. While the scope lives,
// the user's clicks, keys and drops anywhere in the program are dropped, the window's
// controls are locked, and a close asked for meanwhile waits for the scope's end.
// Merely leaving the input queued would replay it once the command ends, so that a
// second click on the batch button would run it again over its own backups.
class BusyScope : public QObject {
public:
    // lockControls(false) now, lockControls(true) at the end, on every path.
    BusyScope(QWidget& window, std::function<void(bool enabled)> lockControls);
    ~BusyScope() override;
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget& m_window;
    std::function<void(bool)> m_lockControls;
    bool m_closeAsked = false;
};

} // namespace rindel::ui
