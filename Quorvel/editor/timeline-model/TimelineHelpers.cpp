#include "Quorvel/editor/timeline-model/TimelineHelpers.h"

#include <algorithm>

namespace quorvel::TimelineHelpers {

double smallGapTolerance(double fps)
{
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

} // namespace quorvel::TimelineHelpers
