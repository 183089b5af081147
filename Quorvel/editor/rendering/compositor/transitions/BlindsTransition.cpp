/*
 * Opens ten horizontal blinds onto the incoming picture, one shortly after another.
 * blindsMaskValue() gives the mask's value at one grid point, and both render paths use it, so
 * they open the blinds alike. render() builds a mask image and cuts hard if it gets none;
 * renderPremultiplied() hands the same function to the 8-bit wipe.
 */
#include "Quorvel/editor/rendering/compositor/transitions/BlindsTransition.h"

#include "Quorvel/editor/rendering/compositor/transitions/CoreImageSteps.h"
#include "Quorvel/editor/rendering/compositor/transitions/MaskWipe.h"
#include "shared/process/LoggingService.h"

#include <cmath>
#include <numbers>

namespace quorvel {

namespace {

double blindsMaskValue(double p, int i, int j, int m, int n)
{
    (void)j;
    (void)n;
    // Ten blinds, each opening from its centre line; the top one starts first.
    const double e = m / 10.0;
    // 0 on a blind's centre line, rising to 1 at its borders.
    const double f = std::abs(std::fmod(double(i), e) / e - 0.5) * 2;
    // The blind's index from 0 to 9, held at 9 so that rounding near the last row can't start an
    // eleventh.
    const double k = std::floor(std::min(i / e, 9.0));
    // Each blind takes 0.7 of the progress and starts 0.03 after the one before, so the last runs
    // from 0.27 to 0.97 and is fully open before the end.
    const double d = (p - 0.03 * k) / 0.7;
    // The overshoot to -0.1 and 1.1 moves the soft band, 0.1 to each side of `reach`, clear of the
    // blind when it is shut or open. At p = 0.35 the first blind has d = 0.5 and reach 0.5: points
    // with f below 0.4 are white, those above 0.6 black.
    const double reach = d <= 0 ? -0.1 : (d > 1 ? 1.1 : 1.2 * d - 0.1);
    const double g = reach - 0.1;
    if (f < g)
        return 1;
    if (f > reach + 0.1)
        return 0;
    return 1 - (f - g) / 0.2;
}

} // namespace

CIImage BlindsTransition::render(const CIImage &outgoing, const CIImage &incoming, double progress,
                                  const QRectF &extent) const
{
    return coreimage::renderInFrame(outgoing, incoming, progress, extent, [](const CIImage &from, const CIImage &to,
                                                                            double p, double w, double h) {
        const std::optional<CIImage> mask = maskWipeMask(w, h, [p](int i, int j, int m, int n) {
            return blindsMaskValue(p, i, j, m, n);
        });
        if (!mask) {
            LoggingService::log(QStringLiteral("[BlindsTransition] ⚠️ Blinds mask generation failed — falling back to hard cut"));
            return hardCut(from, to, p, w, h);
        }
        return maskWipe(from, to, *mask, w, h);
    });
}

std::optional<QImage> BlindsTransition::renderPremultiplied(const QImage &outgoing, const QImage &incoming,
                                                          double progress) const
{
    return maskWipePremultiplied(outgoing, incoming, progress,
                                 [progress](int i, int j, int m, int n) { return blindsMaskValue(progress, i, j, m, n); });
}

} // namespace quorvel
