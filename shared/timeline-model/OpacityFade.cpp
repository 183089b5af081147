#include "shared/timeline-model/OpacityFade.h"

#include <algorithm>
#include <cmath>

namespace quorvel::OpacityFade {

namespace {

std::optional<double> fadeLength(const std::optional<double> &seconds)
{
    if (!seconds || !std::isfinite(*seconds) || !(*seconds > 0))
        return std::nullopt;
    return *seconds;
}

} // namespace

double curveLevel(SegmentFadeCurve curve, double progress)
{
    const double p = std::isnan(progress) ? 0 : std::clamp(progress, 0.0, 1.0);
    switch (curve) {
    case SegmentFadeCurve::easeIn:
        return p * p;
    case SegmentFadeCurve::easeInOut:
        return p * p * (3 - 2 * p);
    case SegmentFadeCurve::linear:
        break;
    }
    return p;
}

bool hasFades(const SegmentModel &segment)
{
    return fadeLength(segment.opacityFadeIn) || fadeLength(segment.opacityFadeOut);
}

double level(const SegmentModel &segment, double time)
{
    const SegmentFadeCurve curve = segment.opacityFadeCurve.value_or(SegmentFadeCurve::linear);
    // Shown past its own time (the frame held after its end, its media under a transition
    // before its start, the instant of its end on the canvas), a clip keeps the level of its
    // nearest end.
    const double duration = std::max(segment.duration, 0.0);
    const double into = std::isfinite(time - segment.targetStart) ? std::clamp(time - segment.targetStart, 0.0, duration) : 0.0;
    double result = 1;
    if (const auto in = fadeLength(segment.opacityFadeIn))
        result *= curveLevel(curve, into / *in);
    if (const auto out = fadeLength(segment.opacityFadeOut))
        result *= curveLevel(curve, (duration - into) / *out);
    return result;
}

} // namespace quorvel::OpacityFade
