#include "Quorvel/editor/rendering/compositor/transitions/BlurDissolveTransition.h"

#include "Quorvel/editor/rendering/compositor/transitions/CoreImageSteps.h"

#include <numbers>

namespace quorvel {

CIImage BlurDissolveTransition::render(const CIImage &outgoing, const CIImage &incoming, double progress,
                                       const QRectF &extent) const
{
    return coreimage::renderInFrame(outgoing, incoming, progress, extent, [](const CIImage &from, const CIImage &to,
                                                                            double p, double w, double h) {
        const QRectF frame(0, 0, w, h);
        const double radius = std::min(w, h) * 0.06 * std::sin(std::numbers::pi * p);
        const bool blur = radius > 0.5;
        const CIImage a = blur ? coreimage::blurred(from, radius, frame) : from;
        const CIImage b = blur ? coreimage::blurred(to, radius, frame) : to;
        return crossfade(a, b, p, frame);
    });
}

} // namespace quorvel
