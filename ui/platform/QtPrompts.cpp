#include "ui/platform/QtPrompts.h"

#include "core/Messages.h"
#include "ui/platform/WindowPlace.h"

#include <QApplication>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>

namespace rindel::ui {

namespace {

const QString kYesName = QStringLiteral("Yes");
const QString kNoName = QStringLiteral("No");

// A box that places itself over the window that asked once it knows its final
// size, which QMessageBox settles only in its own show handler.
class CentredMessageBox : public QMessageBox {
public:
    explicit CentredMessageBox(QWidget* parent) : QMessageBox(parent) {}

protected:
    void showEvent(QShowEvent* event) override {
        QMessageBox::showEvent(event);
        CentreOnParent(*this);
    }
};

// The window that asked: a modal window over the others (the picking window, a
// dialog) before the active one.
QWidget* AskingWindow() {
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal;
    return QApplication::activeWindow();
}

std::unique_ptr<QMessageBox> MakeBox(const QString& caption, QMessageBox::Icon icon,
                                     const std::string& text) {
    auto box = std::make_unique<CentredMessageBox>(AskingWindow());
    box->setWindowTitle(caption);
    box->setIcon(icon);
    // Paths and cell texts may hold "<" or "&": never read them as markup.
    box->setTextFormat(Qt::PlainText);
    box->setText(QString::fromStdString(text));
    return box;
}

void AddOkButton(QMessageBox& box) {
    QPushButton* ok =
        box.addButton(QString::fromStdString(Msg::OkButton()), QMessageBox::AcceptRole);
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
}

} // namespace

QString ProgramTitle() {
    return QString::fromStdString(
        Msg::ProgramTitle(QCoreApplication::applicationFilePath().toStdString()));
}

std::unique_ptr<QMessageBox> MakeMessageBox(const std::string& text) {
    auto box = MakeBox(ProgramTitle(), QMessageBox::NoIcon, text);
    AddOkButton(*box);
    return box;
}

std::unique_ptr<QMessageBox> MakeConfirmBox(const std::string& question) {
    auto box =
        MakeBox(QString::fromStdString(Msg::ConfirmCaption()), QMessageBox::Question, question);
    // One role for both keeps them in the order added on every desktop; the
    // platform layouts would otherwise put No first on some.
    QPushButton* yes =
        box->addButton(QString::fromStdString(Msg::YesButton()), QMessageBox::ActionRole);
    QPushButton* no =
        box->addButton(QString::fromStdString(Msg::NoButton()), QMessageBox::ActionRole);
    yes->setObjectName(kYesName);
    box->setDefaultButton(yes);
    // Esc and the close box both answer with the escape button.
    box->setEscapeButton(no);
    return box;
}

std::unique_ptr<QMessageBox> MakeQuestionBox(const std::string& question) {
    auto box = MakeConfirmBox(question);
    box->escapeButton()->setObjectName(kNoName);
    QPushButton* cancel =
        box->addButton(QString::fromStdString(Msg::CancelButton()), QMessageBox::ActionRole);
    box->setEscapeButton(cancel);
    return box;
}

std::unique_ptr<QMessageBox> MakeErrorBox(const std::string& message) {
    auto box = MakeBox(ProgramTitle(), QMessageBox::Critical, Msg::ErrorBoxText(message));
    AddOkButton(*box);
    return box;
}

bool AnsweredYes(const QMessageBox& confirmBox) {
    const QAbstractButton* clicked = confirmBox.clickedButton();
    return clicked != nullptr && clicked->objectName() == kYesName;
}

Prompts::Answer AnswerOf(const QMessageBox& questionBox) {
    const QAbstractButton* clicked = questionBox.clickedButton();
    if (clicked == nullptr)
        return Prompts::Answer::Cancel;
    if (clicked->objectName() == kYesName)
        return Prompts::Answer::Yes;
    if (clicked->objectName() == kNoName)
        return Prompts::Answer::No;
    return Prompts::Answer::Cancel;
}

void QtPrompts::Message(const std::string& text) {
    MakeMessageBox(text)->exec();
}

bool QtPrompts::Confirm(const std::string& question) {
    const auto box = MakeConfirmBox(question);
    box->exec();
    return AnsweredYes(*box);
}

void QtPrompts::Error(const std::string& message) {
    MakeErrorBox(message)->exec();
}

Prompts::Answer QtPrompts::Ask(const std::string& question) {
    const auto box = MakeQuestionBox(question);
    box->exec();
    return AnswerOf(*box);
}

} // namespace rindel::ui
