#pragma once

#include <string>

namespace rindel::ui {

// The three boxes a window may show. Windows reach them only through this
// interface, so tests answer them from a script and no test reaches a modal loop.
class Prompts {
public:
    virtual ~Prompts() = default;
    // Message box: the program title as caption, no icon, one "OK" (default and cancel).
    virtual void Message(const std::string& text) = 0;
    // Confirmation box: caption "確認", a question icon, "はい(&Y)" then "いいえ(&N)";
    // true only for Yes (No, Esc and the close box are No).
    virtual bool Confirm(const std::string& question) = 0;
    // Error box: the program title, a stop icon, one OK; shows ErrorBoxText(message).
    virtual void Error(const std::string& message) = 0;
    // Question box, for a question that may also call off the act that asked it: as
    // the confirmation box with "キャンセル" after the two; Yes is the default, and Esc
    // and the close box are Cancel.
    enum class Answer { Yes, No, Cancel };
    virtual Answer Ask(const std::string& question) = 0;
};

} // namespace rindel::ui
