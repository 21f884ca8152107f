#pragma once

#include "core/Bitmap.h"

#include <QPoint>
#include <QPointF>
#include <QWidget>
#include <optional>

namespace rindel::ui {

// Shows a picture enlarged by a whole zoom (or reduced by a power of two), nearest
// neighbour, straight from the
// picture's 24-bit rows: no enlarged copy is ever made, so zoom 8 costs no more
// memory than the picture, and only the visible part is drawn. A picture with alpha
// is drawn over a grey checkerboard. The view shows the shown picture from a scroll
// offset (the top-left at 0, 0); where the picture does not reach, the window
// background shows. ImageScroller puts scroll bars beside it. The middle button drags
// the picture, and so does the left one while Space is held over the view, as in paint
// programs: that Space goes to no other control, the focused button or grid included.
// A click gives the view the focus.
class ImageView : public QWidget {
    Q_OBJECT
public:
    explicit ImageView(QWidget* parent = nullptr);

    // Shows the picture at zoom 1 from the top-left, not fitted (a shared copy:
    // nothing is copied until written).
    void SetPicture(const Bitmap& picture);
    const Bitmap& Picture() const { return m_picture; }
    // The zoom applied to the picture: a power of two from 1/16 to 32.
    double Zoom() const { return m_zoom; }
    // ZoomImage's effect: the shown size becomes Trunc(shown size x factor). Ends a fit.
    void ZoomBy(double factor);
    // The zoom set outright, kept within 1/16 to 32; the picture point at the top-left
    // stays there. Ends a fit.
    void SetZoom(double zoom);
    // The size of the shown (zoomed) picture, as the windows compute with it; a fit
    // leaves it as the zoom makes it. At least 1 when reduced.
    int ShownWidth() const;
    int ShownHeight() const;
    // Shown pixels per picture pixel in MouseDown's coordinates: the zoom, 1 when reduced.
    int PixelStep() const;

    // Fitted, the whole picture is drawn inside the view: at the zoom if it fits,
    // else at the largest whole scale that fits, else scaled down.
    void SetFit(bool fit);
    bool Fit() const { return m_fit; }
    // Fitted, this view takes the smaller of its own scale and the partner's, so that
    // two panes of one picture show it at one scale.
    void SetFitPartner(const ImageView* partner);
    // View pixels per picture pixel, as drawn.
    double Scale() const;
    // The size drawn, which the scroll offset moves over.
    QSize ContentSize() const;
    QPoint Offset() const { return m_offset; }
    // Clamped to the content; 0 where the content fits.
    void SetOffset(QPoint offset);
    // The point of the picture (in its own pixels, fractions kept) under a view point.
    QPointF PicturePoint(QPointF viewPoint) const;
    // The picture pixel under a view point, if it lies on the picture.
    std::optional<QPoint> PixelAt(QPointF viewPoint) const;
    // Scrolls so that the picture point lies under the view point, as near as the
    // content allows.
    void KeepPointAt(QPointF picturePoint, QPointF viewPoint);

    // Space is held down over the view: the left button drags the picture.
    bool SpaceHeld() const { return m_spaceHeld; }

signals:
    // Any mouse button pressed inside the view, at pixels of the shown picture (the
    // view's point plus the scroll offset, through the fit's scale when fitted); not the
    // left button that starts a drag with Space.
    void MouseDown(Qt::MouseButton button, int x, int y);
    void OffsetChanged(QPoint offset);
    // The content size, the zoom or the view's size changed.
    void ViewChanged();
    // Ctrl+wheel: steps up (positive) or down, at a view point.
    void ZoomWheel(int steps, QPointF at);
    // The mouse is over this picture pixel, or over no pixel of the picture.
    void PixelHovered(int x, int y);
    void HoverLeft();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    // Space is taken from the program's key events, whichever control has the focus.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void ContentChanged();
    // The fitted scale for a view of this size, before the partner is heard.
    double FitScaleFor(QSize viewSize) const;
    void PaintPixelGrid(QPainter& painter, const QRect& visible, int zoom);
    void PaintScaledDown(QPainter& painter, const QRect& visible, double scale);
    void ReportHover(QPointF viewPoint);
    void StartDrag(const QMouseEvent& event);
    void EndDrag();
    void ReleaseSpace();
    // An open hand while Space is held, a closed one while dragging.
    void ShowHand();

    Bitmap m_picture;
    double m_zoom = 1;
    const ImageView* m_fitPartner = nullptr;
    bool m_fit = false;
    QPoint m_offset;
    // The drag: where it started, the offset then, and the button that drags.
    std::optional<QPoint> m_dragFrom;
    QPoint m_dragOffset;
    Qt::MouseButton m_dragButton = Qt::NoButton;
    bool m_spaceHeld = false;
    // The mouse is over the view, so that a Space pressed now is meant for it.
    bool m_pointerOver = false;
    // Wheel deltas smaller than a notch, kept until they make one.
    int m_wheelRest = 0;
    bool m_hovering = false;
};

} // namespace rindel::ui
