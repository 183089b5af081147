/*
 * Deletes segments, commits changed segment times and inserts segments, with a ripple across
 * tracks when the edit touches the main storyline. Ripples are worked out on a copy of m_tracks
 * and put through rippleTracksAreValid; a refusal shows a toast and drops the copy. An accepted
 * copy goes to perform as a whole, along with the ids of the segments it affects. Off the main
 * storyline, a deletion leaves its gap open, a timing edit replaces one segment, and an insertion
 * makes room on its own track only.
 */
#include "Quorvel/editor/store/EditorStore.h"

#include "Quorvel/editor/store/timeline-rules/TimelineActionTrace.h"
#include "Quorvel/editor/store/timeline-rules/TrackLayout.h"
#include "Quorvel/editor/store/timeline-rules/TrackNormalization.h"
#include "shared/timeline-model/TimelineHelpers.h"
#include "shared/timeline-model/TimelineTolerances.h"
#include "platform/foundation/UuidText.h"

#include <cmath>

namespace quorvel {

namespace {

constexpr double kUnchanged = TimelineTolerances::unchanged;

QSet<QUuid> idsOf(const QList<SegmentModel> &segments)
{
    QSet<QUuid> ids;
    for (const SegmentModel &segment : segments)
        ids.insert(segment.id);
    return ids;
}

// The pointer leads into the list, so it has to be fetched again after the list or its order may
// have changed.
TrackRowModel *findTrack(QList<TrackRowModel> &tracks, const QUuid &trackID)
{
    const std::optional<qsizetype> index = TrackLayout::trackIndex(tracks, trackID);
    return index ? &tracks[*index] : nullptr;
}

// `first`, then the other ids in set order, each once.
QList<QUuid> withFirst(const QUuid &first, const QSet<QUuid> &others)
{
    QList<QUuid> ids{first};
    for (const QUuid &id : others)
        if (id != first)
            ids.append(id);
    return ids;
}

} // namespace

// ---- Deleting segments ---------------------------------------------------------------------------

void EditorStore::deleteSegments(const QList<QUuid> &ids, const QString &actionLabel)
{
    traceTimelineAction(QStringLiteral("[EditorStore.deleteSegments] ENTRY label='%1' ids=%2").arg(actionLabel).arg(ids.size()));
    if (ids.isEmpty()) {
        traceTimelineAction(QStringLiteral("  segmentIDs is empty, returning early"));
        return;
    }
    // Each id belongs to the first track holding it; tracks are visited in the order first met.
    QList<QUuid> tracksToUpdate;
    // Holds copies of the segments, because their times are still needed after they are removed
    // from the working tracks.
    QHash<QUuid, QList<SegmentModel>> removedByTrack;
    for (const QUuid &id : ids) {
        bool found = false;
        for (const TrackRowModel &track : m_tracks) {
            const std::optional<qsizetype> index = track.indexOfSegment(id);
            if (!index)
                continue;
            if (!removedByTrack.contains(track.id))
                tracksToUpdate.append(track.id);
            removedByTrack[track.id].append(track.segments[*index]);
            traceTimelineAction(QStringLiteral("    Found segment %1 at index %2 in track '%3'")
                                    .arg(shortID(id))
                                    .arg(*index)
                                    .arg(track.trackName));
            found = true;
            break;
        }
        if (!found)
            traceTimelineAction(QStringLiteral("    Segment %1 NOT FOUND in any track!").arg(shortID(id)));
    }
    // Ids that match no track are skipped; the edit stops here only when none was found.
    if (tracksToUpdate.isEmpty()) {
        traceTimelineAction(QStringLiteral("  tracksToUpdate is empty after finding segments, returning early"));
        return;
    }

    QList<TrackRowModel> working = m_tracks;
    QSet<QUuid> changedTrackIDs;
    QSet<QUuid> movedIDs;
    for (qsizetype i = 0; i < working.size(); ++i) {
        const QList<SegmentModel> removed = removedByTrack.value(working[i].id);
        if (removed.isEmpty())
            continue;
        TrackLayout::removeSegments(working[i].segments, idsOf(removed));
        // On tracks other than the storyline the deletion ends here and the gap stays.
        if (!isMainStorylineTrack(working[i].id))
            continue;
        // The spine closes up, and everything later on the other tracks follows span by span.
        const QUuid spineID = working[i].id;
        movedIDs.unite(TrackLayout::closeGaps(working[i], removed));
        changedTrackIDs.insert(spineID);
        // A removed span with start 4 and length 2 gives a pivot of 6 and a shift of -2, so later
        // segments on the other tracks move 2 earlier, as the spine does.
        for (const TrackLayout::RemovedSpan &span : TrackLayout::rippleDeleteGaps(removed))
            movedIDs.unite(
                TrackLayout::shiftSegmentsOnOtherTracks(working, spineID, span.start + span.length, -span.length));
        changedTrackIDs.unite(TrackLayout::trackIDs(working));
    }
    // With no storyline deletion the set is empty and the check is skipped.
    if (!changedTrackIDs.isEmpty() && !TrackLayout::rippleTracksAreValid(working, changedTrackIDs)) {
        showTimelineToast(QStringLiteral("Ripple delete blocked by timeline constraints."), timelineToastDuration);
        return;
    }

    QSet<QUuid> affected(ids.cbegin(), ids.cend());
    affected.unite(movedIDs);
    traceTimelineAction(QStringLiteral("  Calling perform()..."));
    perform(actionLabel, QList<QUuid>(affected.cbegin(), affected.cend()), {}, [&](EditorTransaction &transaction) {
        transaction.tracks = working;
        const std::optional<TimelineSelection> &selection = transaction.selection;
        if (selection && selection->kind == TimelineSelection::Kind::segment && ids.contains(selection->id))
            transaction.selection.reset();
    });
    traceTimelineAction(QStringLiteral("[EditorStore.deleteSegments] EXIT"));
}

// ---- Timing edits ----------------------------------------------------------------------------------

bool EditorStore::commitSegmentEdit(const QUuid &segmentID, const QUuid &trackID, const SegmentModel &edited,
                                    const QString &plainLabel, const QString &rippleLabel, double oldEnd)
{
    // A time that is not a number must never reach a track.
    if (!std::isfinite(edited.targetStart) || !std::isfinite(edited.duration))
        return false;
    // oldEnd is the segment's end before the edit, and edited replaces the stored segment as a
    // whole.
    const bool ripple = isMainStorylineTrack(trackID);
    // An end moved from 10 to 12 gives 2: another clip starting at 10 goes to 12 on any track, one
    // starting at 9 is not shifted. Changing the start while the end holds gives 0 and takes the
    // plain path.
    const double delta = edited.targetEnd() - oldEnd;
    if (!ripple || !(std::abs(delta) > kUnchanged)) {
        perform(plainLabel, {segmentID}, {}, [&](EditorTransaction &transaction) {
            transaction.updateSegment(segmentID, [&edited](SegmentModel &segment) { segment = edited; });
        });
        return true;
    }

    // Only the end drives the ripple: everything from the old end on slides by the change.
    QList<TrackRowModel> working = m_tracks;
    QSet<QUuid> moved;
    for (TrackRowModel &track : working) {
        for (SegmentModel &segment : track.segments) {
            if (segment.id != segmentID && segment.targetStart + kUnchanged >= oldEnd) {
                segment.targetStart += delta;
                moved.insert(segment.id);
            }
        }
        sortSegmentsForTimeline(track.segments);
    }
    // Looked up after the sort above, which may have changed the segment's index.
    TrackRowModel *editedTrack = findTrack(working, trackID);
    const std::optional<qsizetype> index = editedTrack ? editedTrack->indexOfSegment(segmentID) : std::nullopt;
    if (!index)
        return false;
    editedTrack->segments[*index] = edited;
    // A new start can change the segment's place, so the track is sorted again.
    sortSegmentsForTimeline(editedTrack->segments);
    // moved grows from track to track, so each pass also knows the segments pushed on the tracks
    // before it.
    for (TrackRowModel &track : working)
        if (track.id != trackID)
            moved.unite(TrackLayout::pushMovedPastFixed(track, moved));
    if (!TrackLayout::rippleTracksAreValid(working, TrackLayout::trackIDs(working))) {
        showTimelineToast(QStringLiteral("Ripple edit blocked by timeline constraints."), timelineToastDuration);
        return false;
    }
    perform(rippleLabel, withFirst(segmentID, moved), {},
            [&working](EditorTransaction &transaction) { transaction.tracks = working; });
    return true;
}

// ---- Ripple insertion ---------------------------------------------------------------------------------

void EditorStore::rippleAddSegment(const SegmentModel &segment, const QUuid &trackID, const QString &actionLabel)
{
    QList<TrackRowModel> working = m_tracks;
    TrackRowModel *target = findTrack(working, trackID);
    if (!target) {
        traceTimelineAction(QStringLiteral("[EditorStore.rippleAddSegment] ⚠️ Track not found: ") + uuidText(trackID));
        return;
    }
    // A length that is not a number would pass every check as an empty clip: keep it out.
    if (!std::isfinite(segment.duration))
        return;
    QSet<QString> names;
    for (const TrackRowModel &track : TrackLayout::tracksMatchingType(segment, m_tracks))
        names.insert(track.trackName);
    std::optional<TrackAutoReorderAnimationRequest> reorder;
    // An untyped track takes the segment's type, and a reorder request is prepared for it;
    // otherwise the track must already have that type. Reading *target->type relies on a false
    // answer meaning that a type is set.
    if (EditorTransaction::adoptTypeIfUntyped(*target, segment.type, names, m_tracks)) {
        reorder = EditorTransaction::autoReorderRequest(*target, m_tracks);
    } else if (*target->type != segment.type) {
        traceTimelineAction(QStringLiteral("[EditorStore.rippleAddSegment] ⚠️ Track type mismatch: track=")
                            + toRaw(*target->type) + QStringLiteral(", segment=") + toRaw(segment.type));
        return;
    }

    // Among the clips that start earlier, the one with the latest end counts, which need not be
    // the nearest: 0 to 9 wins over 2 to 5.
    std::optional<SegmentModel> previous;
    for (const SegmentModel &candidate : target->segments)
        if (candidate.targetStart < segment.targetStart && (!previous || candidate.targetEnd() > previous->targetEnd()))
            previous = candidate;
    // Written so that a start that is not a number lands at 0.
    double start = previous ? std::max(previous->targetEnd(), segment.targetStart)
                            : (segment.targetStart > 0 ? segment.targetStart : 0.0);
    // The floor of 1 keeps a zero frame rate out of the snapping.
    start = TimelineHelpers::snapToSegmentEnd(previous, start, std::max(m_fps, 1.0));

    // Room is made before the new segment is appended, so that it is not shifted itself.
    const TrackLayout::RoomForInsertion room =
        TrackLayout::makeRoomForInsertion(*target, std::nullopt, start, start + segment.duration);
    QSet<QUuid> affected = room.shiftedIDs;
    bool otherTracksChanged = false;
    // Only the storyline carries the other tracks along, by the same pivot and amount as its own
    // shift.
    if (room.shift && isMainStorylineTrack(trackID)) {
        affected.unite(
            TrackLayout::shiftSegmentsOnOtherTracks(working, trackID, room.shift->pivotStart, room.shift->amount));
        otherTracksChanged = true;
    }
    // Fetched again because the call above worked on the whole track list and may have invalidated
    // the pointer.
    target = findTrack(working, trackID);
    SegmentModel placed = segment;
    // Start and track name follow the final place; the rest of the segment is kept as passed in.
    placed.targetStart = start;
    placed.trackName = target->trackName;
    target->segments.append(placed);
    sortSegmentsForTimeline(target->segments);
    // This can reorder the tracks, so target must not be used after it.
    TrackNormalization::sortInDisplayOrder(working);

    const QSet<QUuid> checked = otherTracksChanged ? TrackLayout::trackIDs(working) : QSet<QUuid>{trackID};
    if (!TrackLayout::rippleTracksAreValid(working, checked)) {
        showTimelineToast(QStringLiteral("Ripple insert blocked by timeline constraints."), timelineToastDuration);
        return;
    }
    perform(actionLabel + QStringLiteral(" (Ripple)"), withFirst(segment.id, affected), {},
            [&](EditorTransaction &transaction) {
                transaction.tracks = working;
                if (reorder)
                    transaction.requestTrackAutoReorderAnimation(*reorder);
            });
}

} // namespace quorvel
