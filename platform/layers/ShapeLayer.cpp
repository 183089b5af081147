/*
 * Holds a path with its fill and stroke, reports how far the drawing may reach and paints it. The
 * setters here store the value and call changed() even when it is the same as before;
 * contentExtent() and drawContent() work from the stored fields alone.
 */
#include "platform/layers/ShapeLayer.h"

#include <QPainter>

namespace quorvel::layers {

void ShapeLayer::setPath(const QPainterPath &path)
{
    m_path = path;
    changed();
}

void ShapeLayer::setFillColor(const std::optional<QColor> &color)
{
    m_fillColor = color;
    changed();
}

void ShapeLayer::setStrokeColor(const std::optional<QColor> &color)
{
    m_strokeColor = color;
    changed();
}

void ShapeLayer::setLineWidth(double width)
{
    m_lineWidth = width;
    changed();
}

QRectF ShapeLayer::contentExtent() const
{
    if (m_path.isEmpty())
        return bounds();
    // The margin on each side is the whole line width, although a centred stroke covers half of it
    // along a straight edge: a width of 4 widens the rectangle by 4, not 2.
    const double stroke = m_strokeColor && m_lineWidth > 0 ? m_lineWidth : 0;
    return bounds() | m_path.controlPointRect().adjusted(-stroke, -stroke, stroke, stroke);
}

void ShapeLayer::drawContent(QPainter &painter) const
{
    if (m_path.isEmpty())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    if (m_fillColor && m_fillColor->alpha() > 0)
        painter.fillPath(m_path, *m_fillColor);
    if (m_strokeColor && m_strokeColor->alpha() > 0 && m_lineWidth > 0) {
        QPen pen(*m_strokeColor, m_lineWidth, Qt::SolidLine, m_lineCap, m_lineJoin);
        if (!m_lineDashPattern.isEmpty()) {
            // Qt measures dashes in line widths, the platform in points.
            QList<qreal> dashes;
            // A dash of 6 points at line width 2 becomes 3. The test around this block keeps the
            // divisor above 0.
            for (qreal length : m_lineDashPattern)
                dashes.append(length / m_lineWidth);
            pen.setDashPattern(dashes);
        }
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(m_path);
    }
    painter.restore();
}

} // namespace quorvel::layers
