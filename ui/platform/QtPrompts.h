#pragma once

#include "ui/platform/Prompts.h"

#include <QMessageBox>
#include <QString>

#include <memory>
#include <string>

namespace rindel::ui {

// The program title every box but the confirmation carries, from the running
// executable's name.
QString ProgramTitle();

// The three boxes fully configured but not yet shown, so that their caption, icon
// and buttons can be checked without a modal loop. Each belongs to the window that
// asks (the modal or else the active window) and centres itself on it when shown;
// on the screen when there is none.
std::unique_ptr<QMessageBox> MakeMessageBox(const std::string& text);
std::unique_ptr<QMessageBox> MakeConfirmBox(const std::string& question);
std::unique_ptr<QMessageBox> MakeErrorBox(const std::string& message);
std::unique_ptr<QMessageBox> MakeQuestionBox(const std::string& question);

// Whether a closed confirmation box was answered with Yes: No, Esc and the close
// box all leave something else as the clicked button.
bool AnsweredYes(const QMessageBox& confirmBox);
// The answer of a closed question box; Cancel unless Yes or No was pressed.
Prompts::Answer AnswerOf(const QMessageBox& questionBox);

// The boxes shown modally with QMessageBox.
class QtPrompts : public Prompts {
public:
    void Message(const std::string& text) override;
    bool Confirm(const std::string& question) override;
    void Error(const std::string& message) override;
    Answer Ask(const std::string& question) override;
};

} // namespace rindel::ui
