/*
 * Builds an opaque grey image whose level depends on each pixel's distance from a centre, read
 * from a list of distance and level stops. Unusable sizes or stops yield plain white instead.
 */
#include "Quorvel/editor/rendering/compositor/RadialGradientMask.h"

#include "Quorvel/editor/rendering/compositor/CIImageTransitionRenderer.h"
#include "Quorvel/editor/rendering/compositor/CoreImageSteps.h"

#include <cmath>

namespace quorvel {

CIImage radialGradientMask(const RadialMaskStops &stops, QPointF center, QSizeF size)
{
    const QRectF whole(0, 0, size.width(), size.height());
    // Sizes beyond what a frame can be are refused like empty ones.
    const double width = std::trunc(size.width()), height = std::trunc(size.height());
    // The negated comparisons also catch NaN, and the limit is tested before the casts to int and
    // the allocation. A width of 0.5 truncates to 0 and is refused.
    if (!(width > 0) || !(height > 0) || width * height > 1 << 28 || stops.empty() || !(stops.back().first > 0))
        return coreimage::colorImage(1, 1, 1, 1, whole);
    const int w = int(width), h = int(height);
    const double outer = stops.back().first;
    const KeyframeCurve levels(stops.begin(), stops.end());
    std::vector<float> pixels(size_t(w) * size_t(h) * 4);
    float *out = pixels.data();
    for (int row = 0; row < h; ++row) {
        for (int column = 0; column < w; ++column, out += 4) {
            // Distance is measured from the pixel's middle: with the centre at (2, 2), pixel (0,
            // 0) lies hypot(1.5, 1.5) ≈ 2.12 away.
            const double d = std::hypot(column + 0.5 - center.x(), row + 0.5 - center.y());
            const float level = d > outer ? 0.0f : float(std::clamp(keyframeValue(levels, d), 0.0, 1.0));
            out[0] = out[1] = out[2] = level;
            out[3] = 1.0f;
        }
    }
    return CIImage::fromPixels(QRect(0, 0, w, h), std::move(pixels));
}

} // namespace quorvel
