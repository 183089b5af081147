#include "Quorvel/editor/rendering/compositor/transitions/PixelateTransition.h"

#include "Quorvel/editor/rendering/compositor/transitions/CoreImageSteps.h"

namespace quorvel {

CIImage PixelateTransition::render(const CIImage &outgoing, const CIImage &incoming, double progress,
                                   const QRectF &extent) const
{
    return coreimage::renderInFrame(outgoing, incoming, progress, extent, [](const CIImage &from, const CIImage &to,
                                                                            double p, double w, double h) {
        const QRectF frame(0, 0, w, h);
        const double tent = p <= 0.5 ? 2 * p : 2 * (1 - p);
        const double size = 1 + (0.08 * std::min(w, h) - 1) * tent;
        auto blocks = [&](const CIImage &image) {
            if (size <= 2)
                return image;
            const auto out = coreimage::filtered(QStringLiteral("CIPixellate"),
                                                 {{kCIInputImageKey, image},
                                                  {kCIInputScaleKey, size},
                                                  {kCIInputCenterKey, CIVector{w / 2, h / 2}}});
            return out ? out->cropped(frame) : image;
        };
        return crossfade(blocks(from), blocks(to), p, frame);
    });
}

} // namespace quorvel
