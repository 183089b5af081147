#include "Quorvel/editor/rendering/compositor/transitions/BounceZoomTransition.h"

#include "Quorvel/editor/rendering/compositor/transitions/CoreImageSteps.h"

#include <cmath>
#include <numbers>

namespace quorvel {

CIImage BounceZoomTransition::render(const CIImage &outgoing, const CIImage &incoming, double progress,
                                     const QRectF &extent) const
{
    return coreimage::renderInFrame(outgoing, incoming, progress, extent, [](const CIImage &from, const CIImage &to,
                                                                            double p, double w, double h) {
        const QRectF frame(0, 0, w, h);
        const QPointF c(w / 2, h / 2);
        const double d = p / 0.4;
        const double fromScale = d > 1 ? 1.1 : 1 + 0.1 * d;
        const double toScale = 1 + std::sin(3 * std::numbers::pi * p) * std::exp(-4 * p) * 0.12;
        const CIImage a = coreimage::scaledAbout(from, fromScale, fromScale, c).cropped(frame);
        const CIImage b = coreimage::scaledAbout(to, toScale, toScale, c).cropped(frame);
        return coreimage::over(imageWithOpacity(b, std::min(p / 0.3, 1.0)), imageWithOpacity(a, std::max(1 - d, 0.0)),
                               frame);
    });
}

} // namespace quorvel
