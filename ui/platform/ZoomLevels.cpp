/*
 * Steps a zoom scale between powers of two, words it for display and maps key presses to zoom
 * commands, keeping no state.
 */
#include "ui/platform/ZoomLevels.h"

#include <QKeyEvent>
#include <algorithm>
#include <cmath>

namespace rindel::ui {

std::optional<double> LevelAbove(double scale) {
    // A scale a rounding short of a level is at that level.
    const double level = std::exp2(std::floor(std::log2(scale) + 1e-9) + 1);
    // Negated so that the NaN a negative scale gives also yields no level.
    if (!(level <= kMaxViewZoom))
        return std::nullopt;
    return std::max(level, kMinViewZoom);
}

std::optional<double> LevelBelow(double scale) {
    // Scale 3 has log2 about 1.58, rounded up to 2, less 1: level 2; scale 4 also gives 2.
    const double level = std::exp2(std::ceil(std::log2(scale) - 1e-9) - 1);
    if (!(level >= kMinViewZoom))
        return std::nullopt;
    return std::min(level, kMaxViewZoom);
}

std::string ZoomText(double zoom, bool fit) {
    if (fit)
        return "全体";
    if (zoom >= 1)
        return "×" + std::to_string(static_cast<long long>(std::lround(zoom)));
    return "×1/" + std::to_string(static_cast<long long>(std::lround(1 / zoom)));
}

ZoomKey ZoomKeyOf(const QKeyEvent& event) {
    // Shift is dropped because many layouts need it to type "+", and the keypad flag so that its
    // keys count too.
    const Qt::KeyboardModifiers modifiers =
        event.modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier);
    const int key = event.key();
    if (modifiers == Qt::NoModifier) {
        if (key == Qt::Key_Plus || key == Qt::Key_Equal)
            return ZoomKey::In;
        if (key == Qt::Key_Minus)
            return ZoomKey::Out;
    }
    if (modifiers == Qt::ControlModifier) {
        if (key == Qt::Key_0)
            return ZoomKey::Fit;
        if (key == Qt::Key_1)
            return ZoomKey::OwnSize;
    }
    return ZoomKey::None;
}

} // namespace rindel::ui
