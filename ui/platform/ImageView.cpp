#include "ui/platform/ImageView.h"

#include "ui/Zoom.h"
#include "ui/platform/ZoomLevels.h"

#include <QApplication>
#include <QEnterEvent>
#include <QHideEvent>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace rindel::ui {

namespace {

constexpr int kCheckerSquare = 8;
// View pixels a wheel notch scrolls per line of the desktop's wheel setting.
constexpr int kLinePixels = 20;
constexpr int kNotch = 120;
constexpr int kMaxWheel = 100 * kNotch;

// White where row + column is even, so that the top-left square is white.
void PaintCheckerboard(QPainter& painter, const QRect& area) {
    painter.fillRect(area, QColor(0xFF, 0xFF, 0xFF));
    const int firstColumn = area.left() / kCheckerSquare;
    const int firstRow = area.top() / kCheckerSquare;
    for (int row = firstRow; row * kCheckerSquare <= area.bottom(); ++row)
        for (int column = firstColumn + 1 - (row + firstColumn) % 2;
             column * kCheckerSquare <= area.right(); column += 2)
            painter.fillRect(QRect(column * kCheckerSquare, row * kCheckerSquare, kCheckerSquare,
                                   kCheckerSquare) &
                                 area,
                             QColor(0xCC, 0xCC, 0xCC));
}

// The stored rows from firstStored on, columns left to left + width, with their
// alpha: only the visible part of the picture is ever converted.
QImage WithAlpha(const Bitmap& picture, int firstStored, int rows, int left, int width) {
    QImage image(width, rows, QImage::Format_ARGB32);
    for (int i = 0; i < rows; ++i) {
        const std::uint8_t* colour = picture.StoredRow(firstStored + i) + 3 * left;
        const std::uint8_t* alpha = picture.StoredAlphaRow(firstStored + i) + left;
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(i));
        for (int x = 0; x < width; ++x)
            out[x] = qRgba(colour[3 * x + 2], colour[3 * x + 1], colour[3 * x], alpha[x]);
    }
    return image;
}

bool IsWhole(double scale) {
    return scale == std::floor(scale);
}

// An offset reckoned in floating point, held inside the range of a view coordinate:
// a picture a few hundred million pixels wide at zoom 8 is wider than that.
int ToOffset(double value) {
    constexpr double limit = std::numeric_limits<int>::max();
    return static_cast<int>(std::lround(std::clamp(value, -limit, limit)));
}

} // namespace

ImageView::ImageView(QWidget* parent) : QWidget(parent) {
    // Every pixel of the view is painted here, background included.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The layout decides the size; a large picture is cut, not given more room.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // The pixel under the mouse is reported without a button held.
    setMouseTracking(true);
    // A click gives the focus, so that it leaves the button pressed last; Tab passes by.
    setFocusPolicy(Qt::ClickFocus);
    QCoreApplication::instance()->installEventFilter(this);
}

void ImageView::SetPicture(const Bitmap& picture) {
    m_picture = picture;
    m_zoom = 1;
    m_fit = false;
    SetOffset(QPoint());
    ContentChanged();
}

void ImageView::ZoomBy(double factor) {
    SetZoom(m_zoom * factor);
}

void ImageView::SetZoom(double zoom) {
    // The picture point at the top-left stays there, so an unscrolled view stays so.
    const QPointF kept = PicturePoint(QPointF(0, 0));
    m_zoom = std::clamp(zoom, kMinViewZoom, kMaxViewZoom);
    m_fit = false;
    ContentChanged();
    KeepPointAt(kept, QPointF(0, 0));
}

void ImageView::SetFitPartner(const ImageView* partner) {
    m_fitPartner = partner;
    ContentChanged();
}

void ImageView::SetFit(bool fit) {
    m_fit = fit;
    SetOffset(m_offset);
    ContentChanged();
}

int ImageView::ShownWidth() const {
    const int shown = ZoomSize(m_picture.Width(), m_picture.Height(), m_zoom).Width;
    return m_picture.IsEmpty() ? shown : std::max(1, shown);
}

int ImageView::ShownHeight() const {
    const int shown = ZoomSize(m_picture.Width(), m_picture.Height(), m_zoom).Height;
    return m_picture.IsEmpty() ? shown : std::max(1, shown);
}

