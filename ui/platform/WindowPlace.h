#pragma once

class QWidget;

namespace rindel::ui {

// The main window's size and position, kept in the user's settings between runs.
// A kept position that no screen shows any more (a screen unplugged, a hand-edited
// value) is not used: the window keeps the size and opens centred on its screen.
void RestoreWindowPlace(QWidget& window);
void KeepWindowPlace(const QWidget& window);

// Puts a window about to show at the centre of the window it belongs to, kept on that
// window's screen; at the centre of its screen when it belongs to none shown.
void CentreOnParent(QWidget& window);

} // namespace rindel::ui
