#include "shared/ui-kit/ShiftedFadeEffect.h"

#include <QPaintDevice>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace quorvel {

ShiftedFadeEffect::ShiftedFadeEffect(std::function<double()> opacity, std::function<int()> shift, QObject *parent)
    : QGraphicsEffect(parent)
    , m_opacity(std::move(opacity))
    , m_shift(std::move(shift))
{
}

QRectF ShiftedFadeEffect::boundingRectFor(const QRectF &rect) const
{
    return m_shift ? rect.adjusted(0, -rect.height(), 0, rect.height()) : rect;
}

void ShiftedFadeEffect::draw(QPainter *painter)
{
    const double opacity = std::clamp(m_opacity(), 0.0, 1.0);
    const int shift = m_shift ? m_shift() : 0;
    if (opacity >= 1 && shift == 0) {
        drawSource(painter);
        return;
    }
    if (opacity <= 0)
        return;
    // Drawn whole into a picture first: children painted one by one at a lower opacity would
    // show each other through where they overlap.
    QPoint offset;
    const QPixmap picture = sourcePixmap(Qt::DeviceCoordinates, &offset, QGraphicsEffect::NoPad);
    const double ratio = painter->device() ? painter->device()->devicePixelRatio() : 1.0;
    painter->save();
    painter->setWorldTransform(QTransform());
    painter->setOpacity(opacity);
    painter->drawPixmap(offset + QPoint(0, int(std::lround(shift * ratio))), picture);
    painter->restore();
}

} // namespace quorvel
