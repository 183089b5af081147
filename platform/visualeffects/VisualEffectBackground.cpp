#include "platform/visualeffects/VisualEffectBackground.h"

#include <QPainter>
#include <QPainterPath>

namespace quorvel {

QColor VisualEffectBackground::tint() const
{
    switch (material) {
    case Material::hudWindow:
        // The heads-up display's near-black: denser behind the window, where it stands alone,
        // lighter within it, where it lies over the darker fill outside.
        return blendingMode == BlendingMode::behindWindow ? QColor(28, 28, 30, 200) : QColor(44, 44, 48, 170);
    }
    return {};
}

void VisualEffectBackground::paint(QPainter &painter, const QRectF &area) const
{
    painter.fillRect(area, tint());
}

void VisualEffectBackground::paint(QPainter &painter, const QPainterPath &shape) const
{
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(tint());
    painter.drawPath(shape);
    painter.restore();
}

} // namespace quorvel
