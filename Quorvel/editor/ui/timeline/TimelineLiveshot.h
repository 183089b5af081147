#pragma once

#include "Quorvel/editor/ui/timeline/TimelineSnapshot.h"

#include <QHash>
#include <QList>
#include <QUuid>

#include <optional>

namespace quorvel {

// The committed snapshot with the clips being dragged laid over it, so that the lanes, the story
// projection and the trackless drag interpreter see the timeline as a drop now would leave it.
// The store is never touched: each claim is a move edit of the base snapshot.
struct TimelineLiveshot {
    struct ClaimedSegment {
        QUuid segmentID;
        QUuid trackID;           // where it is for now
        double provisionalStart = 0;
        QUuid originalTrackID;   // where it was claimed
        double originalStart = 0;
        bool operator==(const ClaimedSegment &) const = default;
    };
    // Reserved for the lanes' scroll state during a drag; nothing reads it yet.
    struct TransientViewport {};

    TimelineSnapshot snapshot; // the committed state plus the claims committed since
    QHash<QUuid, ClaimedSegment> claimedSegments;
    TransientViewport transientViewport;

    TimelineLiveshot() = default;
    explicit TimelineLiveshot(TimelineSnapshot base) : snapshot(std::move(base)) {}

    // A drag begins: the segment's claim starts at its track and start, replacing an older one.
    void recordClaim(const QUuid &segmentID, const QUuid &trackID, double start);
    // Moves an existing claim; the original track and start stay. No claim: nothing happens.
    void claim(const QUuid &segmentID, const QUuid &trackID, double provisionalStart);
    // The base tracks with every claim applied, in the order of the segment ids' text.
    QList<TimelineTrackSnapshot> projectedSnapshot() const;
    // The same with its story projection; made once for the base tracks and claims it is asked
    // for, so every look at one drag step pays for one projection.
    const TimelineSnapshot &projected() const;
    // The drop was refused or the drag cancelled: the claim ends, the base stays.
    void releaseClaim(const QUuid &segmentID);
    // The drop was accepted: the claim ends and its move becomes part of the base.
    void commitClaim(const QUuid &segmentID);

private:
    struct Projection {
        QList<TimelineTrackSnapshot> baseTracks;
        QHash<QUuid, ClaimedSegment> claims;
        TimelineSnapshot projected;
    };
    mutable std::optional<Projection> m_projection;
};

} // namespace quorvel
