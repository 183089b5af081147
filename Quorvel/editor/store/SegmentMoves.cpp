/*
 * Moves a clip along its track, to another track or onto a newly inserted one. The public moves
 * check the request against the store's tracks and then choose a path. Away from the main
 * storyline, relocateSegment places the clip inside the transaction and pushes overlaps apart.
 * Where the storyline takes part, makeRippleMoveProposal builds a complete track list on a copy,
 * and perform takes it over only if it passed the validity check. Track positions are indices into
 * one particular list, so code that inserts or reorders tracks goes back to ids afterwards.
 */
#include "Quorvel/editor/store/SegmentMoves.h"

#include "Quorvel/editor/store/EditorStore.h"
#include "Quorvel/editor/store/timeline-rules/TrackLayout.h"
#include "Quorvel/editor/store/timeline-rules/TrackNormalization.h"
#include "shared/timeline-model/TimelineHelpers.h"
#include "shared/timeline-model/TimelineTolerances.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace quorvel {

namespace {

// Slack for comparing times, so that clips which merely touch do not count as overlapping because
// of rounding.
constexpr double kMovesLayout = TimelineTolerances::layout;

using TrackLayout::trackIndex;

// The first track holding the segment, and the segment's index in it.
std::optional<std::pair<qsizetype, qsizetype>> locateSegment(const QList<TrackRowModel> &tracks, const QUuid &segmentID)
{
    for (qsizetype i = 0; i < tracks.size(); ++i)
        if (const std::optional<qsizetype> index = tracks[i].indexOfSegment(segmentID))
            return std::pair{i, *index};
    return std::nullopt;
}

QSet<QString> namesMatchingType(const SegmentModel &segment, const QList<TrackRowModel> &tracks)
{
    QSet<QString> names;
    for (const TrackRowModel &track : TrackLayout::tracksMatchingType(segment, tracks))
        names.insert(track.trackName);
    return names;
}

// Among the segments other than `excluded` that pass `before`, the one ending last (earliest on ties).
template <class Predicate>
std::optional<SegmentModel> latestEnding(const QList<SegmentModel> &segments, const QUuid &excluded, Predicate before)
{
    // Judged by end and not by start, so a long clip reaching past shorter, later ones is the one
    // that gets chosen.
    std::optional<SegmentModel> latest;
    for (const SegmentModel &segment : segments)
        if (segment.id != excluded && before(segment) && (!latest || segment.targetEnd() > latest->targetEnd()))
            latest = segment;
    return latest;
}

// The plain placement on one track: snapped onto the clip before, kept between its new neighbours,
// and later clips pushed right until nothing overlaps.
void placeOnTrack(TrackRowModel &track, SegmentModel segment, double start, double fps)
{
    // The clip before is any that starts earlier, even if it is still running at `start`. The
    // ripple proposal instead asks for one that has already ended.
    const std::optional<SegmentModel> previous = latestEnding(
        track.segments, segment.id, [start](const SegmentModel &s) { return s.targetStart < start; });
    segment.targetStart = TimelineHelpers::snapToSegmentEnd(previous, start, fps);
    // Into its place in a track in order, after the clips starting with it, where a sort after
    // appending it would put it.
    const auto earlier = [](double time, const SegmentModel &other) { return time < other.targetStart; };
    // The const view keeps begin and end from detaching the list, and the position becomes a plain
    // index before the insert can invalidate the iterators. With starts 0, 5, 5 and 9, a clip at 5
    // goes to index 3.
    const QList<SegmentModel> &segments = std::as_const(track.segments);
    if (std::is_sorted(segments.begin(), segments.end(),
                       [](const SegmentModel &a, const SegmentModel &b) { return a.targetStart < b.targetStart; })) {
        track.segments.insert(std::upper_bound(segments.begin(), segments.end(), segment.targetStart, earlier) - segments.begin(),
                              segment);
    } else {
        track.segments.append(segment);
        TrackNormalization::sortByStart(track.segments);
    }
    // Asked once the clip is in its place, since the range depends on the neighbours it has there.
    const auto [lower, upper] = TimelineHelpers::allowedStartRange(segment, track);
    // If the range is empty the upper bound wins: bounds of 6 and 4 turn a start of 5 into 4.
    // std::clamp would be undefined for such bounds.
    const double clamped = std::min(std::max(segment.targetStart, lower), upper);
    track.segments[*track.indexOfSegment(segment.id)].targetStart = clamped;
    // A gap shorter than the clip still leaves an overlap after the clamp, and this step resolves
    // it.
    TrackLayout::pushOverlapsApart(track);
}

} // namespace

