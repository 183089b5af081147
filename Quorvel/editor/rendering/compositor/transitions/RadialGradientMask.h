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
    // The level at pixel (x, y): 0 outside the mask. Where the stops hold one level it is known
    // from the squared distance, as in forRow(), without the root or a walk through the stops.
    float at(int x, int y) const
    {
        if (unsigned(x) >= unsigned(m_width) || unsigned(y) >= unsigned(m_height))
            return 0.0f;
        if (m_white)
            return 1.0f;
        const double dx = x + 0.5 - m_center.x(), dy = y + 0.5 - m_center.y();
        const double squared = dx * dx + dy * dy;
        if (squared <= m_innerSquared)
            return m_innerLevel;
        if (squared >= m_tailSquared && squared <= m_outerSquared)
            return m_tailLevel;
        return levelAt(x + 0.5, y + 0.5);
    }
    // The level at the point (x, y) of the gradient.
    float levelAt(double x, double y) const
    {
        // The root of the squares rather than hypot(): a call into the maths library at every
        // pixel cost more than the rest of the level, and no distance here comes near overflowing.
        const double dx = x - m_center.x(), dy = y - m_center.y();
        const double d = std::sqrt(dx * dx + dy * dy);
        return d > m_outer ? 0.0f : float(std::clamp(keyframeValue(m_levels, d), 0.0, 1.0));
    }
    // The levels of row y (y up) at every pixel's centre, for 0…width. Where the stops hold one
    // level (inside the first ones and out from the last ones) the level is known without the
    // distance's root or a walk through the stops; elsewhere it is levelAt()'s.
    template <class Store> void forRow(int y, Store store) const
    {
        const double py = y + 0.5 - m_center.y();
        const double pySquared = py * py;
        for (int x = 0; x < m_width; ++x) {
            if (m_white) {
                store(x, 1.0f);
                continue;
            }
            const double px = x + 0.5 - m_center.x();
            const double squared = px * px + pySquared;
            if (squared <= m_innerSquared)
                store(x, m_innerLevel);
            else if (squared > m_outerSquared)
                store(x, 0.0f);
            else if (squared >= m_tailSquared)
                store(x, m_tailLevel);
            else
                store(x, levelAt(x + 0.5, y + 0.5));
        }
    }
    // at(x, y) of the columns 0…count − 1 of row y, into levels[0], levels[step], levels[2 · step]…:
    // four at once where the processor has 256-bit vectors, in the same doubles.
    void atRow(int y, int count, float *levels, std::ptrdiff_t step) const;
    bool isWhite() const { return m_white; }
    QRect extent() const { return QRect(0, 0, m_width, m_height); }

private:
    int wideAtRow(int y, int count, float *levels, std::ptrdiff_t step) const;

    KeyframeCurve m_levels;
    QPointF m_center;
    double m_outer = 0;
    // The flat parts of the stops: up to m_inner the first level, from m_tail to the outer
    // radius the last one (squared distances, a hair inside each border, where the levels on
    // both sides agree).
    double m_innerSquared = -1;
    double m_tailSquared = 0;
    double m_outerSquared = 0;
    float m_innerLevel = 0;
    float m_tailLevel = 0;
    int m_width = 0;
    int m_height = 0;
    bool m_white = false; // no gradient can be drawn: opaque white over the whole size
};

// A grey mask of size (width and height truncated to whole pixels) whose level at distance d from
// `center` follows the stops, black beyond the outer radius. With no pixels, no stops or an outer
// radius not above 0 it is opaque white over (0, 0, width, height), so a masked layer shows whole.
CIImage radialGradientMask(const RadialMaskStops &stops, QPointF center, QSizeF size);

} // namespace quorvel
