/*
 * Keeps a base snapshot and the segments claimed from it, and shows each claimed segment at its
 * provisional place. Recording and claiming touch only the claims, projecting replays them over a
 * copy of the base, and committing writes one into the base itself. A released claim leaves the
 * base as it was.
 */
#include "Quorvel/editor/ui/timeline/TimelineLiveshot.h"

#include "platform/foundation/UuidText.h"

#include <algorithm>

namespace quorvel {

void TimelineLiveshot::recordClaim(const QUuid &segmentID, const QUuid &trackID, double start)
{
    // The place goes in twice, and claim() later moves just one of the pairs; recording a segment
    // again overwrites both.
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
    return projected().tracks;
}

const TimelineSnapshot &TimelineLiveshot::projected() const
{
    if (claimedSegments.isEmpty())
        return snapshot;
    // The base is a public field: a base written since has lists of its own.
    if (m_projection && sharesStorage(m_projection->baseTracks, snapshot.tracks) && m_projection->claims == claimedSegments)
        return m_projection->projected;
    QList<std::pair<QString, ClaimedSegment>> ordered;
    ordered.reserve(claimedSegments.size());
    for (const ClaimedSegment &claimed : claimedSegments)
        ordered.append({uuidText(claimed.segmentID), claimed});
    // Hash order is unspecified and each move builds on the one before, so sorting by id text
    // keeps the result repeatable.
    std::sort(ordered.begin(), ordered.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    TimelineSnapshot moved = snapshot;
    for (const auto &[text, claimed] : ordered)
        moved = moved.movingSegment(claimed.segmentID, claimed.trackID, claimed.provisionalStart);
    m_projection = Projection{snapshot.tracks, claimedSegments, std::move(moved)};
    // This reference points into the cache, so a later rebuild changes what it refers to.
    return m_projection->projected;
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
    // Copied first, since erasing invalidates the iterator.
    const ClaimedSegment claimed = *found;
    claimedSegments.erase(found);
    snapshot = snapshot.movingSegment(claimed.segmentID, claimed.trackID, claimed.provisionalStart);
}

} // namespace quorvel
