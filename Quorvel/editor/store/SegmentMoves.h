#pragma once

#include "Quorvel/editor/store/state/EditorStoreTypes.h"
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>
#include <optional>
#include <QHash>

namespace quorvel {

class EditorStore;

// Clips moved on the timeline: in place, onto another or a new track, or rippled along the main
// storyline (validated on a working copy first). Each move is one undoable edit of the store.
class SegmentMoves {
public:
    explicit SegmentMoves(EditorStore &store) : m_store(store) {}

    // The complete outcome of a ripple move, computed before anything changes.
    struct RippleSegmentMoveProposal {
        QList<TrackRowModel> tracks;
        QList<QUuid> affectedSegmentIDs; // the moved segment first
        std::optional<TrackAutoReorderAnimationRequest> autoReorderAnimationRequest;
    };
    bool moveSegment(const QUuid &segmentID, const QUuid &destinationTrackID, double start);
    bool rippleMoveSegment(const QUuid &segmentID, const QUuid &destinationTrackID, bool sourceIsMainStoryline,
                           bool destinationIsMainStoryline, double start);
    bool moveSegmentToNewTrack(const QUuid &segmentID, qsizetype position, double time);

private:
    std::optional<TrackAutoReorderAnimationRequest> relocateSegment(const QUuid &segmentID, const QUuid &targetTrackID,
                                                                    double start, QList<TrackRowModel> &tracks) const;
    std::optional<RippleSegmentMoveProposal> makeRippleMoveProposal(const QUuid &segmentID, const QUuid &targetTrackID,
                                                                    const QList<TrackRowModel> &tracks,
                                                                    bool rippleSource, bool rippleTarget, double start);
    QSet<QUuid> moveOverlappingClipsToNewTrack(const QUuid &trackID, const QSet<QUuid> &placedIDs,
                                               QList<TrackRowModel> &tracks) const;
    EditorStore &m_store;

};

} // namespace quorvel
