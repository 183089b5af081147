#include "Quorvel/editor/rendering/compositor/transitions/RadialGradientMask.h"

#include "Quorvel/editor/rendering/compositor/transitions/CIImageTransitionRenderer.h"
#include "Quorvel/editor/rendering/compositor/transitions/CoreImageSteps.h"

#include <cmath>

namespace quorvel {

CIImage radialGradientMask(const RadialMaskStops &stops, QPointF center, QSizeF size)
{
    const QRectF whole(0, 0, size.width(), size.height());
    // Sizes beyond what a frame can be are refused like empty ones.
    const double width = std::trunc(size.width()), height = std::trunc(size.height());
    if (!(width > 0) || !(height > 0) || width * height > 1 << 28 || stops.empty() || !(stops.back().first > 0))
        return coreimage::colorImage(1, 1, 1, 1, whole);
    const int w = int(width), h = int(height);
    const double outer = stops.back().first;
    const KeyframeCurve levels(stops.begin(), stops.end());
    const CIImage gradient = CIImage::generated([levels, outer, center](double x, double y) {
        const double d = std::hypot(x - center.x(), y - center.y());
        const float level = d > outer ? 0.0f : float(std::clamp(keyframeValue(levels, d), 0.0, 1.0));
        return CIPixel{level, level, level, 1.0f};
    });
    return gradient.cropped(QRectF(0, 0, w, h));
}

} // namespace quorvel
