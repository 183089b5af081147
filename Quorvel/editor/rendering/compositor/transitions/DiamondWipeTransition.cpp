/*
 * Draws a wipe through a mask shaped as a diamond, which grows from the frame's centre as progress
 * rises. The float path and the premultiplied one take their mask values from the same function,
 * so both follow one shape and edge. Only the float path here falls back to a hard cut, when it
 * gets no mask.
 */
#include "Quorvel/editor/rendering/compositor/transitions/DiamondWipeTransition.h"

#include "Quorvel/editor/rendering/compositor/transitions/CoreImageSteps.h"
#include "Quorvel/editor/rendering/compositor/transitions/MaskWipe.h"
#include "shared/process/LoggingService.h"

#include <cmath>
#include <numbers>

namespace quorvel {

namespace {

double diamondMaskValue(double p, int i, int j, int m, int n)
{
    // Distance in half-widths plus half-heights: 0 at the centre, 1 at the middle of a side, 2 in
    // a corner.
    const double q = std::abs(i - m / 2.0) / (m / 2.0) + std::abs(j - n / 2.0) / (n / 2.0);
    // The factor exceeds 2 so that at p = 1 g is 2.04, past the corners, and the whole mask is 1.
    const double f = 2.1 * p;
    const double g = f - 0.06;
    if (q < g)
        return 1;
    if (q > f + 0.06)
        return 0;
    // Linear across the soft edge: at p = 0.5, g is 0.99, so q = 1.05 gives 0.5.
    return 1 - (q - g) / 0.12;
}

} // namespace

CIImage DiamondWipeTransition::render(const CIImage &outgoing, const CIImage &incoming, double progress,
                                  const QRectF &extent) const
{
    return coreimage::renderInFrame(outgoing, incoming, progress, extent, [](const CIImage &from, const CIImage &to,
                                                                            double p, double w, double h) {
        const std::optional<CIImage> mask = maskWipeMask(w, h, [p](int i, int j, int m, int n) {
            return diamondMaskValue(p, i, j, m, n);
        });
        if (!mask) {
            LoggingService::log(QStringLiteral("[DiamondWipeTransition] ⚠️ Diamond mask generation failed — falling back to hard cut"));
            return hardCut(from, to, p, w, h);
        }
        return maskWipe(from, to, *mask, w, h);
    });
}

std::optional<QImage> DiamondWipeTransition::renderPremultiplied(const QImage &outgoing, const QImage &incoming,
                                                          double progress) const
{
    return maskWipePremultiplied(outgoing, incoming, progress,
                                 [progress](int i, int j, int m, int n) { return diamondMaskValue(progress, i, j, m, n); });
}

} // namespace quorvel
