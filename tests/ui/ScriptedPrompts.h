#pragma once

#include "ui/platform/FileDialogs.h"
#include "ui/platform/Prompts.h"

#include <deque>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace rindel::ui::test {

// What a window asked, in the order asked.
struct Asked {
    enum class Kind {
        Message,
        Confirm,
        Error,
        OpenPictures,
        SavePicture,
        OpenColour,
        SaveColour,
        Ask
    };
    Kind What;
    std::string Text; // the message, question or error; a save dialog's preset path
    friend bool operator==(const Asked&, const Asked&) = default;
};

inline void PrintTo(const Asked& asked, std::ostream* out) {
    static const char* const names[] = {"Message",     "Confirm",    "Error",      "OpenPictures",
                                        "SavePicture", "OpenColour", "SaveColour", "Ask"};
    *out << names[static_cast<int>(asked.What)] << "(\"" << asked.Text << "\")";
}

// The save-picture dialog's answer: a path chosen under a filter entry (ビットマップ
// unless said), or a cancel.
struct SaveAnswer {
    SaveAnswer(std::nullopt_t) {}
    SaveAnswer(std::string path, PictureFormat filter = PictureFormat::Bmp)
        : Target(PictureTarget{std::move(path), filter}) {}
    std::optional<PictureTarget> Target;
};

// The boxes and dialogs answered from a script: each question takes the next answer
// queued for its kind, and a question nobody scripted fails the test and is
// answered No or Cancel.
class ScriptedPrompts : public Prompts, public FileDialogs {
public:
    std::vector<Asked> Log;
    std::deque<bool> ConfirmAnswers;
    std::deque<Answer> AskAnswers;
    std::deque<std::vector<std::string>> OpenPicturesAnswers;
    std::deque<SaveAnswer> SavePictureAnswers;
    std::deque<std::optional<std::string>> OpenColourAnswers;
    std::deque<std::optional<std::string>> SaveColourAnswers;

    void Message(const std::string& text) override { Log.push_back({Asked::Kind::Message, text}); }
    bool Confirm(const std::string& question) override {
        Log.push_back({Asked::Kind::Confirm, question});
        return Next(ConfirmAnswers, false);
    }
    void Error(const std::string& message) override {
        Log.push_back({Asked::Kind::Error, message});
    }
    Answer Ask(const std::string& question) override {
        Log.push_back({Asked::Kind::Ask, question});
        return Next(AskAnswers, Answer::Cancel);
    }

    std::vector<std::string> OpenPictures() override {
        Log.push_back({Asked::Kind::OpenPictures, ""});
        return Next(OpenPicturesAnswers, {});
    }
    std::optional<PictureTarget> SavePicture(const std::string& initialPath) override {
        Log.push_back({Asked::Kind::SavePicture, initialPath});
        return Next(SavePictureAnswers, std::nullopt).Target;
    }
    std::optional<std::string> OpenColourFile() override {
        Log.push_back({Asked::Kind::OpenColour, ""});
        return Next(OpenColourAnswers, std::nullopt);
    }
    std::optional<std::string> SaveColourFile() override {
        Log.push_back({Asked::Kind::SaveColour, ""});
        return Next(SaveColourAnswers, std::nullopt);
    }

    // The log since the last call, emptied.
    std::vector<Asked> Take() {
        std::vector<Asked> taken;
        taken.swap(Log);
        return taken;
    }

private:
    template <typename T> T Next(std::deque<T>& answers, std::type_identity_t<T> unscripted) {
        if (answers.empty()) {
            ADD_FAILURE() << "unscripted question: " << ::testing::PrintToString(Log.back());
            return unscripted;
        }
        T answer = std::move(answers.front());
        answers.pop_front();
        return answer;
    }
};

inline Asked MessageBox(std::string text) {
    return {Asked::Kind::Message, std::move(text)};
}
inline Asked ErrorBox(std::string text) {
    return {Asked::Kind::Error, std::move(text)};
}
inline Asked ConfirmBox(std::string text) {
    return {Asked::Kind::Confirm, std::move(text)};
}
inline Asked QuestionBox(std::string text) {
    return {Asked::Kind::Ask, std::move(text)};
}

} // namespace rindel::ui::test
