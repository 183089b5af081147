#pragma once

#include "Quorvel/editor/timeline-model/TrackRowModel.h"

namespace quorvel::TimelineHelpers {

// The longest gap between two clips of one track that still counts as a rounding slip: two frames
// at `fps` (a rate of 1 or less counting as 1), kept within 0.01 ... 0.1 s.
double smallGapTolerance(double fps);

// The track with every clip that starts after the end of the clip before it by more than 0 and at
// most smallGapTolerance(fps) moved back onto that end (ends taken after earlier moves). When any
// clip moved, the segments come back in timeline order; otherwise the track comes back unchanged,
// in its stored order.
TrackRowModel closingSmallGaps(const TrackRowModel &track, double fps);

} // namespace quorvel::TimelineHelpers
