#include "Quorvel/editor/rendering/compositor/transitions/BlurDissolveTransition.h"

#include "Quorvel/editor/rendering/compositor/transitions/CoreImageSteps.h"
#include "Quorvel/editor/rendering/compositor/transitions/PremultipliedLevels.h"

#include <algorithm>
#include <cstdint>
#include <numbers>

namespace quorvel {

namespace {

// The blur's radius at p: it peaks halfway at 6 % of the shorter side; at half a pixel or less
// the pictures are left sharp.
double blurRadius(double p, double w, double h) { return std::min(w, h) * 0.06 * std::sin(std::numbers::pi * p); }
bool blurs(double radius) { return radius > 0.5; }

} // namespace

CIImage BlurDissolveTransition::render(const CIImage &outgoing, const CIImage &incoming, double progress,
                                       const QRectF &extent) const
{
    return coreimage::renderInFrame(outgoing, incoming, progress, extent, [](const CIImage &from, const CIImage &to,
                                                                            double p, double w, double h) {
        const QRectF frame(0, 0, w, h);
        const double radius = blurRadius(p, w, h);
        const bool blur = blurs(radius);
        const CIImage a = blur ? coreimage::blurred(from, radius, frame) : from;
        const CIImage b = blur ? coreimage::blurred(to, radius, frame) : to;
        return crossfade(a, b, p, frame);
    });
}

// The same picture on the 8-bit pictures with one blur instead of two: a blur is a weighted sum of
// pixels, so blurring the cross-fade of the two pictures gives what cross-fading their blurs does.
// The cross-fade is kept in levels, a 256th of a byte, so its rounding stays below what a word
// shows; it is within a level of the float layer's picture.
std::optional<QImage> BlurDissolveTransition::renderPremultiplied(const QImage &outgoing, const QImage &incoming,
                                                                  double progress) const
{
    if (!CIFilter::named(QStringLiteral("CIGaussianBlur")))
        return std::nullopt;
    const double radius = blurRadius(progress, outgoing.width(), outgoing.height());
    const double sigma = blurs(radius) ? radius : 0.0;
    const QImage from = premultiplied::inPictureForm(outgoing), to = premultiplied::inPictureForm(incoming);
    // Each picture's share in 256ths, as imageWithOpacity() weighs it: kept whole from keptOpacity on.
    const int take = progress >= keptOpacity ? premultiplied::fullWeight : premultiplied::weightOf(progress);
    const int keep = 1 - progress >= keptOpacity ? premultiplied::fullWeight : premultiplied::fullWeight - take;
    const int width = from.width();
    const premultiplied::LevelPicture mixed = premultiplied::levelsDrawnByRows(from.size(), [&](int row, std::uint16_t *line) {
        const QRgb *a = premultiplied::wordsOf(from, row), *b = premultiplied::wordsOf(to, row);
        for (int column = 0; column < width; ++column, line += 4) {
            const QRgb p = a[column], q = b[column];
            // A level is a byte times 256: the sum of the two shares is one already, held to a
            // byte's range where both sides are kept whole.
            const int alpha = std::min(255 * premultiplied::levelsPerByte, qAlpha(p) * keep + qAlpha(q) * take);
            line[0] = std::uint16_t(std::min(alpha, qRed(p) * keep + qRed(q) * take));
            line[1] = std::uint16_t(std::min(alpha, qGreen(p) * keep + qGreen(q) * take));
            line[2] = std::uint16_t(std::min(alpha, qBlue(p) * keep + qBlue(q) * take));
            line[3] = std::uint16_t(alpha);
        }
    });
    const premultiplied::LevelPicture blurred = premultiplied::blurredLevels(mixed, sigma);
    // Each level back to its byte, rounded half up, the colour held to the alpha.
    return premultiplied::drawnByRows(outgoing.size(), [&](int row, QRgb *line) {
        for (int column = 0; column < width; ++column) {
            const std::uint16_t *l = blurred.levelsAt(column, row);
            const int alpha = (l[3] + 128) >> 8;
            line[column] = qRgba(std::min(alpha, (l[0] + 128) >> 8), std::min(alpha, (l[1] + 128) >> 8), std::min(alpha, (l[2] + 128) >> 8),
                                 alpha);
        }
    });
}

} // namespace quorvel
