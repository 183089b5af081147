/*
 * Sweeps a soft-edged hand around the centre to uncover the incoming picture. clockMaskValue()
 * turns a grid point into a fraction of a turn and compares it with the progress; both render
 * paths use it, so they agree on where the hand stands. render() cuts hard if no mask can be made.
 */
#include "Quorvel/editor/rendering/compositor/transitions/ClockWipeTransition.h"

#include "Quorvel/editor/rendering/compositor/transitions/CoreImageSteps.h"
#include "Quorvel/editor/rendering/compositor/transitions/MaskWipe.h"
#include "shared/process/LoggingService.h"

#include <cmath>
#include <numbers>

namespace quorvel {

namespace {

double clockMaskValue(double p, int i, int j, int m, int n)
{
    // The hand's angle from 12 o'clock, clockwise, as a fraction of a turn (on the grid).
    double a = std::atan2(j - n / 2.0, -(i - m / 2.0));
    // atan2 gives negative angles for the left half; a full turn is added so the fraction runs on
    // from 0.5 towards 1 there.
    if (a < 0)
        a += 2 * std::numbers::pi;
    a /= 2 * std::numbers::pi;
    // The hand's edge is a ramp 0.03 of a turn wide, centred on p. At p = 0.5 a point at 0.25 is
    // already white, one at 0.75 still black, and one at 0.49 gets 1 - 0.005 / 0.03, about 0.83.
    if (a < p - 0.015)
        return 1;
    if (a > p + 0.015)
        return 0;
    return 1 - (a - (p - 0.015)) / 0.03;
}

} // namespace

CIImage ClockWipeTransition::render(const CIImage &outgoing, const CIImage &incoming, double progress,
                                  const QRectF &extent) const
{
    return coreimage::renderInFrame(outgoing, incoming, progress, extent, [](const CIImage &from, const CIImage &to,
                                                                            double p, double w, double h) {
        const std::optional<CIImage> mask = maskWipeMask(w, h, [p](int i, int j, int m, int n) {
            return clockMaskValue(p, i, j, m, n);
        });
        if (!mask) {
            LoggingService::log(QStringLiteral("[ClockWipeTransition] ⚠️ Clock mask generation failed — falling back to hard cut"));
            return hardCut(from, to, p, w, h);
        }
        return maskWipe(from, to, *mask, w, h);
    });
}

std::optional<QImage> ClockWipeTransition::renderPremultiplied(const QImage &outgoing, const QImage &incoming,
                                                          double progress) const
{
    return maskWipePremultiplied(outgoing, incoming, progress,
                                 [progress](int i, int j, int m, int n) { return clockMaskValue(progress, i, j, m, n); });
}

} // namespace quorvel
