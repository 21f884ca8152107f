/*
 * Keeps an image view and two scroll bars in step, with the view's offset as the shared position.
 * A moved bar calls SetOffset, and an offset changed elsewhere comes back through OffsetChanged to
 * the bars. The circle ends because neither side signals when its value stays the same.
 * ViewChanged and resizing both lead to UpdateBars, which sets ranges and visibility again.
 */
#include "ui/platform/ImageScroller.h"

#include "ui/platform/ImageView.h"

#include <QGridLayout>
#include <QResizeEvent>
#include <QScrollBar>

#include <algorithm>

namespace rindel::ui {

ImageScroller::ImageScroller(ImageView* view, QWidget* parent)
    : QWidget(parent), m_view(view), m_horizontal(new QScrollBar(Qt::Horizontal, this)),
      m_vertical(new QScrollBar(Qt::Vertical, this)) {
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    view->setParent(this);
    grid->addWidget(view, 0, 0);
    grid->addWidget(m_vertical, 0, 1);
    grid->addWidget(m_horizontal, 1, 0);
    m_horizontal->hide();
    m_vertical->hide();

    connect(m_horizontal, &QScrollBar::valueChanged, view,
            [view](int x) { view->SetOffset(QPoint(x, view->Offset().y())); });
    connect(m_vertical, &QScrollBar::valueChanged, view,
            [view](int y) { view->SetOffset(QPoint(view->Offset().x(), y)); });
    // The view holds both new coordinates before it emits, so the horizontal bar's echo cannot put
    // back an old y.
    connect(view, &ImageView::OffsetChanged, this, [this](QPoint offset) {
        m_horizontal->setValue(offset.x());
        m_vertical->setValue(offset.y());
    });
    connect(view, &ImageView::ViewChanged, this, &ImageScroller::UpdateBars);
}

void ImageScroller::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    UpdateBars();
}

// Decided from this widget's size, not the view's: a bar that appears takes room
// from the view and may call for the other.
void ImageScroller::UpdateBars() {
    const QSize content = m_view->ContentSize();
    const int barHeight = m_horizontal->sizeHint().height();
    const int barWidth = m_vertical->sizeHint().width();
    bool wide = content.width() > width();
    bool tall = content.height() > height() - (wide ? barHeight : 0);
    // Second pass, now that tall is known. With a 100x100 widget, bars 15 thick and 95x110
    // content, wide starts false and tall true; the vertical bar leaves 85, so wide turns true as
    // well.
    wide = content.width() > width() - (tall ? barWidth : 0);
    tall = content.height() > height() - (wide ? barHeight : 0);
    const QSize room(width() - (tall ? barWidth : 0), height() - (wide ? barHeight : 0));

    // The largest value puts the content's far edge at the view's edge: content 95 in room 85
    // gives 0..10.
    m_horizontal->setRange(0, std::max(0, content.width() - room.width()));
    m_horizontal->setPageStep(std::max(1, room.width()));
    m_horizontal->setSingleStep(20);
    m_vertical->setRange(0, std::max(0, content.height() - room.height()));
    m_vertical->setPageStep(std::max(1, room.height()));
    m_vertical->setSingleStep(20);
    m_horizontal->setValue(m_view->Offset().x());
    m_vertical->setValue(m_view->Offset().y());
    // Showing or hiding a bar makes the layout resize the view, which emits ViewChanged and runs
    // this method again.
    m_horizontal->setVisible(wide);
    m_vertical->setVisible(tall);
}

} // namespace rindel::ui
