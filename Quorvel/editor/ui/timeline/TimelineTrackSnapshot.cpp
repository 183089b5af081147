/*
 * Hashes clip and lane snapshots from the field lists their equality uses, and matches a stored
 * diff to the lists it compared.
 */
#include "Quorvel/editor/ui/timeline/TimelineTrackSnapshot.h"

#include "Quorvel/editor/ui/timeline/TimelineStoryProjection.h"
#include "Quorvel/editor/ui/timeline/TimelineValueHashing.h"

namespace quorvel {

bool TimelineSegmentsDiff::describes(const QList<TimelineSegmentSnapshot> &before,
                                     const QList<TimelineSegmentSnapshot> &after) const
{
    // Order counts: a diff from A to B does not describe B to A.
    return sharesStorage(from, before) && sharesStorage(to, after);
}

size_t qHash(const TimelineSegmentSnapshot &segment, size_t seed)
{
    return timelinehashing::hashFields(segment, seed);
}

size_t qHash(const TimelineTrackSnapshot &track, size_t seed)
{
    return timelinehashing::hashFields(track, seed);
}

} // namespace quorvel
