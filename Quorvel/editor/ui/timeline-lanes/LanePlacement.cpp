/*
 * Finds the gap between clips around a time and trims a wanted length to it. freeSpan does the
 * search, freeWidth reduces its result to a width, with 0 inside a clip, and fitIntoFreeSpan takes
 * a span the caller already has.
 */
#include "Quorvel/editor/ui/timeline-lanes/LanePlacement.h"

#include <algorithm>
#include <limits>

namespace quorvel::LanePlacement {

std::optional<FreeSpan> freeSpan(const TimelineTrackSnapshot &track, double time)
{
    QList<TimelineSegmentSnapshot> segments = track.segments;
    // The scan stops at the first clip starting after the time, so it needs start order; it sorts
    // a copy and leaves the track as it is.
    std::stable_sort(segments.begin(), segments.end(),
                     [](const auto &a, const auto &b) { return a.start < b.start; });
    double previousEnd = 0;
    for (const TimelineSegmentSnapshot &segment : segments) {
        const double end = segment.start + segment.duration;
        if (segment.start <= time && time < end)
            return std::nullopt;
        // The maximum matters when clips overlap, as a later start may end earlier. With clips 0–2
        // and 5–6, time 3 gives the span 2–5.
        if (time >= end)
            previousEnd = std::max(previousEnd, end);
        else
            return FreeSpan{previousEnd, segment.start};
    }
    return FreeSpan{previousEnd, std::numeric_limits<double>::max()};
}

double freeWidth(const TimelineTrackSnapshot &track, double time)
{
    const std::optional<FreeSpan> span = freeSpan(track, time);
    return span ? span->end - span->start : 0;
}

std::optional<std::pair<double, double>> fitIntoFreeSpan(double duration, double time,
                                                                          const FreeSpan &span, double minimumDuration)
{
    const double start = std::max(time, span.start);
    // In the span 2–5, 4 seconds placed at 3 becomes start 3, length 2.
    const double length = std::min(span.end - start, duration);
    // Written as a negation so that a NaN length is refused too.
    if (!(length >= minimumDuration))
        return std::nullopt;
    return std::pair{start, length};
}

} // namespace quorvel::LanePlacement
