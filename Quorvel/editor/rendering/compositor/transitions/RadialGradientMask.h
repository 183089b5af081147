#pragma once

#include "Quorvel/editor/rendering/compositor/transitions/CIImageTransitionRenderer.h"
#include "platform/imagefilters/CIImage.h"

#include <QPointF>
#include <QSizeF>

#include <utility>
#include <vector>

namespace quorvel {

// (radius in pixels, grey level 0…1) pairs in ascending radius; the last radius is the outer one.
using RadialMaskStops = std::vector<std::pair<double, double>>;

// The grey levels of a radial mask pixel by pixel (see radialGradientMask()), for a pass that
// reads them without storing the mask.
class RadialMaskLevels {
public:
    RadialMaskLevels(const RadialMaskStops &stops, QPointF center, QSizeF size);
    // The level at pixel (x, y): 0 outside the mask.
    float at(int x, int y) const
    {
        if (unsigned(x) >= unsigned(m_width) || unsigned(y) >= unsigned(m_height))
            return 0.0f;
        return m_white ? 1.0f : levelAt(x + 0.5, y + 0.5);
    }
    // The level at the point (x, y) of the gradient.
    float levelAt(double x, double y) const
    {
        const double d = std::hypot(x - m_center.x(), y - m_center.y());
        return d > m_outer ? 0.0f : float(std::clamp(keyframeValue(m_levels, d), 0.0, 1.0));
    }
    bool isWhite() const { return m_white; }
    QRect extent() const { return QRect(0, 0, m_width, m_height); }

private:
    KeyframeCurve m_levels;
    QPointF m_center;
    double m_outer = 0;
    int m_width = 0;
    int m_height = 0;
    bool m_white = false; // no gradient can be drawn: opaque white over the whole size
};

// A grey mask of size (width and height truncated to whole pixels) whose level at distance d from
// `center` follows the stops, black beyond the outer radius. With no pixels, no stops or an outer
// radius not above 0 it is opaque white over (0, 0, width, height), so a masked layer shows whole.
CIImage radialGradientMask(const RadialMaskStops &stops, QPointF center, QSizeF size);

} // namespace quorvel
