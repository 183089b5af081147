#include "Quorvel/editor/ui/editor-page/PlayheadHandle.h"

#include <QPainter>

namespace quorvel {

QPainterPath PlayheadHandle::pointerPath()
{
    QPainterPath path;
    path.moveTo(width * 0.5, height);
    path.lineTo(width * 0.25, height / 2.5);
    path.lineTo(width * 3 * 0.25, height / 2.5);
    path.closeSubpath();
    path.setFillRule(Qt::WindingFill);
    return path;
}

QRectF PlayheadHandle::barRect()
{
    return {0, (height - barHeight) / 2, width, barHeight};
}

void PlayheadHandle::draw(QPainter &painter, const QRectF &box) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(box.topLeft());
    painter.setPen(Qt::NoPen);
    QPainterPath bar;
    bar.addRoundedRect(barRect(), barCornerRadius, barCornerRadius);
    // Each part carries its own shadow: black at 0.3, one point down, softened by a wider copy.
    const QColor shadow(0, 0, 0, int(0.3 * 255 / 2));
    for (const QPainterPath &part : {pointerPath(), bar}) {
        painter.setBrush(shadow);
        painter.drawPath(part.translated(0, 1));
        painter.drawPath(part.translated(0, 1.5));
        painter.setBrush(color);
        painter.drawPath(part);
    }
    painter.restore();
}

} // namespace quorvel
