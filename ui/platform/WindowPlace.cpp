#include "ui/platform/WindowPlace.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QSettings>
#include <QWidget>

#include <algorithm>

namespace rindel::ui {

namespace {

const QString kPlaceKey = QStringLiteral("Window/Geometry");
const QString kPaneShareKey = QStringLiteral("Window/PaneShare");

// Enough of the window's top edge to be grabbed and moved back.
constexpr int kGrabbable = 48;
// A title bar as desktops draw it, in the desktop's own (scaled) pixels, with a border.
constexpr int kTitleBar = 40;
constexpr int kBorder = 4;
// A title bar's button, or the icon or margin at its other end.
constexpr int kTitleButton = 40;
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

QRect AvailableFor(const QWidget& window) {
    QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

// The window's top-left moved so that it and its frame lie inside the area, as far as
// they fit.
QPoint Inside(const QRect& available, QPoint topLeft, QSize size, QSize frame) {
    const QSize whole = size + frame;
    return {std::max(available.left(),
                     std::min(topLeft.x(), available.left() + available.width() - whole.width())),
            std::max(available.top(),
                     std::min(topLeft.y(), available.top() + available.height() - whole.height()))};
}

} // namespace

QSize FrameAllowance(const QWidget& window) {
    if (window.isVisible()) {
        const QSize frame = window.frameGeometry().size() - window.size();
        if (frame.width() > 0 || frame.height() > 0)
            return frame;
    }
    return {2 * kBorder, kTitleBar + kBorder};
}

int TitleRoom(const QWidget& window) {
    // Desktops draw titles in a bold face somewhat larger than the window's font, a
    // close button at one end and an icon or a margin at the other.
    QFont font = window.font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.25);
    return QFontMetrics(font).horizontalAdvance(window.windowTitle()) + 2 * kTitleButton;
}

QSize RoomOn(const QRect& available, const QWidget& window) {
    return (available.size() - FrameAllowance(window)).expandedTo(QSize(1, 1));
}

void PlaceOnScreen(QWidget& window, QSize preferred) {
    const QRect available = AvailableFor(window);
    if (!available.isValid()) {
        window.resize(preferred);
        return;
    }
    const QSize size = preferred.boundedTo(RoomOn(available, window))
                           .expandedTo(window.minimumSize())
                           .boundedTo(window.maximumSize());
    window.resize(size);
    const QSize whole = size + FrameAllowance(window);
    const QPoint centred(available.left() + (available.width() - whole.width()) / 2,
                         available.top() + (available.height() - whole.height()) / 2);
    window.move(Inside(available, centred, size, FrameAllowance(window)));
}

void RestoreWindowPlace(QWidget& window) {
    const QRect place = RindelSettings().value(kPlaceKey).toRect();
    // Numbers no desktop gives come from a damaged or hand-edited file; near the int
    // limits Qt's own rectangle arithmetic would wrap.
    const auto far = [](int value) { return value < -kFar || value > kFar; };
    if (!place.isValid() || far(place.left()) || far(place.top()) || far(place.width()) ||
        far(place.height()))
        return;
    QRect available = AvailableFor(window);
    if (!available.isValid())
        available = place;
    // Never larger than the screen with its frame, nor smaller than the window allows.
    const QSize size = place.size()
                           .boundedTo(RoomOn(available, window))
                           .expandedTo(window.minimumSize())
                           .boundedTo(window.maximumSize());
    window.resize(size);
    if (SomeScreenShowsTop(place)) {
        // Wholly onto the screen that shows most of it: a place kept from a larger
        // screen would put the status bar and the panes' bottom below this one's edge.
        QRect onto = available;
        long long most = 0;
        for (const QScreen* screen : QGuiApplication::screens()) {
            const QRect shown = screen->availableGeometry().intersected(place);
            const long long area = static_cast<long long>(shown.width()) * shown.height();
            if (area > most) {
                most = area;
                onto = screen->availableGeometry();
            }
        }
        window.move(Inside(onto, place.topLeft(), size, FrameAllowance(window)));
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

std::optional<double> KeptPaneShare() {
    bool number = false;
    const double share = RindelSettings().value(kPaneShareKey).toDouble(&number);
    if (!number || !(share > 0 && share < 1))
        return std::nullopt;
    return share;
}

void KeepPaneShare(std::optional<double> share) {
    if (share)
        RindelSettings().setValue(kPaneShareKey, *share);
}

} // namespace rindel::ui
