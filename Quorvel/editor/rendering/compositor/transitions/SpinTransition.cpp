#include "Quorvel/editor/rendering/compositor/transitions/SpinTransition.h"

#include "Quorvel/editor/rendering/compositor/transitions/CoreImageSteps.h"

#include <numbers>

namespace quorvel {

CIImage SpinTransition::render(const CIImage &outgoing, const CIImage &incoming, double progress,
                               const QRectF &extent) const
{
    return coreimage::renderInFrame(outgoing, incoming, progress, extent, [](const CIImage &from, const CIImage &to,
                                                                            double p, double w, double h) {
        const QRectF frame(0, 0, w, h);
        const QPointF c(w / 2, h / 2);
        const double e = coreimage::eased(p);
        const double pi = std::numbers::pi;
        auto turned = [&](const CIImage &image, double angle, double scale, double opacity) {
            const CIImage rotated = coreimage::rotatedAbout(image, angle, c).cropped(frame);
            return imageWithOpacity(coreimage::scaledAbout(rotated, scale, scale, c).cropped(frame), opacity);
        };
        return coreimage::over(turned(to, e * pi - pi, 0.3 + 0.7 * e, e), turned(from, e * pi, 1 - 0.7 * e, 1 - e),
                               frame);
    });
}

} // namespace quorvel
