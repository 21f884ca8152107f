#pragma once

#include <Qt>
#include <optional>
#include <string>

class QKeyEvent;

// The levels the wheel and the zoom keys step through: the powers of two from 1/16 to
// 32. The 拡大/縮小 buttons keep their own steps and limits (1 to 8).
namespace rindel::ui {

inline constexpr double kMinViewZoom = 1.0 / 16;
inline constexpr double kMaxViewZoom = 32;
// From this zoom on, a grid shows where each picture pixel ends.
inline constexpr double kPixelGridZoom = 8;

// The next level above or below a scale as drawn (a fitted one may lie between two
// levels); nothing past the limits.
std::optional<double> LevelAbove(double scale);
std::optional<double> LevelBelow(double scale);

// The zoom label's text: "全体" while fitted, else "×4", "×1/4".
std::string ZoomText(double zoom, bool fit);

// The zoom keys of both windows: + and - (the keypad's too, and = as the unshifted +)
// a level up and down, Ctrl+0 the whole picture, Ctrl+1 its own size.
enum class ZoomKey { None, In, Out, Fit, OwnSize };
ZoomKey ZoomKeyOf(const QKeyEvent& event);

} // namespace rindel::ui
