#include "ui/platform/WindowPlace.h"

#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QSettings>
#include <QWidget>

#include <algorithm>

namespace rindel::ui {

namespace {

const QString kPlaceKey = QStringLiteral("Window/Geometry");

// Enough of the window's top edge to be grabbed and moved back.
constexpr int kGrabbable = 48;
constexpr int kFar = 1 << 24;

QSettings RindelSettings() {
    return QSettings(QSettings::UserScope, QStringLiteral("Rindel"), QStringLiteral("Rindel"));
}

bool SomeScreenShowsTop(const QRect& place) {
    const QRect top(place.topLeft(), QSize(place.width(), kGrabbable));
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRect shown = screen->availableGeometry().intersected(top);
        if (shown.width() >= kGrabbable && shown.height() >= kGrabbable / 2)
            return true;
    }
    return false;
}

} // namespace

void RestoreWindowPlace(QWidget& window) {
    const QRect place = RindelSettings().value(kPlaceKey).toRect();
    // Numbers no desktop gives come from a damaged or hand-edited file; near the int
    // limits Qt's own rectangle arithmetic would wrap.
    const auto far = [](int value) { return value < -kFar || value > kFar; };
    if (!place.isValid() || far(place.left()) || far(place.top()) || far(place.width()) ||
        far(place.height()))
        return;
    QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect(place);
    // Never larger than the screen, nor smaller than the window allows.
    const QSize size = place.size()
                           .boundedTo(available.size())
                           .expandedTo(window.minimumSize())
                           .boundedTo(window.maximumSize());
    window.resize(size);
    if (SomeScreenShowsTop(place)) {
        window.move(place.topLeft());
        return;
    }
    QRect centred(QPoint(), size);
    centred.moveCenter(available.center());
    window.move(centred.topLeft());
}

void CentreOnParent(QWidget& window) {
    const QWidget* parent = window.parentWidget() ? window.parentWidget()->window() : nullptr;
    if (parent && !parent->isVisible())
        parent = nullptr;
    QScreen* screen = parent ? parent->screen() : window.screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    QRect frame = window.frameGeometry();
    frame.moveCenter(parent ? parent->frameGeometry().center() : available.center());
    // A parent near a screen's edge must not push the window's title bar off it.
    frame.moveLeft(
        std::max(available.left(), std::min(frame.left(), available.right() - frame.width() + 1)));
    frame.moveTop(
        std::max(available.top(), std::min(frame.top(), available.bottom() - frame.height() + 1)));
    window.move(frame.topLeft());
}

void KeepWindowPlace(const QWidget& window) {
    RindelSettings().setValue(kPlaceKey, QRect(window.pos(), window.size()));
}

} // namespace rindel::ui