int ImageView::PixelStep() const {
    return m_zoom >= 1 ? static_cast<int>(m_zoom) : 1;
}

double ImageView::Scale() const {
    if (!m_fit || m_picture.IsEmpty())
        return m_zoom;
    double scale = FitScaleFor(size());
    if (m_fitPartner != nullptr && m_fitPartner->Fit())
        scale = std::min(scale, FitScaleFor(m_fitPartner->size()));
    return scale;
}

double ImageView::FitScaleFor(QSize viewSize) const {
    const double fitting = std::min(static_cast<double>(viewSize.width()) / m_picture.Width(),
                                    static_cast<double>(viewSize.height()) / m_picture.Height());
    if (fitting >= m_zoom)
        return m_zoom;
    if (fitting >= 1)
        return std::floor(fitting);
    // A view squeezed to nothing still shows the picture as one pixel.
    return std::max(fitting, 1.0 / std::max(m_picture.Width(), m_picture.Height()));
}

QSize ImageView::ContentSize() const {
    if (m_picture.IsEmpty())
        return {};
    const double scale = Scale();
    if (IsWhole(scale)) {
        const ZoomedSize size = ZoomSize(m_picture.Width(), m_picture.Height(), scale);
        return {size.Width, size.Height};
    }
    return {std::max(1, static_cast<int>(m_picture.Width() * scale)),
            std::max(1, static_cast<int>(m_picture.Height() * scale))};
}

void ImageView::SetOffset(QPoint offset) {
    const QSize content = ContentSize();
    const QPoint clamped(std::clamp(offset.x(), 0, std::max(0, content.width() - width())),
                         std::clamp(offset.y(), 0, std::max(0, content.height() - height())));
    if (clamped == m_offset)
        return;
    m_offset = clamped;
    update();
    emit OffsetChanged(m_offset);
}

QPointF ImageView::PicturePoint(QPointF viewPoint) const {
    return (viewPoint + QPointF(m_offset)) / Scale();
}

std::optional<QPoint> ImageView::PixelAt(QPointF viewPoint) const {
    if (m_picture.IsEmpty())
        return std::nullopt;
    const QPointF shown = viewPoint + QPointF(m_offset);
    const QSize content = ContentSize();
    if (shown.x() < 0 || shown.y() < 0 || shown.x() >= content.width() ||
        shown.y() >= content.height())
        return std::nullopt;
    const QPointF point = shown / Scale();
    const QPoint pixel(std::min(static_cast<int>(point.x()), m_picture.Width() - 1),
                       std::min(static_cast<int>(point.y()), m_picture.Height() - 1));
    return pixel;
}

void ImageView::KeepPointAt(QPointF picturePoint, QPointF viewPoint) {
    const QPointF shown = picturePoint * Scale() - viewPoint;
    SetOffset(QPoint(ToOffset(shown.x()), ToOffset(shown.y())));
}

void ImageView::ContentChanged() {
    SetOffset(m_offset);
    update();
    emit ViewChanged();
}

void ImageView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    ContentChanged();
}

void ImageView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const QRect shown(-m_offset, ContentSize());
    const QRect visible = event->rect() & shown;

    const QRegion background = QRegion(event->rect()) - QRegion(visible);
    for (const QRect& part : background)
        painter.fillRect(part, palette().window());
    if (visible.isEmpty())
        return;
    const double scale = Scale();
    if (!IsWhole(scale)) {
        PaintScaledDown(painter, visible, scale);
        return;
    }

    // The picture rows and columns under the visible part, in top-down picture terms.
    const int zoom = static_cast<int>(scale);
    const int ox = m_offset.x();
    const int oy = m_offset.y();
    const int left = (visible.left() + ox) / zoom;
    const int right = (visible.right() + ox) / zoom;
    const int top = (visible.top() + oy) / zoom;
    const int bottom = (visible.bottom() + oy) / zoom;
    const int rows = bottom - top + 1;

    // Only the stored rows of the visible strip are wrapped: the first stored row of
    // the strip is the top picture row for top-down storage, the bottom one otherwise.
    const bool bottomUp = m_picture.Order() == RowOrder::BottomUp;
    const int firstStored = bottomUp ? m_picture.Height() - 1 - bottom : top;
    const QImage strip(std::as_const(m_picture).StoredRow(firstStored), m_picture.Width(), rows,
                       static_cast<qsizetype>(m_picture.Stride()), QImage::Format_BGR888);

    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.setClipRect(visible);
    // Strip pixel (sx, sy) lands at view (sx * zoom, (top + sy) * zoom) less the
    // offset; bottom-up strips are mirrored so that their last stored row comes out on top.
    QTransform toView;
    if (bottomUp)
        toView = QTransform(zoom, 0, 0, -zoom, -ox, static_cast<double>(bottom + 1) * zoom - oy);
    else
        toView = QTransform(zoom, 0, 0, zoom, -ox, static_cast<double>(top) * zoom - oy);
    painter.setTransform(toView);
    const QRect source(left, 0, right - left + 1, rows);
    if (!m_picture.HasAlpha()) {
        painter.drawImage(source, strip, source);
    } else {
        // Transparency shows over a checkerboard fixed to the view, as painting programs do.
        painter.resetTransform();
        PaintCheckerboard(painter, visible);
        painter.setTransform(toView);
        const QImage blended = WithAlpha(m_picture, firstStored, rows, left, right - left + 1);
        painter.drawImage(source, blended, QRect(0, 0, source.width(), rows));
    }
    if (zoom >= kPixelGridZoom) {
        painter.resetTransform();
        PaintPixelGrid(painter, visible, zoom);
    }
}

