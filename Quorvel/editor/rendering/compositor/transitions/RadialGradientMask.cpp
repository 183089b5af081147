#include "Quorvel/editor/rendering/compositor/transitions/RadialGradientMask.h"

#include "Quorvel/editor/rendering/compositor/transitions/CoreImageSteps.h"

#include <cmath>

namespace quorvel {

RadialMaskLevels::RadialMaskLevels(const RadialMaskStops &stops, QPointF center, QSizeF size)
    : m_levels(stops.begin(), stops.end()), m_center(center)
{
    // Sizes beyond what a frame can be are refused like empty ones.
    const double width = std::trunc(size.width()), height = std::trunc(size.height());
    m_white = !(width > 0) || !(height > 0) || width * height > 1 << 28 || stops.empty() || !(stops.back().first > 0);
    if (m_white) {
        const QRect whole = CIImage::pixelRect(QRectF(0, 0, size.width(), size.height()));
        m_width = whole.width();
        m_height = whole.height();
        return;
    }
    m_width = int(width);
    m_height = int(height);
    m_outer = stops.back().first;
}

CIImage radialGradientMask(const RadialMaskStops &stops, QPointF center, QSizeF size)
{
    const RadialMaskLevels levels(stops, center, size);
    if (levels.isWhite())
        return coreimage::colorImage(1, 1, 1, 1, QRectF(0, 0, size.width(), size.height()));
    return CIImage::generated([levels](double x, double y) {
        const float level = levels.levelAt(x, y);
        return CIPixel{level, level, level, 1.0f};
    }).cropped(levels.extent());
}

} // namespace quorvel
