#include "shared/timeline-model/TimelineGrid.h"

#include "shared/timeline-model/TimelineTolerances.h"

#include <algorithm>
#include <cmath>

namespace quorvel::TimelineGrid {

double settledStart(double start, double fps)
{
    if (!std::isfinite(start))
        return start;
    const double rate = std::isfinite(fps) ? std::max(fps, 1.0) : 1.0;
    const double boundary = std::round(start * rate) / rate;
    if (boundary < 0 || std::abs(start - boundary) > TimelineTolerances::layout)
        return start; // a real negative start stays, for the checks that refuse it
    return boundary == 0 ? 0.0 : boundary; // never -0, which would be written as "-0.0"
}

} // namespace quorvel::TimelineGrid
