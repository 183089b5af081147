/*
 * Crossfades two frames while both are warped by the same blurred noise map. The outgoing frame's
 * warp grows from zero over the first half, and the incoming frame's warp shrinks to zero over the
 * second, so each end of the transition shows an undistorted picture.
 */
#include "Quorvel/editor/rendering/compositor/MorphTransition.h"

#include "Quorvel/editor/rendering/compositor/CoreImageSteps.h"
#include "shared/process/LoggingService.h"

namespace quorvel {

CIImage MorphTransition::render(const CIImage &outgoing, const CIImage &incoming, double progress,
                                const QRectF &extent) const
{
    return coreimage::renderInFrame(outgoing, incoming, progress, extent, [](const CIImage &from, const CIImage &to,
                                                                            double p, double w, double h) {
        const QRectF frame(0, 0, w, h);
        std::optional<CIFilter> filter = CIFilter::named(QStringLiteral("CIDisplacementDistortion"));
        // Without the distortion filter the transition still plays, as a plain opacity blend with
        // the same weights as the warped one.
        if (!filter) {
            LoggingService::log(QStringLiteral(
                "[MorphTransition] ⚠️ CIDisplacementDistortion filter unavailable — falling back to plain crossfade"));
            return coreimage::over(imageWithOpacity(to, p), imageWithOpacity(from, 1 - p), frame);
        }
        const CIImage white = coreimage::colorImage(1, 1, 1, 1, frame);
        CIImage map = coreimage::filtered(QStringLiteral("CIRandomGenerator"), {{kCIInputImageKey, white}})
                          .value_or(white)
                          .cropped(frame);
        // Blurring the noise makes neighbouring pixels move by similar amounts, so the picture
        // bends instead of breaking into grain.
        map = coreimage::blurred(map, 20.0, frame);
        const double amount = 0.05 * std::min(w, h);
        filter->setValue(QStringLiteral("inputDisplacementImage"), map);
        // One filter serves both frames: the map stays set, while image and scale are replaced
        // before each output is taken.
        auto displaced = [&](const CIImage &image, double scale) {
            filter->setValue(kCIInputImageKey, image);
            filter->setValue(kCIInputScaleKey, scale);
            return filter->outputImage().value_or(image).cropped(frame);
        };
        // For a 1920 × 1080 frame the amount is 54: at p 0.25 the scales are 27 and 54, at p 0.75
        // they are 54 and 27.
        const CIImage a = displaced(from, p <= 0.5 ? 2 * p * amount : amount);
        const CIImage b = displaced(to, p <= 0.5 ? amount : 2 * (1 - p) * amount);
        return coreimage::over(imageWithOpacity(b, p), imageWithOpacity(a, 1 - p), frame);
    });
}

} // namespace quorvel
