#include "Quorvel/editor/rendering/compositor/transitions/FilmBurnTransition.h"

#include "Quorvel/editor/rendering/compositor/transitions/CoreImageSteps.h"
#include "Quorvel/editor/rendering/compositor/transitions/PremultipliedPictures.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quorvel {

namespace {

// The burn's centre travels from left of the frame to right of it as its disc grows; it glows
// most halfway, and the pictures cross-fade behind it from 45 % on.
struct Burn {
    CIVector center;
    double outer;
    double opacity;
    double crossfade;
};

Burn burnAt(double p, double w, double h)
{
    return {CIVector{1.4 * w * p - 0.2 * w, 0.5 * h}, 0.4 * std::hypot(w, h) * (0.7 * p + 0.3),
            0.8 * std::sin(std::numbers::pi * p), p <= 0.45 ? 0 : (p - 0.45) / 0.55};
}

const CIVector burnColor{1, 0.85, 0.5, 1}, burnEdge{1, 0.85, 0.5, 0};

} // namespace

CIImage FilmBurnTransition::render(const CIImage &outgoing, const CIImage &incoming, double progress,
                                   const QRectF &extent) const
{
    return coreimage::renderInFrame(outgoing, incoming, progress, extent, [](const CIImage &from, const CIImage &to,
                                                                            double p, double w, double h) {
        const QRectF frame(0, 0, w, h);
        const Burn burn = burnAt(p, w, h);
        const CIImage clear = coreimage::clearImage(frame);
        const std::optional<CIImage> glow = coreimage::filtered(
            QStringLiteral("CIRadialGradient"), {{kCIInputImageKey, clear},
                                                 {kCIInputCenterKey, burn.center},
                                                 {QStringLiteral("inputRadius0"), 0.0},
                                                 {QStringLiteral("inputRadius1"), burn.outer},
                                                 {QStringLiteral("inputColor0"), burnColor},
                                                 {QStringLiteral("inputColor1"), burnEdge}});
        const CIImage light = imageWithOpacity(glow.value_or(clear).cropped(frame), burn.opacity);
        const CIImage base = crossfade(from, to, burn.crossfade, frame);
        return coreimage::added(light, base, frame);
    });
}

// The same steps pixel by pixel in one pass. Beyond the disc the glow is exactly clear, and
// light added to a picture that is clear leaves it as it is, so only the disc's columns of a row
// compute the glow.
std::optional<QImage> FilmBurnTransition::renderPremultiplied(const QImage &outgoing, const QImage &incoming,
                                                              double progress) const
{
    const QImage from = premultiplied::inPictureForm(outgoing), to = premultiplied::inPictureForm(incoming);
    const int width = from.width(), height = from.height();
    const Burn burn = burnAt(progress, width, height);
    const imagefilters::RadialGradient glow{burn.center[0], burn.center[1], 0.0, burn.outer,
                                            imagefilters::premultipliedColor(burnColor),
                                            imagefilters::premultipliedColor(burnEdge)};
    // A pixel at least this far from the centre along one axis lies beyond the disc.
    const double reach = burn.outer + 1;
    const int firstColumn = std::clamp(int(std::floor(burn.center[0] - reach)), 0, width);
    const int endColumn = std::clamp(int(std::ceil(burn.center[0] + reach)), firstColumn, width);
    return premultiplied::drawnByRows(from.size(), [&](int row, QRgb *line) {
        const QRgb *a = premultiplied::wordsOf(from, row), *b = premultiplied::wordsOf(to, row);
        const double y = height - row - 0.5; // the pixel centre, y up
        const bool lit = std::abs(y - burn.center[1]) < reach;
        for (int column = 0; column < width; ++column) {
            const CIPixel base = premultiplied::crossfadedPixel(imagefilters::pixelOfWord(a[column]),
                                                                imagefilters::pixelOfWord(b[column]), burn.crossfade);
            if (!lit || column < firstColumn || column >= endColumn) {
                line[column] = imagefilters::wordOfPixel(base);
                continue;
            }
            const CIPixel light = premultiplied::pixelWithOpacity(glow.at(column + 0.5, y), burn.opacity);
            line[column] = imagefilters::wordOfPixel(imagefilters::additionPixel(light, base));
        }
    });
}

} // namespace quorvel
