#include "Quorvel/editor/rendering/compositor/transitions/ZoomBlurTransition.h"

#include "Quorvel/editor/rendering/compositor/transitions/CoreImageSteps.h"
#include "platform/imagefilters/FilterSupport.h"

namespace quorvel {

CIImage ZoomBlurTransition::render(const CIImage &outgoing, const CIImage &incoming, double progress,
                                   const QRectF &extent) const
{
    return coreimage::renderInFrame(outgoing, incoming, progress, extent, [](const CIImage &from, const CIImage &to,
                                                                            double p, double w, double h) {
        const QRectF frame(0, 0, w, h);
        const QPointF c(w / 2, h / 2);
        const double e = coreimage::eased(p);
        const double k = 1 + 0.15 * e;
        // Only the part of the enlarged picture inside the frame is resampled.
        CIImage zoomed = k == 1 ? from.cropped(frame) : from.transformed(coreimage::scaledAboutTransform(k, k, c), frame);
        const double amount = 0.04 * std::min(w, h) * e;
        if (amount > 0.5) {
            const auto out = coreimage::filtered(QStringLiteral("CIZoomBlur"), {{kCIInputImageKey, zoomed},
                                                                                {kCIInputCenterKey, CIVector{c.x(), c.y()}},
                                                                                {QStringLiteral("inputAmount"), amount}});
            if (out)
                zoomed = out->cropped(frame);
        }
        // The streaked picture faded over the faded incoming one, in one pass.
        const PixelOpacity top(keyframeValue({{0, 1}, {0.5, 0.8}, {0.85, 0.3}, {1, 0}}, p));
        const PixelOpacity base(keyframeValue({{0, 0}, {0.3, 0.4}, {0.7, 0.85}, {1, 1}}, p));
        return imagefilters::combinePixels(zoomed, to, imagefilters::unitedExtent(zoomed, to),
                                           [top, base](const CIPixel &a, const CIPixel &b) {
                                               return imagefilters::sourceOverPixel(top(a), base(b));
                                           })
            .cropped(frame);
    });
}

} // namespace quorvel
