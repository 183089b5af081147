#include "Quorvel/editor/rendering/compositor/transitions/WipeTransition.h"

#include "Quorvel/editor/rendering/compositor/transitions/CoreImageSteps.h"

#include <cmath>

namespace quorvel {

namespace {

// White where the incoming picture shows: a linear gradient from white at `start` to black at
// `end`, extended on both sides, with the mask's coordinates those of the picture (y up).
CIImage wipeMask(WipeTransition::Direction direction, double p, double soft, double width, double height)
{
    const QRectF frame(0, 0, width, height);
    const double wt = std::trunc(width), ht = std::trunc(height);
    if (!(wt >= 1) || !(ht >= 1) || wt * ht > 1 << 28)
        return coreimage::colorImage(0, 0, 0, 1, frame);
    const int w = int(wt), h = int(ht);
    const bool horizontal = direction == WipeTransition::Direction::left || direction == WipeTransition::Direction::right;
    const double length = horizontal ? w : h;
    const double q = p * (length + 2 * soft) - soft;
    double start = q - soft / 2, end = q + soft / 2;
    if (direction == WipeTransition::Direction::right || direction == WipeTransition::Direction::down) {
        start = length - start;
        end = length - end;
    }
    const CIImage gradient = CIImage::generated([=](double x, double y) {
        const double at = horizontal ? x : y;
        const double t = end == start ? (at < start ? 0 : 1) : (at - start) / (end - start);
        const float level = float(1 - std::clamp(t, 0.0, 1.0));
        return CIPixel{level, level, level, 1.0f};
    });
    return gradient.cropped(QRectF(0, 0, w, h));
}

} // namespace

CIImage WipeTransition::render(const CIImage &outgoing, const CIImage &incoming, double progress,
                               const QRectF &extent) const
{
    const Direction direction = m_direction;
    return coreimage::renderInFrame(outgoing, incoming, progress, extent, [direction](const CIImage &from,
                                                                                     const CIImage &to, double p,
                                                                                     double w, double h) {
        const double soft = 0.08 * std::min(w, h);
        return coreimage::throughMask(to, wipeMask(direction, p, soft, w, h), from, QRectF(0, 0, w, h));
    });
}

} // namespace quorvel