// ---- Plain placement -----------------------------------------------------------------------------

std::optional<TrackAutoReorderAnimationRequest> SegmentMoves::relocateSegment(const QUuid &segmentID,
                                                                             const QUuid &targetTrackID, double start,
                                                                             QList<TrackRowModel> &tracks) const
{
    const std::optional<std::pair<qsizetype, qsizetype>> location = locateSegment(tracks, segmentID);
    // An empty result means that there is no reorder to animate. It does not tell a move without
    // animation from one that did not happen, so a caller who needs to know must look at the
    // tracks.
    if (!location || std::isnan(start))
        return std::nullopt;
    const double fps = std::max(m_store.fps(), 1.0);
    TrackRowModel source = tracks[location->first];
    const SegmentModel segment = source.segments.takeAt(location->second);
    std::optional<TrackAutoReorderAnimationRequest> request;
    if (source.id == targetTrackID) {
        placeOnTrack(source, segment, start, fps);
        tracks[location->first] = source;
    } else {
        const std::optional<qsizetype> targetIndex = trackIndex(tracks, targetTrackID);
        if (!targetIndex)
            return std::nullopt; // the segment never left: `tracks` is untouched
        TrackRowModel target = tracks[*targetIndex];
        if (EditorTransaction::adoptTypeIfUntyped(target, segment.type, namesMatchingType(segment, tracks), tracks))
            request = EditorTransaction::autoReorderRequest(target, tracks);
        SegmentModel moved = segment;
        moved.trackName = target.trackName;
        placeOnTrack(target, moved, start, fps);
        // Both tracks are written back by index, so this has to happen before the display sort
        // below, which can change the positions.
        tracks[location->first] = source;
        tracks[*targetIndex] = target;
    }
    TrackNormalization::sortInDisplayOrder(tracks);
    return request;
}

// ---- Ripple move proposal --------------------------------------------------------------------------

