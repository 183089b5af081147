#include "Quorvel/editor/rendering/compositor/transitions/LumaFadeTransition.h"

#include "Quorvel/editor/rendering/compositor/transitions/CoreImageSteps.h"
#include "Quorvel/editor/rendering/compositor/transitions/PremultipliedPictures.h"

#include <algorithm>

namespace quorvel {

CIImage LumaFadeTransition::render(const CIImage &outgoing, const CIImage &incoming, double progress,
                                   const QRectF &extent) const
{
    return coreimage::renderInFrame(outgoing, incoming, progress, extent, [](const CIImage &from, const CIImage &to,
                                                                            double p, double w, double h) {
        const QRectF frame(0, 0, w, h);
        const CIVector lumaRow{0.299, 0.587, 0.114, 0};
        const CIImage luma = coreimage::colorMatrix(from, lumaRow, lumaRow, lumaRow, {0, 0, 0, 1}, {0, 0, 0, 0});
        const double b = 2 * p - 1;
        const CIImage mask =
            coreimage::colorMatrix(luma, {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}, {b, b, b, 0}).cropped(frame);
        return coreimage::throughMask(to, mask, from, frame);
    });
}

std::optional<QImage> LumaFadeTransition::renderPremultiplied(const QImage &outgoing, const QImage &incoming,
                                                              double progress) const
{
    // The mask's level as the two colour matrices above give it, step for step in float: the
    // outgoing pixel's luma of its straight colour, raised by the bias, premultiplied again.
    const float bias = float(2 * progress - 1);
    const float red = float(0.299), green = float(0.587), blue = float(0.114);
    return premultiplied::mixedByLevelOf(outgoing, incoming, [=](QRgb pixel) {
        const float a = float(qAlpha(pixel)) / 255.0f;
        if (a <= 0.0f)
            return 0.0;
        const float luma = red * (float(qRed(pixel)) / 255.0f / a) + green * (float(qGreen(pixel)) / 255.0f / a)
                           + blue * (float(qBlue(pixel)) / 255.0f / a);
        const float level = (luma * a / a + bias) * a;
        return double(std::clamp(level, 0.0f, 1.0f));
    });
}

} // namespace quorvel
