#include "ui/uVarsion.h"

#include "ui/platform/Controls.h"
#include "ui/platform/WindowPlace.h"

#include <QLabel>
#include <QShowEvent>

namespace rindel::ui {

namespace {

QLabel* MakeLabel(QWidget* parent, const char* name, const char* text, int y) {
    auto* label = new QLabel(Text(text), parent);
    label->setObjectName(Text(name));
    label->move(16, y);
    label->adjustSize();
    return label;
}

} // namespace

TfVarsion::TfVarsion(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
    setObjectName("fVarsion");
    setWindowTitle(Text("バージョン情報"));
    setFixedSize(154, 117);
    move(760, 366);
    Label1 = MakeLabel(this, "Label1", "バージョン　：　1.1.1.0", 16);
    Label2 = MakeLabel(this, "Label2", "作成日：2007/03/15", 40);
    Label3 = MakeLabel(this, "Label3", "最終更新日：2007/04/14", 64);
    Label4 = MakeLabel(this, "Label4", "製作者：Qunor", 88);
}

void TfVarsion::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!event->spontaneous())
        CentreOnParent(*this);
}

} // namespace rindel::ui
