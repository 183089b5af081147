#include "Quorvel/editor/rendering/compositor/transitions/BlurDissolveTransition.h"

#include "Quorvel/editor/rendering/compositor/transitions/CoreImageSteps.h"
#include "Quorvel/editor/rendering/compositor/transitions/PremultipliedLevels.h"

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

// The same steps on the 8-bit pictures: both blurred in levels, then cross-faded in one pass.
std::optional<QImage> BlurDissolveTransition::renderPremultiplied(const QImage &outgoing, const QImage &incoming,
                                                                  double progress) const
{
    if (!CIFilter::named(QStringLiteral("CIGaussianBlur")))
        return std::nullopt;
    const double radius = blurRadius(progress, outgoing.width(), outgoing.height());
    const double sigma = blurs(radius) ? radius : 0.0;
    const premultiplied::LevelPicture a = premultiplied::blurredLevels(outgoing, sigma);
    const premultiplied::LevelPicture b = premultiplied::blurredLevels(incoming, sigma);
    return premultiplied::drawnByRows(outgoing.size(), [&](int row, QRgb *line) {
        for (int column = 0; column < a.width(); ++column)
            line[column] = imagefilters::wordOfPixel(premultiplied::crossfadedPixel(a.at(column, row), b.at(column, row), progress));
    });
}

} // namespace quorvel
