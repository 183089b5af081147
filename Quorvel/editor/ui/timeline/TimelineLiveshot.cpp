#include "Quorvel/editor/ui/timeline/TimelineLiveshot.h"

#include "platform/foundation/UuidText.h"

#include <algorithm>

namespace quorvel {

void TimelineLiveshot::recordClaim(const QUuid &segmentID, const QUuid &trackID, double start)
{
    claimedSegments.insert(segmentID, {segmentID, trackID, start, trackID, start});
}

void TimelineLiveshot::claim(const QUuid &segmentID, const QUuid &trackID, double provisionalStart)
{
    const auto found = claimedSegments.find(segmentID);
    if (found == claimedSegments.end())
        return;
    found->trackID = trackID;
    found->provisionalStart = provisionalStart;
}

QList<TimelineTrackSnapshot> TimelineLiveshot::projectedSnapshot() const
{
    if (claimedSegments.isEmpty())
        return snapshot.tracks;
    QList<std::pair<QString, ClaimedSegment>> ordered;
    ordered.reserve(claimedSegments.size());
    for (const ClaimedSegment &claimed : claimedSegments)
        ordered.append({uuidText(claimed.segmentID), claimed});
    std::sort(ordered.begin(), ordered.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    TimelineSnapshot projected = snapshot;
    for (const auto &[text, claimed] : ordered)
        projected = projected.movingSegment(claimed.segmentID, claimed.trackID, claimed.provisionalStart);
    return projected.tracks;
}

void TimelineLiveshot::releaseClaim(const QUuid &segmentID)
{
    claimedSegments.remove(segmentID);
}

void TimelineLiveshot::commitClaim(const QUuid &segmentID)
{
    const auto found = claimedSegments.find(segmentID);
    if (found == claimedSegments.end())
        return;
    const ClaimedSegment claimed = *found;
    claimedSegments.erase(found);
    snapshot = snapshot.movingSegment(claimed.segmentID, claimed.trackID, claimed.provisionalStart);
}

} // namespace quorvel
