/*
 * Closes tiny gaps between neighbouring clips and works out where a clip may start or snap to,
 * with one frame-rate-based tolerance shared by closing and snapping.
 */
#include "Quorvel/editor/timeline-model/TimelineHelpers.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quorvel::TimelineHelpers {

double smallGapTolerance(double fps)
{
    // At 30 fps the result is about 0.067 s; 10 fps gives 0.2, cut to 0.1, and 240 fps gives about
    // 0.008, raised to 0.01. A NaN rate fails the comparison and counts as 1.
    const double rate = fps > 1 ? fps : 1;
    return std::clamp(2.0 / rate, 0.01, 0.1);
}

TrackRowModel closingSmallGaps(const TrackRowModel &track, double fps)
{
    if (track.segments.size() < 2)
        return track;
    QList<SegmentModel> ordered = track.segments;
    sortSegmentsForTimeline(ordered);
    const double tolerance = smallGapTolerance(fps);
    bool moved = false;
    for (qsizetype index = 1; index < ordered.size(); ++index) {
        // Read after earlier moves. With one-second clips at 0, 1.05 and 2.10 and 30 fps, the
        // second moves to 1, which widens the third's gap to 0.10, so the third stays.
        const double previousEnd = ordered[index - 1].targetEnd();
        const double gap = ordered[index].targetStart - previousEnd;
        if (gap > 0 && gap <= tolerance) {
            ordered[index].targetStart = previousEnd;
            moved = true;
        }
    }
    if (!moved)
        return track;
    TrackRowModel closed = track;
    closed.segments = std::move(ordered);
    return closed;
}

std::pair<std::optional<SegmentModel>, std::optional<SegmentModel>> neighbours(const QUuid &segmentID,
                                                                                const TrackRowModel &track)
{
    // Neighbours are taken by stored position, so the track's segments should be in start order.
    // An unknown id gives two empty values.
    const std::optional<qsizetype> index = track.indexOfSegment(segmentID);
    if (!index)
        return {};
    std::optional<SegmentModel> previous;
    std::optional<SegmentModel> next;
    if (*index > 0)
        previous = track.segments[*index - 1];
    if (*index + 1 < track.segments.size())
        next = track.segments[*index + 1];
    return {previous, next};
}

std::pair<double, double> allowedStartRange(const SegmentModel &segment, const TrackRowModel &track)
{
    const auto [previous, next] = neighbours(segment.id, track);
    const double lower = previous ? previous->targetEnd() : 0.0;
    const double candidate = next ? next->targetStart - segment.duration : std::numeric_limits<double>::infinity();
    // If the clip does not fit, the range shrinks to one point: between an end at 2 and a start at
    // 5, a length of 1 allows 2 to 4, but a length of 4 allows only 2.
    const double upper = lower <= candidate ? candidate : lower;
    if (std::isnan(lower) || std::isnan(upper))
        return {0.0, std::numeric_limits<double>::infinity()};
    return {lower, upper};
}

double snapToSegmentEnd(const std::optional<SegmentModel> &segment, double time, double fps)
{
    if (!segment)
        return time;
    const double end = segment->targetEnd();
    const double gap = time - end;
    // Only a time just after the end snaps: with an end at 4 and 30 fps, 4.05 becomes 4 while 3.98
    // stays.
    return gap > 0 && gap <= smallGapTolerance(fps) ? end : time;
}

} // namespace quorvel::TimelineHelpers
