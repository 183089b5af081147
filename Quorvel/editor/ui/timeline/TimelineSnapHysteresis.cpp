/*
 * Chooses, drag step by drag step, which guide a clip's start or end sticks to, remembering the
 * choice in `current` between calls until step() replaces it or clear() drops it.
 */
#include "Quorvel/editor/ui/timeline/TimelineSnapHysteresis.h"

#include <algorithm>
#include <cmath>

namespace quorvel {

std::optional<TimelineSnapHysteresis::Snap> TimelineSnapHysteresis::step(double start, double duration,
                                                                         const QList<double> &guideTimes,
                                                                         double pixelsPerSecond)
{
    if (!(pixelsPerSecond > 0))
        return std::nullopt;
    const double end = start + duration;
    std::optional<Choice> best;
    double bestDistance = capturePoints / pixelsPerSecond;
    for (const double guide : guideTimes) {
        const double toStart = std::abs(guide - start);
        const double toEnd = std::abs(guide - end);
        // `bestDistance` starts as the capture radius and shrinks with every accepted guide. On
        // equal distances the end wins over the start, and a later guide over an earlier one.
        if (toEnd <= std::min(toStart, bestDistance)) {
            best = Choice{guide, false};
            bestDistance = toEnd;
        } else if (toStart <= bestDistance) {
            best = Choice{guide, true};
            bestDistance = toStart;
        }
    }
    if (!current) {
        current = best;
    } else {
        const double held = std::abs(current->guideTime - (current->snapsStartEdge ? start : end));
        // At 100 pixels per second the release lies beyond 0.1 s. A held edge 0.05 s off yields to
        // a guide 0.01 s off (0.05 > 0.04), but not to one 0.03 s off (0.05 < 0.06).
        if (held > releasePoints / pixelsPerSecond)
            current = best;
        else if (best && *best != *current && held > bestDistance + switchMarginPoints / pixelsPerSecond)
            current = best;
    }
    if (!current)
        return std::nullopt;
    const double snapped = current->snapsStartEdge ? current->guideTime : current->guideTime - duration;
    return Snap{std::max(snapped, 0.0), current->guideTime};
}

} // namespace quorvel