std::optional<SegmentMoves::RippleSegmentMoveProposal>
SegmentMoves::makeRippleMoveProposal(const QUuid &segmentID, const QUuid &targetTrackID,
                                    const QList<TrackRowModel> &tracks, bool rippleSource, bool rippleTarget,
                                    double start)
{
    // The order of the steps matters: lift out the clip and the clips connected to it, close the
    // old gap, open room at the target, drop the clip, then put the connected clips back. Being
    // off their tracks in between, the connected clips are not shifted a second time.
    QList<TrackRowModel> working = tracks;
    const std::optional<std::pair<qsizetype, qsizetype>> location = locateSegment(working, segmentID);
    if (!location || !trackIndex(working, targetTrackID) || std::isnan(start))
        return std::nullopt;
    const QUuid sourceID = working[location->first].id;
    SegmentModel clip = working[location->first].segments.takeAt(location->second);
    const double oldStart = clip.targetStart;
    // The time the clip takes on the timeline: a length stored below 0 (a project file can hold
    // one) takes none, so its move closes and opens no space and shifts no other track.
    const double length = clip.clampedDuration();
    const bool sourceIsSpine = m_store.trackEdits().isMainStorylineTrack(sourceID);
    const bool targetIsSpine = m_store.trackEdits().isMainStorylineTrack(targetTrackID);
    // Looks the track up by id on each call, because a track inserted further down moves the
    // indices. The id must be in `working`, as the index is dereferenced unchecked.
    const auto track = [&working](const QUuid &id) -> TrackRowModel & { return working[*trackIndex(working, id)]; };

    // Clips connected to a storyline clip travel with it, at their offsets into it.
    QList<std::pair<QUuid, QList<SegmentModel>>> carried;
    QHash<QUuid, double> offsets;
    if (sourceIsSpine) {
        for (TrackRowModel &other : working) {
            if (other.id == sourceID)
                continue;
            QList<SegmentModel> group;
            other.segments.removeIf([&](const SegmentModel &segment) {
                // The slack moves both edges of the half-open range. For a storyline clip from 10
                // to 14, a clip at 12 is connected with offset 2, one a hair before 10 still
                // belongs to it, and one at 14 belongs to what follows. A length of 0 connects
                // nothing.
                const double at = segment.targetStart + kMovesLayout;
                if (!(oldStart <= at && at < oldStart + length))
                    return false;
                offsets.insert(segment.id, segment.targetStart - oldStart);
                group.append(segment);
                return true;
            });
            if (!group.isEmpty())
                carried.append({other.id, group});
        }
    }

    QSet<QUuid> affected;
    if (rippleSource) {
        affected.unite(TrackLayout::closeGap(track(sourceID), oldStart, length));
        // What began at or after the old end moves back by the clip's length, in step with the
        // storyline that just closed up.
        if (sourceIsSpine)
            affected.unite(TrackLayout::shiftSegmentsOnOtherTracks(working, sourceID, oldStart + length, -length));
    }

    std::optional<TrackAutoReorderAnimationRequest> request;
    // Taken after the gap has closed, so a move along the same track judges the drop time against
    // the closed-up layout.
    TrackRowModel &target = track(targetTrackID);
    if (EditorTransaction::adoptTypeIfUntyped(target, clip.type, namesMatchingType(clip, working), tracks))
        request = EditorTransaction::autoReorderRequest(target, tracks);

    const std::optional<SegmentModel> previous = latestEnding(
        target.segments, segmentID, [start](const SegmentModel &s) { return s.targetEnd() <= start + kMovesLayout; });
    double placedAt = TimelineHelpers::snapToSegmentEnd(previous, start, std::max(m_store.fps(), 1.0));
    // A drop in the second half of a clip lands after it; in the first half it stays and pushes.
    for (const SegmentModel &segment : target.segments) {
        if (segment.id == segmentID || segment.targetStart >= placedAt)
            continue;
        const double end = segment.targetEnd();
        // Take clips at 0 to 4, 4 to 8 and 8 to 12, with the first dropped at 7. The others have
        // closed up to 0 to 4 and 4 to 8; if the snap leaves 7 alone, it is past the middle of the
        // second, 6, so the clip lands at 8. A drop at 5 would stay at 5.
        if (placedAt + kMovesLayout < end && placedAt >= (segment.targetStart + end) / 2) {
            placedAt = end;
            break;
        }
    }

    // Without a target ripple no room is made, and a collision at the drop point is left to the
    // validity check. The clamped length is used so that the range never ends before it starts.
    if (rippleTarget) {
        const TrackLayout::RoomForInsertion room =
            TrackLayout::makeRoomForInsertion(target, segmentID, placedAt, placedAt + length);
        affected.unite(room.shiftedIDs);
        if (room.shift && targetIsSpine)
            affected.unite(TrackLayout::shiftSegmentsOnOtherTracks(working, targetTrackID, room.shift->pivotStart,
                                                                   room.shift->amount));
    }

    TrackRowModel &destination = track(targetTrackID);
    clip.targetStart = placedAt;
    clip.trackName = destination.trackName;
    destination.segments.append(clip);
    sortSegmentsForTimeline(destination.segments);

    for (auto &[carriedTrackID, group] : carried) {
        if (!trackIndex(working, carriedTrackID))
            continue;
        // Marks the clips that may give way below; whatever was on the track already keeps its
        // place.
        QSet<QUuid> placed;
        TrackRowModel &home = track(carriedTrackID);
        for (SegmentModel segment : group) {
            // The offset is added to the final place: a clip connected at offset 2 goes to 22 when
            // its storyline clip lands at 20.
            segment.targetStart = placedAt + offsets.value(segment.id, 0);
            home.segments.append(segment);
            placed.insert(segment.id);
        }
        sortSegmentsForTimeline(home.segments);
        // This may insert a track, so `home` must not be used after it.
        moveOverlappingClipsToNewTrack(carriedTrackID, placed, working);
        affected.unite(placed);
    }
    TrackNormalization::sortInDisplayOrder(working);

    // Once the storyline has rippled, clips on any track may have moved, so all are checked;
    // otherwise only the two tracks of the move are.
    const bool spineRippled = (rippleSource && sourceIsSpine) || (rippleTarget && targetIsSpine);
    const QSet<QUuid> checked = spineRippled ? TrackLayout::trackIDs(working) : QSet<QUuid>{targetTrackID, sourceID};
    if (!TrackLayout::rippleTracksAreValid(working, checked)) {
        m_store.toasts().show(QStringLiteral("Ripple move blocked by timeline constraints."), EditorStore::timelineToastDuration);
        return std::nullopt;
    }
    QList<QUuid> affectedIDs{segmentID};
    for (const QUuid &id : affected)
        if (id != segmentID)
            affectedIDs.append(id);
    return RippleSegmentMoveProposal{working, affectedIDs, request};
}

