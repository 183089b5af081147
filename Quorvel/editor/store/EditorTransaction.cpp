/*
 * Brings a selected storyline edge up to date after an edit. It looks up the edge's clips in the
 * edited tracks and either recomputes the boundary time or clears the selection.
 */
#include "Quorvel/editor/store/EditorTransaction.h"

namespace quorvel {

namespace {

const SegmentModel *findSegment(const QList<TrackRowModel> &tracks, const std::optional<QUuid> &id)
{
    if (!id)
        return nullptr;
    for (const TrackRowModel &track : tracks)
        for (const SegmentModel &segment : track.segments)
            if (segment.id == *id)
                return &segment;
    return nullptr;
}

} // namespace

void EditorTransaction::refreshStorylineEdgeSelection(const QSet<QUuid> &affected)
{
    if (!selection || selection->kind != TimelineSelection::Kind::edge)
        return;
    TimelineStorylineEdge edge = selection->edge;
    const bool touched = (edge.leftSegmentID && affected.contains(*edge.leftSegmentID))
                         || (edge.rightSegmentID && affected.contains(*edge.rightSegmentID));
    if (!touched)
        return;
    const SegmentModel *left = findSegment(tracks, edge.leftSegmentID);
    const SegmentModel *right = findSegment(tracks, edge.rightSegmentID);
    // An edge may name one clip only, so a null pointer counts as a lost clip only where an id was
    // given.
    if ((edge.leftSegmentID && !left) || (edge.rightSegmentID && !right) || (!left && !right)) {
        selection.reset();
        return;
    }
    // The left clip's end wins: a left clip ending at 6 and a right one starting at 8 give 6.
    edge.boundaryTime = left ? left->targetEnd() : right->targetStart;
    selection = TimelineSelection::storylineEdge(edge);
}

} // namespace quorvel
