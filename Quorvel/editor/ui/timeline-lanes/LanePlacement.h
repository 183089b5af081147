#pragma once

#include "Quorvel/editor/ui/timeline/TimelineSnapshot.h"

#include <optional>
#include <utility>

// Where new material fits on a track: the empty stretch around a time and a length placed in it.
namespace quorvel::LanePlacement {

struct FreeSpan {
    double start = 0;
    double end = 0; // the greatest finite double when no clip follows
    bool operator==(const FreeSpan &) const = default;
};
// The empty stretch of a track around a time; none inside a clip ([start, end) is taken).
std::optional<FreeSpan> freeSpan(const TimelineTrackSnapshot &track, double time);
double freeWidth(const TimelineTrackSnapshot &track, double time);
// (start, length) of `duration` placed at `time` inside `span`; none below `minimumDuration`.
std::optional<std::pair<double, double>> fitIntoFreeSpan(double duration, double time, const FreeSpan &span,
                                                         double minimumDuration);

} // namespace quorvel::LanePlacement