// A line of one view pixel along the top and the left of every picture pixel, grey and
// half see-through so that the pixel's colour still shows on it.
void ImageView::PaintPixelGrid(QPainter& painter, const QRect& visible, int zoom) {
    // One tile per picture pixel, its top row and left column the line, so that a
    // crossing is no darker than a line and the whole grid is one fill.
    QImage tile(zoom, zoom, QImage::Format_ARGB32_Premultiplied);
    tile.fill(Qt::transparent);
    const QRgb line = qPremultiply(qRgba(128, 128, 128, 96));
    for (int i = 0; i < zoom; ++i) {
        tile.setPixel(i, 0, line);
        tile.setPixel(0, i, line);
    }
    QBrush grid(tile);
    grid.setTransform(QTransform::fromTranslate(-m_offset.x(), -m_offset.y()));
    painter.fillRect(visible, grid);
}

// A fitted picture smaller than its own size: each view pixel takes the picture pixel
// under its top-left corner, so that every shown pixel is a real one.
void ImageView::PaintScaledDown(QPainter& painter, const QRect& visible, double scale) {
    const int width = m_picture.Width();
    const int height = m_picture.Height();
    std::vector<int> columns(static_cast<std::size_t>(visible.width()));
    for (int x = 0; x < visible.width(); ++x)
        columns[static_cast<std::size_t>(x)] =
            std::min(width - 1, static_cast<int>((visible.left() + x + m_offset.x()) / scale));
    const bool alpha = m_picture.HasAlpha();
    QImage image(visible.size(), alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    const Bitmap& picture = m_picture;
    for (int y = 0; y < visible.height(); ++y) {
        const int row =
            std::min(height - 1, static_cast<int>((visible.top() + y + m_offset.y()) / scale));
        const std::uint8_t* colour = picture.PixelRow(row);
        const std::uint8_t* opacity = alpha ? picture.AlphaRow(row) : nullptr;
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < visible.width(); ++x) {
            const int c = columns[static_cast<std::size_t>(x)];
            const std::uint8_t* p = colour + 3 * static_cast<std::size_t>(c);
            out[x] = qRgba(p[2], p[1], p[0], opacity ? opacity[c] : 0xFF);
        }
    }
    if (alpha)
        PaintCheckerboard(painter, visible);
    painter.drawImage(visible.topLeft(), image);
}

void ImageView::mousePressEvent(QMouseEvent* event) {
    const QPointF at = event->position();
    const bool spaceDrag = event->button() == Qt::LeftButton && m_spaceHeld;
    if ((event->button() == Qt::MiddleButton || spaceDrag) && !m_dragFrom)
        StartDrag(*event);
    // A pan, not a click on the picture: the picking window must not take a colour.
    if (spaceDrag)
        return;
    QPoint shown = at.toPoint() + m_offset;
    if (Scale() != m_zoom || m_zoom < 1) {
        // Through the fit or the reduction: the shown pixel of the picture pixel under
        // the mouse.
        const int step = PixelStep();
        const std::optional<QPoint> pixel = PixelAt(at);
        shown = pixel ? *pixel * step : QPoint(m_picture.Width() * step, m_picture.Height() * step);
    }
    emit MouseDown(event->button(), shown.x(), shown.y());
}

