#include "Quorvel/editor/rendering/compositor/transitions/MorphTransition.h"

#include "Quorvel/editor/rendering/compositor/transitions/CoreImageSteps.h"
#include "shared/process/LoggingService.h"

namespace quorvel {

CIImage MorphTransition::render(const CIImage &outgoing, const CIImage &incoming, double progress,
                                const QRectF &extent) const
{
    return coreimage::renderInFrame(outgoing, incoming, progress, extent, [](const CIImage &from, const CIImage &to,
                                                                            double p, double w, double h) {
        const QRectF frame(0, 0, w, h);
        std::optional<CIFilter> filter = CIFilter::named(QStringLiteral("CIDisplacementDistortion"));
        if (!filter) {
            LoggingService::log(QStringLiteral(
                "[MorphTransition] ⚠️ CIDisplacementDistortion filter unavailable — falling back to plain crossfade"));
            return crossfade(from, to, p, frame);
        }
        // The field: noise in cells of 4 % of the shorter side, blurred (20 at 1080 lines) from
        // beyond the frame and stretched about mid-grey. Blurred noise of single pixels is flat
        // grey and moved nothing, so the morph was a plain cross-fade.
        const double unit = std::min(w, h);
        const double cell = std::max(2.0, 0.04 * unit);
        const double radius = std::max(1.0, 20.0 * unit / 1080.0);
        const QRectF reach = frame.adjusted(-3 * radius, -3 * radius, 3 * radius, 3 * radius);
        const CIImage white = coreimage::colorImage(1, 1, 1, 1, frame);
        CIImage map = coreimage::filtered(QStringLiteral("CIRandomGenerator"), {{kCIInputImageKey, white}})
                          .value_or(white);
        map = coreimage::scaledAbout(map, cell, cell, QPointF(0, 0)).cropped(reach);
        map = coreimage::blurred(map, radius, reach).cropped(frame);
        map = coreimage::colorMatrix(map, {3, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, 3, 0}, {0, 0, 0, 1}, {-1, -1, -1, 0});
        const double amount = 0.05 * std::min(w, h);
        filter->setValue(QStringLiteral("inputDisplacementImage"), map);
        auto displaced = [&](const CIImage &image, double scale) {
            filter->setValue(kCIInputImageKey, image);
            filter->setValue(kCIInputScaleKey, scale);
            return filter->outputImage().value_or(image).cropped(frame);
        };
        const CIImage a = displaced(from, p <= 0.5 ? 2 * p * amount : amount);
        const CIImage b = displaced(to, p <= 0.5 ? amount : 2 * (1 - p) * amount);
        return crossfade(a, b, p, frame);
    });
}

} // namespace quorvel
