#pragma once

#include <QKeySequence>
#include <QObject>
#include <functional>
#include <utility>

class QWidget;

namespace rindel::ui {

// The key that asks for the program's close, and the question it asks first, if any
// (the menu's close asks; the close box never does).
struct CloseKey {
    CloseKey(QKeySequence key, std::function<bool()> confirm = {})
        : Key(std::move(key)), Confirm(std::move(confirm)) {}
    QKeySequence Key;
    std::function<bool()> Confirm;
};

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

    // The close box, or closeKey once its question has Yes, asks for the close; asked is
    // called at the first ask, so that the command can stop or leave its work rather
    // than make the user wait. Only the question's own box takes input while it is shown.
    void OnClose(const CloseKey& closeKey, std::function<void()> asked);
    // key calls pressed, perhaps more than once for one press; other keys stay out.
    void OnKey(const QKeySequence& key, std::function<void()> pressed);
    // Clicks on this control reach it (a stop button); others stay out.
    void LetClicksThrough(const QWidget& control);
    bool CloseAsked() const { return m_closeAsked; }
    // Whether some scope lives now: work that waits for the user's commands waits for it.
    static bool AnyActive() { return s_active > 0; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void AskClose();
    void AskCloseByKey();
    bool ForTheClickable(QObject* watched, const QEvent& event) const;

    QWidget& m_window;
    std::function<void(bool)> m_lockControls;
    bool m_closeAsked = false;
    bool m_asking = false;
    QKeySequence m_closeKey;
    std::function<bool()> m_confirmClose;
    std::function<void()> m_onClose;
    QKeySequence m_key;
    std::function<void()> m_keyPressed;
    const QWidget* m_clickable = nullptr;
    static inline int s_active = 0; // on the event loop's thread only
};

} // namespace rindel::ui
