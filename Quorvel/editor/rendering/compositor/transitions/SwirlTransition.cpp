#include "Quorvel/editor/rendering/compositor/transitions/SwirlTransition.h"

#include "Quorvel/editor/rendering/compositor/transitions/CoreImageSteps.h"
#include "shared/process/LoggingService.h"

#include <numbers>

namespace quorvel {

CIImage SwirlTransition::render(const CIImage &outgoing, const CIImage &incoming, double progress,
                                const QRectF &extent) const
{
    return coreimage::renderInFrame(outgoing, incoming, progress, extent, [](const CIImage &from, const CIImage &to,
                                                                            double p, double w, double h) {
        const QRectF frame(0, 0, w, h);
        std::optional<CIFilter> filter = CIFilter::named(QStringLiteral("CITwirlDistortion"));
        if (!filter) {
            LoggingService::log(QStringLiteral(
                "[SwirlTransition] ⚠️ CITwirlDistortion filter unavailable — falling back to plain crossfade"));
            return crossfade(from, to, p, frame);
        }
        filter->setValue(kCIInputCenterKey, CIVector{w / 2, h / 2});
        filter->setValue(kCIInputRadiusKey, std::hypot(w / 2, h / 2));
        auto twirled = [&](const CIImage &image, double angle) {
            filter->setValue(kCIInputImageKey, image);
            filter->setValue(kCIInputAngleKey, angle);
            const std::optional<CIImage> out = filter->outputImage();
            return out ? out->cropped(frame) : image;
        };
        const double turn = 3 * std::numbers::pi;
        const CIImage swirledFrom = twirled(from, turn * p);
        const CIImage swirledTo = twirled(to, turn * p - turn);
        return crossfade(swirledFrom, swirledTo, p, frame);
    });
}

} // namespace quorvel
