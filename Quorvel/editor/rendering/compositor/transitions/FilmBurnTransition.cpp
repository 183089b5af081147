#include "Quorvel/editor/rendering/compositor/transitions/FilmBurnTransition.h"

#include "Quorvel/editor/rendering/compositor/transitions/CoreImageSteps.h"

#include <cmath>
#include <numbers>

namespace quorvel {

CIImage FilmBurnTransition::render(const CIImage &outgoing, const CIImage &incoming, double progress,
                                   const QRectF &extent) const
{
    return coreimage::renderInFrame(outgoing, incoming, progress, extent, [](const CIImage &from, const CIImage &to,
                                                                            double p, double w, double h) {
        const QRectF frame(0, 0, w, h);
        const CIVector center{1.4 * w * p - 0.2 * w, 0.5 * h};
        const double outer = 0.4 * std::hypot(w, h) * (0.7 * p + 0.3);
        const CIImage clear = coreimage::clearImage(frame);
        const std::optional<CIImage> glow = coreimage::filtered(
            QStringLiteral("CIRadialGradient"), {{kCIInputImageKey, clear},
                                                 {kCIInputCenterKey, center},
                                                 {QStringLiteral("inputRadius0"), 0.0},
                                                 {QStringLiteral("inputRadius1"), outer},
                                                 {QStringLiteral("inputColor0"), CIVector{1, 0.85, 0.5, 1}},
                                                 {QStringLiteral("inputColor1"), CIVector{1, 0.85, 0.5, 0}}});
        const CIImage burn = imageWithOpacity(glow.value_or(clear).cropped(frame), 0.8 * std::sin(std::numbers::pi * p));
        const double a = p <= 0.45 ? 0 : (p - 0.45) / 0.55;
        const CIImage base = crossfade(from, to, a, frame);
        return coreimage::added(burn, base, frame);
    });
}

} // namespace quorvel
