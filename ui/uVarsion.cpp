/*
 * Builds a small fixed-size dialog of four stacked labels, sizing it from their measured extents,
 * and centres it on its parent at each showing the program itself starts.
 */
#include "ui/uVarsion.h"

#include "ui/platform/Controls.h"
#include "ui/platform/WindowPlace.h"

#include <QLabel>
#include <QShowEvent>
#include <algorithm>

namespace rindel::ui {

namespace {

constexpr int kMargin = 16;

QLabel* MakeLabel(QWidget* parent, const char* name, const char* text, int y) {
    auto* label = new QLabel(Text(text), parent);
    label->setObjectName(Text(name));
    label->move(16, y);
    // Sized now, because the constructor reads this geometry to fit the window.
    label->adjustSize();
    return label;
}

} // namespace

TfVarsion::TfVarsion(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
    setObjectName("fVarsion");
    setWindowTitle(Text("バージョン情報"));
    Label1 = MakeLabel(this, "Label1", "バージョン　：　1.1.1.0", 16);
    Label2 = MakeLabel(this, "Label2", "作成日：2007/03/15", 40);
    Label3 = MakeLabel(this, "Label3", "最終更新日：2007/04/14", 64);
    Label4 = MakeLabel(this, "Label4", "製作者：Qunor", 88);
    // The window was 154 x 117; it grows where a font, or the title bar's buttons beside
    // the title, would cut a text.
    int width = std::max(154, TitleRoom(*this));
    // QRect::right() is left + width - 1, hence the + 1: a label 150 wide at x 16 needs 165 + 1 +
    // 16 = 182.
    for (const QLabel* label : {Label1, Label2, Label3, Label4})
        width = std::max(width, label->geometry().right() + 1 + kMargin);
    setFixedSize(width, std::max(117, Label4->geometry().bottom() + 1 + kMargin));
}

void TfVarsion::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Spontaneous shows, such as a restore after minimizing, leave the window where the user moved
    // it.
    if (!event->spontaneous())
        CentreOnParent(*this);
}

} // namespace rindel::ui