QSet<QUuid> SegmentMoves::moveOverlappingClipsToNewTrack(const QUuid &trackID, const QSet<QUuid> &placedIDs,
                                                        QList<TrackRowModel> &tracks) const
{
    const std::optional<qsizetype> index = trackIndex(tracks, trackID);
    if (!index)
        return {};
    TrackRowModel &home = tracks[*index];
    // Placed clips are tested only against those that were there before. Two placed clips that
    // overlap each other do not displace one another.
    const QList<SegmentModel> fixed = TrackLayout::segmentsExcluding(home.segments, placedIDs);
    QList<SegmentModel> kept;
    QList<SegmentModel> displaced;
    for (const SegmentModel &segment : home.segments) {
        const bool overlaps =
            placedIDs.contains(segment.id) && std::any_of(fixed.begin(), fixed.end(), [&](const SegmentModel &f) {
                // A fixed clip from 3 to 5 and a placed one from 5 to 8 only touch, because 5 is
                // not greater than 5 plus the slack.
                return f.targetStart < segment.targetEnd() - kMovesLayout && f.targetEnd() > segment.targetStart + kMovesLayout;
            });
        (overlaps ? displaced : kept).append(segment);
    }
    if (displaced.isEmpty())
        return {};
    // Written before the insertion, which can move the list's storage and leave `home` dangling.
    // After it, the tracks are found by id.
    home.segments = kept;
    const QUuid newTrackID = TrackEdits::insertTrack(displaced.first().type, *index, tracks);
    const std::optional<qsizetype> newIndex = trackIndex(tracks, newTrackID);
    if (!newIndex) {
        // If the new track cannot be found, the displaced clips go back to their old track,
        // overlapping, so that none is lost.
        TrackRowModel &back = tracks[*trackIndex(tracks, trackID)];
        back.segments.append(displaced);
        TrackNormalization::sortByStart(back.segments);
        return {};
    }
    TrackRowModel &newTrack = tracks[*newIndex];
    QSet<QUuid> moved;
    for (SegmentModel segment : displaced) {
        segment.trackName = newTrack.trackName;
        newTrack.segments.append(segment);
        moved.insert(segment.id);
    }
    sortSegmentsForTimeline(newTrack.segments);
    return moved;
}

// ---- Moving --------------------------------------------------------------------------------------

bool SegmentMoves::moveSegment(const QUuid &segmentID, const QUuid &destinationTrackID, double start)
{
    const std::optional<std::pair<qsizetype, qsizetype>> location = locateSegment(m_store.tracks(), segmentID);
    const std::optional<qsizetype> destinationIndex = trackIndex(m_store.tracks(), destinationTrackID);
    // A drop time that is not a finite number has no place on the timeline.
    if (!location || !destinationIndex || !std::isfinite(start))
        return false;
    const TrackRowModel &source = m_store.tracks()[location->first];
    const TrackRowModel &destination = m_store.tracks()[*destinationIndex];
    // A copy, since the closures and calls below outlast any promise about the references into the
    // store's list.
    const SegmentModel segment = source.segments[location->second];
    if (destination.type && *destination.type != segment.type)
        return false;
    // Connected clips bar a change of track but not a move along the same one, where the ripple
    // proposal carries them with the clip.
    if (destination.id != source.id && m_store.trackEdits().hasConnectedClips(segment, source.id)) {
        m_store.toasts().show(EditorStore::connectedClipsToastMessage, EditorStore::timelineToastDuration);
        return false;
    }
    const bool sourceIsSpine = m_store.trackEdits().isMainStorylineTrack(source.id);
    const bool destinationIsSpine = m_store.trackEdits().isMainStorylineTrack(destination.id);
    if (sourceIsSpine || destinationIsSpine)
        return rippleMoveSegment(segmentID, destinationTrackID, sourceIsSpine, destinationIsSpine, start);

    const std::optional<SegmentModel> previous = latestEnding(
        destination.segments, segmentID, [start](const SegmentModel &s) { return s.targetStart < start; });
    const double snapped = TimelineHelpers::snapToSegmentEnd(previous, start, std::max(m_store.fps(), 1.0));
    m_store.perform(QStringLiteral("Move Segment"), {segmentID}, {}, [&](EditorTransaction &transaction) {
        if (const auto request = relocateSegment(segmentID, destinationTrackID, snapped, transaction.tracks))
            transaction.requestTrackAutoReorderAnimation(*request);
    });
    return true;
}

