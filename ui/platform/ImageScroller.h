#pragma once

#include <QWidget>

class QScrollBar;

namespace rindel::ui {

class ImageView;

// An image view with scroll bars beside it, each shown only while the drawn
// picture is wider or taller than the view.
class ImageScroller : public QWidget {
    Q_OBJECT
public:
    // Takes the view as its child.
    ImageScroller(ImageView* view, QWidget* parent = nullptr);

    ImageView* View() const { return m_view; }
    QScrollBar* Horizontal() const { return m_horizontal; }
    QScrollBar* Vertical() const { return m_vertical; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void UpdateBars();

    ImageView* m_view;
    QScrollBar* m_horizontal;
    QScrollBar* m_vertical;
};

} // namespace rindel::ui
