#pragma once

#include <QSize>
#include <QString>
#include <string>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QWidget;

namespace rindel::ui {

// The sources are UTF-8; every text a window shows is made here.
QString Text(const char* utf8);
QString Text(const std::string& utf8);

// The name the window has always given the control, and its hint.
template <typename Control> Control* Named(Control* control, const char* name, const char* hint) {
    control->setObjectName(Text(name));
    control->setToolTip(Text(hint));
    return control;
}

// What a window's buttons share: their size, and whether a focused one takes Enter
// for itself.
struct ButtonStyle {
    QSize Size;
    bool AutoDefault;
};

// Buttons and check boxes take the focus by Tab only, as a paint program's toolbar
// does: a click leaves it where it was, so that a Space meant for the picture never
// presses the button last clicked.
QPushButton* MakeButton(QWidget* parent, const ButtonStyle& style, const char* name,
                        const char* text, const char* hint);
QCheckBox* MakeCheckBox(QWidget* parent, const char* name, const char* text, const char* hint);
QLineEdit* MakeEdit(QWidget* parent, const char* name, const char* text, const char* hint);

} // namespace rindel::ui
