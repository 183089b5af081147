#include "Quorvel/editor/rendering/compositor/transitions/FilmBurnTransition.h"

#include "Quorvel/editor/rendering/compositor/transitions/CoreImageSteps.h"
#include "Quorvel/editor/rendering/compositor/transitions/PremultipliedPictures.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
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

// The burn's light added to a premultiplied word: each channel summed and held at the alpha,
// the alpha at 255, as "CIAdditionCompositing" holds them.
[[gnu::always_inline]] inline QRgb litWord(QRgb base, const int light[4])
{
    const int alpha = std::min(255, qAlpha(base) + light[3]);
    return qRgba(std::min(alpha, qRed(base) + light[0]), std::min(alpha, qGreen(base) + light[1]), std::min(alpha, qBlue(base) + light[2]),
                 alpha);
}

// The same steps in one pass over the words, to within a level: the cross-fade mixed in words
// (the outgoing word itself before the cross-fade starts), and only the disc's pixels lit. Beyond
// the disc the glow is exactly clear, and light added to a picture leaves it as it is there.
std::optional<QImage> FilmBurnTransition::renderPremultiplied(const QImage &outgoing, const QImage &incoming,
                                                              double progress) const
{
    const QImage from = premultiplied::inPictureForm(outgoing), to = premultiplied::inPictureForm(incoming);
    const int width = from.width(), height = from.height();
    const Burn burn = burnAt(progress, width, height);
    // The glow's premultiplied colour at its centre, at the burn's opacity, in levels of a byte:
    // it falls off linearly to clear at the outer radius.
    const CIPixel centre = premultiplied::pixelWithOpacity(imagefilters::premultipliedColor(burnColor), burn.opacity);
    const float glow[4] = {centre[0] * 255.0f, centre[1] * 255.0f, centre[2] * 255.0f, centre[3] * 255.0f};
    const double cx = burn.center[0], cy = burn.center[1], outer = burn.outer;
    const bool glows = outer > 0 && glow[3] > 0;
    const double reach = outer + 1;
    const int firstColumn = std::clamp(int(std::floor(cx - reach)), 0, width);
    const int endColumn = std::clamp(int(std::ceil(cx + reach)), firstColumn, width);
    // The pictures' shares as crossfade() weighs them; from keptOpacity on a side is kept whole.
    const bool fades = burn.crossfade > 0;
    const std::uint32_t weight = burn.crossfade >= keptOpacity ? premultiplied::fullWeight : std::uint32_t(premultiplied::weightOf(burn.crossfade));
    return premultiplied::drawnByRows(from.size(), [&](int row, QRgb *line) {
        const QRgb *a = premultiplied::wordsOf(from, row), *b = premultiplied::wordsOf(to, row);
        for (int column = 0; column < width; ++column)
            line[column] = fades ? premultiplied::mixedWords(a[column], b[column], weight) : a[column];
        const double dy = height - row - 0.5 - cy; // the pixel centre, y up
        if (!glows || std::abs(dy) >= reach)
            return;
        for (int column = firstColumn; column < endColumn; ++column) {
            const double dx = column + 0.5 - cx;
            const double d = std::sqrt(dx * dx + dy * dy);
            if (d >= outer)
                continue;
            const float fall = float(1 - d / outer);
            const int light[4] = {int(glow[0] * fall + 0.5f), int(glow[1] * fall + 0.5f), int(glow[2] * fall + 0.5f),
                                  int(glow[3] * fall + 0.5f)};
            line[column] = litWord(line[column], light);
        }
    });
}

} // namespace quorvel
