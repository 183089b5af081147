#pragma once

#include "Quorvel/editor/ui/timeline/TimelineTrackSnapshot.h"

#include <QList>

#include <algorithm>

namespace quorvel {

inline const TimelineSegmentSnapshot &clipOf(const TimelineSegmentSnapshot &clip)
{
    return clip;
}

inline const TimelineSegmentSnapshot &clipOf(const TimelineSegmentSnapshot *clip)
{
    return *clip;
}

// Calls `visit` once with a row's clips in the order `earlier` puts them, equal ones as they
// come: the row itself when its clips already come in that order, as a row's clips do, so that
// a pass over them each drag step or layout reads them where they are; otherwise pointers to
// them, put in order. `visit` reads each element through clipOf.
template <class Earlier, class Visit>
decltype(auto) visitInOrder(const QList<TimelineSegmentSnapshot> &segments, Earlier earlier, Visit visit)
{
    if (std::is_sorted(segments.cbegin(), segments.cend(), earlier))
        return visit(segments);
    QList<const TimelineSegmentSnapshot *> ordered;
    ordered.reserve(segments.size());
    for (const TimelineSegmentSnapshot &segment : segments)
        ordered.append(&segment);
    std::stable_sort(ordered.begin(), ordered.end(), [&](const auto *a, const auto *b) { return earlier(*a, *b); });
    return visit(std::as_const(ordered));
}

} // namespace quorvel
