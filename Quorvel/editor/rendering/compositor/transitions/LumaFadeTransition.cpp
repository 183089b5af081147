#include "Quorvel/editor/rendering/compositor/transitions/LumaFadeTransition.h"

#include "Quorvel/editor/rendering/compositor/transitions/CoreImageSteps.h"
#include "Quorvel/editor/rendering/compositor/transitions/PremultipliedPictures.h"

#include <algorithm>
#include <array>
#include <cstdint>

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
    // outgoing pixel's luma of its straight colour, raised by the bias, premultiplied again. An
    // opaque pixel, as a camera's are, divides by one: its luma is taken without the divisions.
    const float bias = float(2 * progress - 1);
    const float red = float(0.299), green = float(0.587), blue = float(0.114);
    const QImage from = premultiplied::inPictureForm(outgoing);
    // A byte's level, the very float its division gives.
    std::array<float, 256> unit;
    for (int v = 0; v < 256; ++v)
        unit[size_t(v)] = float(v) / 255.0f;
    const int width = from.width();
    return premultiplied::mixedByRowWeights(from, incoming, [&](int row, std::uint16_t *weights) {
        const QRgb *line = premultiplied::wordsOf(from, row);
        for (int x = 0; x < width; ++x) {
            const QRgb pixel = line[x];
            const int alpha = qAlpha(pixel);
            float level = 0;
            if (alpha == 255) {
                const float luma = red * unit[size_t(qRed(pixel))] + green * unit[size_t(qGreen(pixel))]
                                   + blue * unit[size_t(qBlue(pixel))];
                level = luma + bias;
            } else if (alpha > 0) {
                const float a = float(alpha) / 255.0f;
                const float luma = red * (float(qRed(pixel)) / 255.0f / a) + green * (float(qGreen(pixel)) / 255.0f / a)
                                   + blue * (float(qBlue(pixel)) / 255.0f / a);
                level = (luma * a / a + bias) * a;
            }
            weights[x] = premultiplied::weightOfLevel(std::clamp(level, 0.0f, 1.0f));
        }
    });
}

} // namespace quorvel