bool SegmentMoves::rippleMoveSegment(const QUuid &segmentID, const QUuid &destinationTrackID, bool sourceIsMainStoryline,
                                    bool destinationIsMainStoryline, double start)
{
    // Built and checked before perform, so a refused move changes nothing in the store and adds no
    // undo step.
    const std::optional<RippleSegmentMoveProposal> proposal = makeRippleMoveProposal(
        segmentID, destinationTrackID, m_store.tracks(), sourceIsMainStoryline, destinationIsMainStoryline, start);
    if (!proposal)
        return false;
    m_store.perform(QStringLiteral("Move Segment (Ripple)"), proposal->affectedSegmentIDs, {},
            [&proposal](EditorTransaction &transaction) {
                transaction.tracks = proposal->tracks;
                if (proposal->autoReorderAnimationRequest)
                    transaction.requestTrackAutoReorderAnimation(*proposal->autoReorderAnimationRequest);
            });
    return true;
}

bool SegmentMoves::moveSegmentToNewTrack(const QUuid &segmentID, qsizetype position, double time)
{
    if (!TrackNormalization::magneticTimelineReskinEnabled() || std::isnan(time))
        return false;
    const std::optional<std::pair<qsizetype, qsizetype>> location = locateSegment(m_store.tracks(), segmentID);
    if (!location)
        return false;
    const QUuid sourceID = m_store.tracks()[location->first].id;
    const SegmentModel segment = m_store.tracks()[location->first].segments[location->second];
    // The destination is always another track here, so connected clips rule the move out whatever
    // the drop time.
    if (m_store.trackEdits().hasConnectedClips(segment, sourceID)) {
        m_store.toasts().show(EditorStore::connectedClipsToastMessage, EditorStore::timelineToastDuration);
        return false;
    }
    // The new track exists only in this copy until perform takes it over, so each early return
    // below drops it as well.
    QList<TrackRowModel> withNewTrack = m_store.tracks();
    const QUuid newTrackID = TrackEdits::insertTrack(segment.type, position, withNewTrack);
    // A drop before the beginning, say at -1.5, lands at 0.
    const double start = std::max(time, 0.0);

    if (m_store.trackEdits().isMainStorylineTrack(sourceID)) {
        const std::optional<RippleSegmentMoveProposal> proposal =
            makeRippleMoveProposal(segmentID, newTrackID, withNewTrack, true, true, start);
        if (!proposal)
            return false;
        m_store.perform(QStringLiteral("Move Segment to New Track (Ripple)"), proposal->affectedSegmentIDs, {},
                [&proposal](EditorTransaction &transaction) {
                    transaction.tracks = proposal->tracks;
                    if (proposal->autoReorderAnimationRequest)
                        transaction.requestTrackAutoReorderAnimation(*proposal->autoReorderAnimationRequest);
                });
        return true;
    }

    bool landed = false;
    m_store.perform(QStringLiteral("Move Segment to New Track"), {segmentID}, {}, [&](EditorTransaction &transaction) {
        transaction.tracks = withNewTrack;
        if (const auto request = relocateSegment(segmentID, newTrackID, start, transaction.tracks))
            transaction.requestTrackAutoReorderAnimation(*request);
        const std::optional<qsizetype> index = trackIndex(transaction.tracks, newTrackID);
        // Looks for the clip itself, because relocateSegment's empty result is no proof of
        // failure. If the clip did not arrive, the store's list goes back in, so no empty new
        // track is left behind.
        landed = index && transaction.tracks[*index].indexOfSegment(segmentID);
        if (!landed)
            transaction.tracks = m_store.tracks();
    });
    return landed;
}

} // namespace quorvel
