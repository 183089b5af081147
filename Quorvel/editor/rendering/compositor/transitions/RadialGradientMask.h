#pragma once

#include "platform/imagefilters/CIImage.h"

#include <QPointF>
#include <QSizeF>

#include <utility>
#include <vector>

namespace quorvel {

// (radius in pixels, grey level 0…1) pairs in ascending radius; the last radius is the outer one.
using RadialMaskStops = std::vector<std::pair<double, double>>;

// A grey mask of size (width and height truncated to whole pixels) whose level at distance d from
// `center` follows the stops, black beyond the outer radius. With no pixels, no stops or an outer
// radius not above 0 it is opaque white over (0, 0, width, height), so a masked layer shows whole.
CIImage radialGradientMask(const RadialMaskStops &stops, QPointF center, QSizeF size);

} // namespace quorvel
