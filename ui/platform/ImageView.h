#pragma once

#include "core/Bitmap.h"

#include <QWidget>

namespace rindel::ui {

// Shows a picture at its top-left corner, enlarged by a whole zoom, nearest
// neighbour, straight from the picture's 24-bit rows: no enlarged copy is ever
// made, so zoom 8 costs no more memory than the picture. A picture with alpha is
// drawn over a grey checkerboard. Where the picture does not reach, the window
// background shows; nothing scrolls.
class ImageView : public QWidget {
    Q_OBJECT
public:
    explicit ImageView(QWidget* parent = nullptr);

    // Shows the picture at zoom 1 (a shared copy: nothing is copied until written).
    void SetPicture(const Bitmap& picture);
    const Bitmap& Picture() const { return m_picture; }
    // The zoom applied to the picture: 1, 2, 4 or 8 in practice.
    int Zoom() const { return m_zoom; }
    // ZoomImage's effect: the shown size becomes Trunc(shown size x factor).
    void ZoomBy(double factor);
    // The size of the shown (zoomed) picture, as the windows compute with it.
    int ShownWidth() const;
    int ShownHeight() const;

signals:
    // Any mouse button pressed inside the view, at pixels from its top-left corner.
    void MouseDown(Qt::MouseButton button, int x, int y);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    Bitmap m_picture;
    int m_zoom = 1;
};

} // namespace rindel::ui
