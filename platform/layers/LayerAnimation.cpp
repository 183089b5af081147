/*
 * Turns a media time into the value an animation shows at that moment. BasicAnimation::valueAt
 * makes the time a linear fraction of the duration, evaluateTiming bends it along the chosen
 * curve, and the result interpolates between the end values. No state is kept here between calls.
 */
#include "platform/layers/LayerAnimation.h"

#include "platform/foundation/Clock.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace quorvel::layers {

double mediaTime()
{
    const auto sinceEpoch = Clock::shared()->now().time_since_epoch();
    return std::chrono::duration<double>(sinceEpoch).count();
}

namespace {

// The cubic Bézier timing curves with the platform's control points, solved for x by bisection.
double cubicBezierY(double x1, double y1, double x2, double y2, double x)
{
    const auto bezier = [](double p1, double p2, double t) {
        const double u = 1 - t;
        return 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t;
    };
    // With both control x values in [0, 1], x never falls as t grows, so bisection closes in on
    // the right t; 40 halvings narrow it to under 1e-12.
    double low = 0, high = 1, t = x;
    for (int i = 0; i < 40; ++i) {
        t = (low + high) / 2;
        if (bezier(x1, x2, t) < x)
            low = t;
        else
            high = t;
    }
    return bezier(y1, y2, t);
}

} // namespace

double evaluateTiming(TimingFunction function, double fraction)
{
    const double x = std::clamp(fraction, 0.0, 1.0);
    switch (function) {
    case TimingFunction::linear:
        return x;
    case TimingFunction::easeIn:
        return cubicBezierY(0.42, 0, 1, 1, x);
    case TimingFunction::easeOut:
        return cubicBezierY(0, 0, 0.58, 1, x);
    case TimingFunction::easeInEaseOut:
        return cubicBezierY(0.42, 0, 0.58, 1, x);
    }
    return x;
}

std::optional<double> BasicAnimation::valueAt(double now) const
{
    if (now < beginTime)
        return std::nullopt;
    // A zero duration must not reach the division below. The end instant already counts as ended,
    // so from then on only fillsForwards yields a value.
    if (duration <= 0 || hasEnded(now)) {
        if (fillsForwards || !removedOnCompletion)
            return fillsForwards ? std::optional<double>(toValue) : std::nullopt;
        return std::nullopt;
    }
    // Linear from 10 to 20 over 0.25 s gives 15 at 0.125 s.
    const double eased = evaluateTiming(timingFunction, (now - beginTime) / duration);
    return fromValue + (toValue - fromValue) * eased;
}

} // namespace quorvel::layers
