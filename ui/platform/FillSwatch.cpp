/*
 * Paints a colour read live from three line edits. A change in one of them runs Follow, which
 * reads all three again, stores the result in m_shown and schedules a repaint. paintEvent works
 * from m_shown alone and never reads the edits.
 */
#include "ui/platform/FillSwatch.h"

#include "core/ColourText.h"

#include <QLineEdit>
#include <QPainter>

#include <string>

namespace rindel::ui {

namespace {

std::optional<int> ComponentValue(const QLineEdit& edit) {
    const std::string text = edit.text().toStdString();
    std::string errorText;
    // The check comes first so that only accepted text reaches TextToInt; its message is discarded
    // here.
    if (!CheckRGB(text, errorText))
        return std::nullopt;
    return TextToInt(text);
}

} // namespace

FillSwatch::FillSwatch(const QLineEdit& red, const QLineEdit& green, const QLineEdit& blue,
                       QWidget* parent)
    : QWidget(parent), m_red(red), m_green(green), m_blue(blue) {
    setObjectName("FillSwatch");
    setFixedSize(kSide, kSide);
    for (const QLineEdit* edit : {&red, &green, &blue})
        connect(edit, &QLineEdit::textChanged, this, &FillSwatch::Follow);
    // textChanged reports later edits only, so the text already present is read once here.
    Follow();
}

void FillSwatch::Follow() {
    const auto red = ComponentValue(m_red);
    const auto green = ComponentValue(m_green);
    const auto blue = ComponentValue(m_blue);
    m_shown = red && green && blue ? std::optional<Rgb>(Rgb{*red, *green, *blue}) : std::nullopt;
    update();
}

void FillSwatch::paintEvent(QPaintEvent*) {
    if (!m_shown)
        return;
    QPainter painter(this);
    painter.fillRect(rect(), QColor(m_shown->Red, m_shown->Green, m_shown->Blue));
    // A frame keeps a fill the colour of the window visible.
    painter.setPen(palette().color(QPalette::WindowText));
    // A one-pixel pen draws a rectangle one pixel beyond its width and height, so 16 is cut to 15
    // to keep the right and bottom edges inside.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

} // namespace rindel::ui
