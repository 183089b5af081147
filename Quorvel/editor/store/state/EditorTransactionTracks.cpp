/*
 * Writes changed tracks and segments back into the transaction and collects the animation requests
 * for tracks that change place. A segment edit goes through the track upsert, which sorts the list
 * again, so an index taken before an edit may not fit after it.
 */
#include "Quorvel/editor/store/state/EditorTransaction.h"

#include "Quorvel/editor/store/timeline-rules/TrackLayout.h"
#include "Quorvel/editor/store/timeline-rules/TrackNormalization.h"

namespace quorvel {

using TrackLayout::trackIndex;

void EditorTransaction::upsertTrack(const TrackRowModel &track)
{
    if (const std::optional<qsizetype> index = trackIndex(tracks, track.id))
        tracks[*index] = track;
    else
        tracks.append(track);
    TrackNormalization::sortInDisplayOrder(tracks);
}

void EditorTransaction::updateSegment(const QUuid &segmentID, const std::function<void(SegmentModel &)> &body)
{
    for (const TrackRowModel &track : tracks) {
        const std::optional<qsizetype> index = track.indexOfSegment(segmentID);
        if (!index)
            continue;
        // The body edits a copy. upsertTrack() then writes to and sorts the very list being looped
        // over, so the loop has to end right after it.
        TrackRowModel changed = track;
        body(changed.segments[*index]);
        upsertTrack(changed);
        return;
    }
}

void EditorTransaction::requestTrackAutoReorderAnimation(const TrackAutoReorderAnimationRequest &request)
{
    for (TrackAutoReorderAnimationRequest &pending : pendingTrackAutoReorderAnimationRequests)
        if (pending.trackID == request.trackID) {
            // A track has at most one pending request; the newer one takes the older one's slot.
            pending = request;
            return;
        }
    pendingTrackAutoReorderAnimationRequests.append(request);
}

// `tracks` must be the list from before the change: the move is the difference between the track's
// index there and in a sorted copy holding the changed track.
std::optional<TrackAutoReorderAnimationRequest> EditorTransaction::autoReorderRequest(const TrackRowModel &changed,
                                                                                      const QList<TrackRowModel> &tracks)
{
    const std::optional<qsizetype> before = trackIndex(tracks, changed.id);
    if (!before)
        return std::nullopt;
    QList<TrackRowModel> sorted = tracks;
    sorted[*before] = changed;
    TrackNormalization::sortInDisplayOrder(sorted);
    const qsizetype after = *trackIndex(sorted, changed.id);
    if (after == *before)
        return std::nullopt;
    return TrackAutoReorderAnimationRequest{changed.id, *before, after};
}

} // namespace quorvel
