/*
 * Draws one frame of a ripple by setting up Core Image's ripple filter inside the callback given
 * to coreimage::renderInFrame, which supplies the pictures, the progress and the frame's size.
 * Both ways the filter can fail end in a logged crossfade over the same frame.
 */
#include "Quorvel/editor/rendering/compositor/transitions/RippleTransition.h"

#include "Quorvel/editor/rendering/compositor/transitions/CoreImageSteps.h"
#include "shared/process/LoggingService.h"

namespace quorvel {

CIImage RippleTransition::render(const CIImage &outgoing, const CIImage &incoming, double progress,
                                 const QRectF &extent) const
{
    return coreimage::renderInFrame(outgoing, incoming, progress, extent, [](const CIImage &from, const CIImage &to,
                                                                            double p, double w, double h) {
        const QRectF frame(0, 0, w, h);
        std::optional<CIFilter> filter = CIFilter::named(QStringLiteral("CIRippleTransition"));
        if (!filter) {
            LoggingService::log(QStringLiteral(
                "[RippleTransition] ⚠️ CIRippleTransition filter unavailable — falling back to crossfade"));
            return crossfade(from, to, p, frame);
        }
        filter->setValue(kCIInputImageKey, from);
        filter->setValue(kCIInputTargetImageKey, to);
        filter->setValue(kCIInputTimeKey, p);
        filter->setValue(kCIInputCenterKey, CIVector{w / 2, h / 2});
        // The ring's width follows the shorter side, so it keeps its proportion at any size: a
        // 1920 by 1080 frame gives 108.
        filter->setValue(QStringLiteral("inputWidth"), 0.1 * std::min(w, h));
        filter->setValue(kCIInputScaleKey, 15.0);
        filter->setValue(QStringLiteral("inputShadingImage"), coreimage::colorImage(0.5, 0.5, 0.5, 1, frame));
        filter->setValue(kCIInputExtentKey, CIVector{0, 0, w, h});
        const std::optional<CIImage> out = filter->outputImage();
        // A filter that was found can still give no image, so this is checked apart from the
        // lookup above.
        if (!out) {
            LoggingService::log(QStringLiteral(
                "[RippleTransition] ⚠️ CIRippleTransition produced no output — falling back to crossfade"));
            return crossfade(from, to, p, frame);
        }
        return out->cropped(frame);
    });
}

} // namespace quorvel
