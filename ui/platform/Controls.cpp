/*
 * Makes a window's buttons, check boxes and edits: each is created as a child of its parent, which
 * then deletes it, and passes through Named, which hands the same pointer back.
 */
#include "ui/platform/Controls.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

namespace rindel::ui {

QString Text(const char* utf8) {
    return QString::fromUtf8(utf8);
}

QString Text(const std::string& utf8) {
    return QString::fromStdString(utf8);
}

QPushButton* MakeButton(QWidget* parent, const ButtonStyle& style, const char* name,
                        const char* text, const char* hint) {
    auto* button = Named(new QPushButton(Text(text), parent), name, hint);
    button->setFixedSize(style.Size);
    // Set either way, since Qt turns this on by itself for a button inside a QDialog.
    button->setAutoDefault(style.AutoDefault);
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

QCheckBox* MakeCheckBox(QWidget* parent, const char* name, const char* text, const char* hint) {
    auto* box = Named(new QCheckBox(Text(text), parent), name, hint);
    box->setFocusPolicy(Qt::TabFocus);
    return box;
}

QLineEdit* MakeEdit(QWidget* parent, const char* name, const char* text, const char* hint) {
    // Keeps QLineEdit's own focus policy, so a click still focuses it for typing.
    return Named(new QLineEdit(Text(text), parent), name, hint);
}

} // namespace rindel::ui
