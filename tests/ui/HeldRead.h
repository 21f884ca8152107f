#pragma once

#include "formats/PictureFile.h"
#include "runners/BatchFill.h"

#include <QObject>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace rindel::ui::test {

// A picture reader that holds the read of one file, as a slow disk or a hostile file
// would, until released (at the latest when this goes, or after a bound); the read then
// gives what `then` gives. Other files are read as ever.
class HeldRead {
public:
    explicit HeldRead(std::string path, PictureReader then = &ReadPicture)
        : m_state(std::make_shared<State>()) {
        m_state->Path = std::move(path);
        m_state->Then = std::move(then);
        m_state->Released = m_state->Release.get_future().share();
    }
    ~HeldRead() { Release(); }
    HeldRead(const HeldRead&) = delete;
    HeldRead& operator=(const HeldRead&) = delete;

    // Owns what it uses, as a read that a close leaves must.
    PictureReader Reader() const {
        return [state = m_state](const std::string& path) {
            if (path == state->Path) {
                state->Started = true;
                state->Released.wait_for(std::chrono::seconds(20));
            }
            return state->Then(path);
        };
    }
    bool Started() const { return m_state->Started; }
    void Release() {
        std::call_once(m_state->Once, [&] { m_state->Release.set_value(); });
    }

private:
    struct State {
        std::string Path;
        PictureReader Then;
        std::atomic<bool> Started{false};
        std::promise<void> Release;
        std::shared_future<void> Released;
        std::once_flag Once;
    };
    std::shared_ptr<State> m_state;
};

// From the event loop, as a command's own loop runs it: act once ready, or after about
// ten seconds all the same, so that a test that goes wrong ends.
inline void WhenReady(QObject& context, std::function<bool()> ready, std::function<void()> act,
                      int triesLeft = 10000) {
    QTimer::singleShot(1, &context, [&context, ready, act, triesLeft] {
        if (ready() || triesLeft == 0)
            act();
        else
            WhenReady(context, ready, act, triesLeft - 1);
    });
}

} // namespace rindel::ui::test
