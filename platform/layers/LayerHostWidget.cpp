/*
 * Connects a layer tree to Qt's painting. A change in the tree calls update(), the paint event
 * draws the exposed part, and while animations run it arms a timer whose tick requests the next
 * repaint. That loop ends by itself once a paint finds nothing running.
 */
#include "platform/layers/LayerHostWidget.h"

#include <QPainter>
#include <QResizeEvent>

namespace quorvel::layers {

namespace {
constexpr int animationTickInterval = 16; // milliseconds, about one display frame
}

LayerHostWidget::LayerHostWidget(QWidget *parent) : QWidget(parent)
{
    m_backingLayer->setName(QStringLiteral("BackingLayer"));
    m_backingLayer->setChangeObserver([this] { update(); });
    // Single shot, because paintEvent rearms it for each further frame.
    m_animationTick.setSingleShot(true);
    m_animationTick.setInterval(animationTickInterval);
    connect(&m_animationTick, &QTimer::timeout, this, &LayerHostWidget::repaintAnimatedAreas);
}

void LayerHostWidget::repaintAnimatedAreas()
{
    // Only what moves is drawn again: where the animated subtrees were and where they are now.
    std::vector<QRectF> areas;
    m_backingLayer->collectAnimatedAreas(mediaTime(), QPointF(0, 0), areas);
    // Starting from the previous tick's area erases what a moving layer leaves behind.
    QRegion region = m_lastAnimatedArea;
    QRegion now;
    // Rounding outwards plus one pixel covers partly touched edge pixels; the cut to rect() keeps
    // very large extents within the widget.
    for (const QRectF &area : areas)
        now += area.toAlignedRect().adjusted(-1, -1, 1, 1) & rect();
    region += now;
    m_lastAnimatedArea = now;
    if (areas.empty())
        update(); // the animations ended: their final state, wherever it lies
    else
        update(region);
}

LayerHostWidget::~LayerHostWidget()
{
    // The layer is shared and may outlive the widget, while the observer captures this.
    m_backingLayer->setChangeObserver({});
}

void LayerHostWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_backingLayer->setFrame(QRectF(QPointF(0, 0), QSizeF(event->size())));
}

void LayerHostWidget::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.setClipRegion(event->region());
    const double now = mediaTime();
    m_backingLayer->paint(painter, now, QRectF(event->rect()));
    if (m_backingLayer->hasRunningAnimations(now) && !m_animationTick.isActive())
        m_animationTick.start();
}

QImage LayerHostWidget::renderTree() const
{
    QImage image(size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    m_backingLayer->paint(painter, mediaTime(), QRectF(rect()));
    return image;
}

} // namespace quorvel::layers
