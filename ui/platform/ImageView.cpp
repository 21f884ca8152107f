#include "ui/platform/ImageView.h"

#include "core/Zoom.h"

#include <QImage>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>

#include <algorithm>
#include <utility>

namespace rindel::ui {

namespace {

constexpr int kCheckerSquare = 8;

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

} // namespace

ImageView::ImageView(QWidget* parent) : QWidget(parent) {
    // Every pixel of the view is painted here, background included.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The layout decides the size; a large picture is cut, not given more room.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void ImageView::SetPicture(const Bitmap& picture) {
    m_picture = picture;
    m_zoom = 1;
    update();
}

void ImageView::ZoomBy(double factor) {
    m_zoom = std::max(1, ZoomSize(m_zoom, m_zoom, factor).Width);
    update();
}

int ImageView::ShownWidth() const {
    return ZoomSize(m_picture.Width(), m_picture.Height(), m_zoom).Width;
}

int ImageView::ShownHeight() const {
    return ZoomSize(m_picture.Width(), m_picture.Height(), m_zoom).Height;
}

void ImageView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const QRect shown = m_picture.IsEmpty() ? QRect() : QRect(0, 0, ShownWidth(), ShownHeight());
    const QRect visible = event->rect() & shown;

    const QRegion background = QRegion(event->rect()) - QRegion(visible);
    for (const QRect& part : background)
        painter.fillRect(part, palette().window());
    if (visible.isEmpty())
        return;

    // The picture rows and columns under the visible part, in top-down picture terms.
    const int zoom = m_zoom;
    const int left = visible.left() / zoom;
    const int right = visible.right() / zoom;
    const int top = visible.top() / zoom;
    const int bottom = visible.bottom() / zoom;
    const int rows = bottom - top + 1;

    // Only the stored rows of the visible strip are wrapped: the first stored row of
    // the strip is the top picture row for top-down storage, the bottom one otherwise.
    const bool bottomUp = m_picture.Order() == RowOrder::BottomUp;
    const int firstStored = bottomUp ? m_picture.Height() - 1 - bottom : top;
    const QImage strip(std::as_const(m_picture).StoredRow(firstStored), m_picture.Width(), rows,
                       static_cast<qsizetype>(m_picture.Stride()), QImage::Format_BGR888);

    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.setClipRect(visible);
    // Strip pixel (sx, sy) lands at view (sx * zoom, (top + sy) * zoom); bottom-up
    // strips are mirrored so that their last stored row comes out on top.
    QTransform toView;
    if (bottomUp)
        toView = QTransform(zoom, 0, 0, -zoom, 0, (bottom + 1) * zoom);
    else
        toView = QTransform(zoom, 0, 0, zoom, 0, top * zoom);
    painter.setTransform(toView);
    const QRect source(left, 0, right - left + 1, rows);
    if (!m_picture.HasAlpha()) {
        painter.drawImage(source, strip, source);
        return;
    }
    // Transparency shows over a checkerboard fixed to the view, as painting programs do.
    painter.resetTransform();
    PaintCheckerboard(painter, visible);
    painter.setTransform(toView);
    const QImage blended = WithAlpha(m_picture, firstStored, rows, left, right - left + 1);
    painter.drawImage(source, blended, QRect(0, 0, source.width(), rows));
}

void ImageView::mousePressEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    emit MouseDown(event->button(), at.x(), at.y());
}

} // namespace rindel::ui
