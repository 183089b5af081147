#pragma once

#include <QColor>
#include <QPainter>
#include <QPainterPath>
#include <QRectF>

namespace quorvel::CaptionEditorPainting {

// The caption editors' drawing steps.

inline QColor tint(QColor colour, double alpha)
{
    colour.setAlphaF(float(alpha));
    return colour;
}

inline void fillRounded(QPainter &painter, const QRectF &rect, double radius, const QColor &colour)
{
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    painter.fillPath(path, colour);
}

// The editors' background: a rounded card of the label colour at 0.04, outlined at 0.08.
inline void drawBackground(QPainter &painter, const QRectF &bounds, const QColor &label)
{
    QPainterPath background;
    background.addRoundedRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    painter.fillPath(background, tint(label, 0.04));
    painter.setPen(QPen(tint(label, 0.08), 1));
    painter.drawPath(background);
}

} // namespace quorvel::CaptionEditorPainting