void ImageView::mouseMoveEvent(QMouseEvent* event) {
    m_pointerOver = true;
    if (m_dragFrom)
        SetOffset(QPoint(ToOffset(static_cast<double>(m_dragOffset.x()) + m_dragFrom->x() -
                                  event->globalPosition().x()),
                         ToOffset(static_cast<double>(m_dragOffset.y()) + m_dragFrom->y() -
                                  event->globalPosition().y())));
    ReportHover(event->position());
}

void ImageView::mouseReleaseEvent(QMouseEvent* event) {
    if (m_dragFrom && event->button() == m_dragButton)
        EndDrag();
}

void ImageView::StartDrag(const QMouseEvent& event) {
    m_dragFrom = event.globalPosition().toPoint();
    m_dragOffset = m_offset;
    m_dragButton = event.button();
    ShowHand();
}

void ImageView::EndDrag() {
    m_dragFrom.reset();
    m_dragButton = Qt::NoButton;
    ShowHand();
}

void ImageView::ShowHand() {
    if (m_dragFrom)
        setCursor(Qt::ClosedHandCursor);
    else if (m_spaceHeld)
        setCursor(Qt::OpenHandCursor);
    else
        unsetCursor();
}

void ImageView::ReleaseSpace() {
    if (!m_spaceHeld)
        return;
    m_spaceHeld = false;
    ShowHand();
}

bool ImageView::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    // Its release may go to another window, or to none.
    if (type == QEvent::WindowDeactivate && watched == window()) {
        ReleaseSpace();
        return false;
    }
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease)
        return false;
    const auto* key = static_cast<const QKeyEvent*>(event);
    if (key->key() != Qt::Key_Space || !watched->isWidgetType() ||
        static_cast<QWidget*>(watched)->window() != window())
        return false;
    if (type == QEvent::KeyPress) {
        // Once held, its repeats are the view's wherever the mouse goes.
        if (!m_spaceHeld) {
            if (!m_pointerOver || !isVisible())
                return false;
            m_spaceHeld = true;
            ShowHand();
        }
        return true;
    }
    if (!m_spaceHeld)
        return false;
    if (!key->isAutoRepeat())
        ReleaseSpace();
    return true;
}

void ImageView::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    m_pointerOver = true;
}

void ImageView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    m_pointerOver = false;
    m_spaceHeld = false;
    EndDrag();
}

void ImageView::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    m_pointerOver = false;
    if (m_hovering) {
        m_hovering = false;
        emit HoverLeft();
    }
}

void ImageView::ReportHover(QPointF viewPoint) {
    if (const std::optional<QPoint> pixel = PixelAt(viewPoint)) {
        m_hovering = true;
        emit PixelHovered(pixel->x(), pixel->y());
    } else if (m_hovering) {
        m_hovering = false;
        emit HoverLeft();
    }
}

void ImageView::wheelEvent(QWheelEvent* event) {
    // Bounded, so that no made-up event can overflow the sums below.
    const QPoint delta(std::clamp(event->angleDelta().x(), -kMaxWheel, kMaxWheel),
                       std::clamp(event->angleDelta().y(), -kMaxWheel, kMaxWheel));
    event->accept();
    if (event->modifiers() & Qt::ControlModifier) {
        m_wheelRest += delta.y() != 0 ? delta.y() : delta.x();
        const int steps = m_wheelRest / kNotch;
        m_wheelRest -= steps * kNotch;
        if (steps != 0)
            emit ZoomWheel(steps, event->position());
        return;
    }
    const int perNotch = QApplication::wheelScrollLines() * kLinePixels;
    QPoint move(delta.x() * perNotch / kNotch, delta.y() * perNotch / kNotch);
    // Shift turns the wheel sideways; a desktop may already have swapped the axes.
    if (event->modifiers() & Qt::ShiftModifier)
        move = QPoint(move.y() != 0 ? move.y() : move.x(), 0);
    SetOffset(QPoint(ToOffset(static_cast<double>(m_offset.x()) - move.x()),
                     ToOffset(static_cast<double>(m_offset.y()) - move.y())));
    ReportHover(event->position());
}

} // namespace rindel::ui
