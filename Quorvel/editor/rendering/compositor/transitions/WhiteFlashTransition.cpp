/*
 * Fades the outgoing picture to white over the first half and the incoming one up from white over
 * the second, in a filter-image form and an 8-bit form.
 */
#include "Quorvel/editor/rendering/compositor/transitions/WhiteFlashTransition.h"

#include "Quorvel/editor/rendering/compositor/transitions/CoreImageSteps.h"
#include "Quorvel/editor/rendering/compositor/transitions/PremultipliedPictures.h"

namespace quorvel {

CIImage WhiteFlashTransition::render(const CIImage &outgoing, const CIImage &incoming, double progress,
                                     const QRectF &extent) const
{
    return coreimage::renderInFrame(outgoing, incoming, progress, extent, [](const CIImage &from, const CIImage &to,
                                                                            double p, double w, double h) {
        const QRectF frame(0, 0, w, h);
        // At p = 0.5 the outgoing picture has opacity 0, so the frame is plain white when the
        // pictures change over.
        const CIImage layer = p <= 0.5 ? imageWithOpacity(from, 1 - 2 * p) : imageWithOpacity(to, 2 * p - 1);
        return coreimage::over(layer, coreimage::colorImage(1, 1, 1, 1, frame), frame);
    });
}

std::optional<QImage> WhiteFlashTransition::renderPremultiplied(const QImage &outgoing, const QImage &incoming,
                                                                double progress) const
{
    // Progress is not clamped here, so callers must pass 0…1, as blendTransitionPremultiplied()
    // does; 0.75 gives the incoming picture a weight of one half.
    return progress <= 0.5 ? premultiplied::overWhite(outgoing, premultiplied::weightOf(1 - 2 * progress))
                           : premultiplied::overWhite(incoming, premultiplied::weightOf(2 * progress - 1));
}

} // namespace quorvel
