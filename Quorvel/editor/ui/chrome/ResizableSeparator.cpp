#include "Quorvel/editor/ui/chrome/ResizableSeparator.h"

#include "shared/ui-kit/SystemColors.h"

#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace quorvel {

ResizableSeparator::ResizableSeparator(Binding<double> height, QWidget *parent)
    : QWidget(parent)
    , m_height(std::move(height))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(int(stripHeight));
    // Set on the strip itself, not pushed: over the strip the pointer is the resize cursor, off it
    // the arrow again.
    setCursor(Qt::SizeVerCursor);
}

QSize ResizableSeparator::sizeHint() const { return QSize(100, int(stripHeight)); }

double ResizableSeparator::draggedHeight(double h, double t)
{
    return std::max(std::min(h - t, maximumHeight), minimumHeight);
}

void ResizableSeparator::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        m_dragStart = event->globalPosition();
        m_heightAtDragStart = m_height.get ? m_height.get() : 0;
        m_isDragRecognised = false;
    }
    event->accept();
}

void ResizableSeparator::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_dragStart || !(event->buttons() & Qt::LeftButton))
        return;
    const QPointF moved = event->globalPosition() - *m_dragStart;
    if (!m_isDragRecognised && std::hypot(moved.x(), moved.y()) < dragMinimumDistance)
        return;
    m_isDragRecognised = true;
    if (m_height.set)
        m_height.set(draggedHeight(m_heightAtDragStart, moved.y()));
    event->accept();
}

void ResizableSeparator::mouseReleaseEvent(QMouseEvent *event)
{
    // No end handler: the last change left the final height.
    m_dragStart.reset();
    m_isDragRecognised = false;
    event->accept();
}

void ResizableSeparator::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const double y = height() / 2.0;
    painter.setPen(QPen(SystemColors::separator(), 1)); // the platform's plain divider
    painter.drawLine(QPointF(0, y), QPointF(width(), y));
}

} // namespace quorvel
