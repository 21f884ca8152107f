#pragma once

#include <QSize>
#include <optional>

class QRect;
class QWidget;

namespace rindel::ui {

// What a window manager adds around a window: the frame the window has once shown,
// else room for a title bar.
QSize FrameAllowance(const QWidget& window);
// The largest size a window can take on an available area with its frame.
QSize RoomOn(const QRect& available, const QWidget& window);
// The width a window needs for its title and the title bar's buttons to show whole.
int TitleRoom(const QWidget& window);
// A window about to show for the first time: its preferred size as far as its
// screen has room (never below its minimum), centred on that screen.
void PlaceOnScreen(QWidget& window, QSize preferred);

// The main window's size and position, kept in the user's settings between runs.
// A kept position that no screen shows any more (a screen unplugged, a hand-edited
// value) is not used: the window keeps the size and opens centred on its screen. A
// kept size larger than the screen is cut to it; a place partly off the screen is moved
// wholly onto it.
void RestoreWindowPlace(QWidget& window);
void KeepWindowPlace(const QWidget& window);
// The before pane's share of the panes' width where the user last put the divider,
// kept between runs; nothing when never moved (or a kept value lies outside 0 to 1).
std::optional<double> KeptPaneShare();
void KeepPaneShare(std::optional<double> share);

// Puts a window about to show at the centre of the window it belongs to, kept on that
// window's screen; at the centre of its screen when it belongs to none shown.
void CentreOnParent(QWidget& window);

} // namespace rindel::ui
