/*
 * Reads the look's switch on each call, giving 16 with the magnetic look and 116 without.
 */
#include "Quorvel/editor/ui/timeline/TimelineLaneMeasures.h"

#include "Quorvel/editor/store/timeline-rules/TrackNormalization.h"

namespace quorvel::TimelineLaneMeasures {

double effectiveLeadingInset()
{
    return leadingInset + (TrackNormalization::magneticTimelineReskinEnabled() ? 0 : 100);
}

} // namespace quorvel::TimelineLaneMeasures
