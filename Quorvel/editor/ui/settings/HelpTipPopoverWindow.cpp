/*
 * A frameless tool window that draws one panel with an arrow around a given body and positions
 * itself against an anchor view. placeBeside picks the side, the position and the arrow's offset,
 * and the outline built from those serves both as window mask and as painted shape. The body
 * supplies the surface colour but no longer paints it.
 */
#include "Quorvel/editor/ui/settings/HelpTipPopoverWindow.h"

#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace quorvel {

namespace {

// The hairline around the panel that sets it off from a dark editor beneath.
QColor outlineColour()
{
    return QColor(255, 255, 255, 31);
}

} // namespace

HelpTipPopoverWindow::HelpTipPopoverWindow(QWidget *body, QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus), m_body(body)
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    // The panel draws the surface; the body lies on it.
    body->setAutoFillBackground(false);
    layout->addWidget(body);
    setArrowEdge(ArrowEdge::top);
}

void HelpTipPopoverWindow::setArrowEdge(ArrowEdge edge)
{
    m_edge = edge;
    // The arrow's strip is reserved on one side at a time, so the size hint is the same for either
    // edge and placeBeside can flip after measuring.
    layout()->setContentsMargins(0, edge == ArrowEdge::top ? arrowHeight : 0, 0, edge == ArrowEdge::bottom ? arrowHeight : 0);
}

QPoint HelpTipPopoverWindow::arrowTip() const
{
    return {m_arrowX, m_edge == ArrowEdge::top ? 0 : height()};
}

void HelpTipPopoverWindow::placeBeside(const QWidget &view)
{
    const QRect anchor(view.mapToGlobal(QPoint(0, 0)), view.size());
    QRect area = view.screen() ? view.screen()->availableGeometry() : QRect();
    // Joining in the window's frame allows the popover wherever the editor itself reaches, even
    // beyond the available screen area.
    if (const QWidget *window = view.window())
        area = area.united(window->frameGeometry());
    area.adjust(screenMargin, screenMargin, -screenMargin, -screenMargin);

    setArrowEdge(ArrowEdge::top);
    const QSize size = sizeHint();
    const int centre = anchor.x() + anchor.width() / 2;
    int x = centre - size.width() / 2;
    // With the area starting at 8, a popover 320 wide under a view centred on 120 would begin at
    // -40 and is moved to 8; the arrow offset becomes 120 - 8 = 112 and still points at the view's
    // centre. A popover wider than the area stays centred, as clamp needs ordered bounds.
    if (size.width() <= area.width())
        x = std::clamp(x, area.left(), area.left() + area.width() - size.width());
    int y = anchor.y() + anchor.height();
    const bool roomBelow = y + size.height() <= area.top() + area.height();
    const bool roomAbove = anchor.y() - size.height() >= area.top();
    if (!roomBelow && roomAbove) {
        setArrowEdge(ArrowEdge::bottom);
        y = anchor.y() - size.height();
    } else if (!roomBelow && size.height() <= area.height()) {
        // A view as tall as the screen: the popover lies over its lower part rather than off screen.
        y = area.top() + area.height() - size.height();
    }
    // The arrow stays on the straight part of the panel's edge.
    const int inset = cornerRadius + arrowWidth / 2;
    m_arrowX = size.width() > 2 * inset ? std::clamp(centre - x, inset, size.width() - inset) : size.width() / 2;
    move(x, y);
    resize(size);
    // Set here as well as in resizeEvent, because a change of edge or arrow position alone sends
    // no resize.
    setMask(QRegion(outline().toFillPolygon().toPolygon()));
    update();
}

QPainterPath HelpTipPopoverWindow::outline() const
{
    const bool top = m_edge == ArrowEdge::top;
    const QRectF panel = QRectF(rect()).adjusted(0, top ? arrowHeight : 0, 0, top ? 0 : -arrowHeight);
    QPainterPath path;
    path.addRoundedRect(panel, cornerRadius, cornerRadius);
    // One pixel inside the panel, so the arrow overlaps it and the union is a single outline
    // without a seam.
    const double base = top ? panel.top() + 1 : panel.bottom() - 1;
    QPainterPath arrow;
    arrow.moveTo(m_arrowX - arrowWidth / 2.0, base);
    arrow.lineTo(m_arrowX, top ? 0 : height());
    arrow.lineTo(m_arrowX + arrowWidth / 2.0, base);
    arrow.closeSubpath();
    return path.united(arrow);
}

void HelpTipPopoverWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    setMask(QRegion(outline().toFillPolygon().toPolygon()));
}

void HelpTipPopoverWindow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath path = outline();
    // The body's own surface colour, which it no longer fills itself.
    painter.fillPath(path, m_body ? m_body->palette().color(QPalette::Window) : palette().color(QPalette::Window));
    painter.setPen(QPen(outlineColour(), 1));
    painter.drawPath(path);
}

} // namespace quorvel
