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
    m_outerSquared = m_outer * m_outer * (1 - 1e-12);
    // The first stops' level holds up to the first stop of another level; the last one from the
    // last stop of another level on. Both borders are pulled in a little, so a distance's
    // rounding never takes a pixel across a border where the levels differ.
    size_t first = 0;
    while (first + 1 < stops.size() && stops[first + 1].second == stops.front().second)
        ++first;
    size_t last = stops.size() - 1;
    while (last > 0 && stops[last - 1].second == stops.back().second)
        --last;
    const double inner = stops[first].first, tail = stops[last].first;
    m_innerLevel = float(std::clamp(stops.front().second, 0.0, 1.0));
    m_tailLevel = float(std::clamp(stops.back().second, 0.0, 1.0));
    m_innerSquared = inner > 0 ? inner * inner * (1 - 1e-12) : -1;
    m_tailSquared = tail * tail * (1 + 1e-12);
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
