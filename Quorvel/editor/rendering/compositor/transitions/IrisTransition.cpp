#include "Quorvel/editor/rendering/compositor/transitions/IrisTransition.h"

#include "Quorvel/editor/rendering/compositor/transitions/CoreImageSteps.h"
#include "Quorvel/editor/rendering/compositor/transitions/RadialGradientMask.h"

#include <cmath>

namespace quorvel {

CIImage IrisTransition::render(const CIImage &outgoing, const CIImage &incoming, double progress,
                               const QRectF &extent) const
{
    const Variant variant = m_variant;
    return coreimage::renderInFrame(outgoing, incoming, progress, extent, [variant](const CIImage &from,
                                                                                   const CIImage &to, double p,
                                                                                   double w, double h) {
        const QRectF frame(0, 0, w, h);
        const double s = coreimage::eased(p);
        const double half = std::hypot(w / 2, h / 2);
        const double radius = variant == Variant::open ? s * half : (1 - s) * half;
        const double edge = 0.015 * std::min(w, h);
        const RadialMaskStops stops{{0, 1}, {std::max(radius - edge, 0.0), 1}, {radius + edge, 0}, {radius + edge + 0.001, 0}};
        const CIImage mask = radialGradientMask(stops, QPointF(w / 2, h / 2), QSizeF(w, h));
        return variant == Variant::open ? coreimage::throughMask(to, mask, from, frame)
                                        : coreimage::throughMask(from, mask, to, frame);
    });
}

} // namespace quorvel
