/*
 * Builds rounded outlines through the platform's continuous corners and lightens colours channel
 * by channel.
 */
#include "shared/ui-kit/KitShapes.h"

#include "platform/shapes/ContinuousCorners.h"

#include <algorithm>

namespace quorvel {

QPainterPath roundedRectPath(const QRectF &rect, double radius)
{
    return continuousRoundedRect(rect, radius);
}

QColor lightenedColor(const QColor &color, double delta)
{
    if (!color.isValid())
        return color;
    const QColor rgb = color.toRgb();
    if (!rgb.isValid())
        return color;
    // Clamping keeps each channel in range: 0.9 with a delta of 0.2 gives 1, and a negative delta
    // darkens down to 0.
    const auto lift = [delta](float channel) { return float(std::clamp(double(channel) + delta, 0.0, 1.0)); };
    return QColor::fromRgbF(lift(rgb.redF()), lift(rgb.greenF()), lift(rgb.blueF()), rgb.alphaF());
}

} // namespace quorvel
