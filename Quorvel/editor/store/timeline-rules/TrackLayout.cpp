/*
 * Moves, measures and checks the segments of timeline tracks: it closes the gaps left by removed
 * clips, makes room for inserted ones, shifts other tracks along and pushes clips off those that
 * stay put. The editing functions change the caller's rows in place, and several return the ids
 * they moved. Many steps rely on segments being in timeline order, so functions that move clips
 * sort before or after doing so; settleStarts does not. Comparisons with kEpsilon let clips that
 * meet within a rounding error count as touching, neither overlapping nor apart.
 */
#include "Quorvel/editor/store/timeline-rules/TrackLayout.h"

#include "Quorvel/editor/store/timeline-rules/TrackNormalization.h"
#include "shared/timeline-model/TimelineGrid.h"
#include "shared/timeline-model/TimelineTolerances.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace quorvel::TrackLayout {

namespace {

constexpr double kEpsilon = TimelineTolerances::layout;

struct Interval {
    double start = 0;
    double end = 0;
};

// The fixed interval that a clip of length `length` placed at `start` would run into, if any.
bool overlapsFixed(const Interval &fixed, double start, double length)
{
    // Touching is no overlap: against a fixed 2–4, a clip of length 1 fits at 1 and at 4, but not
    // at 1.5.
    return fixed.start < start + length - kEpsilon && start + kEpsilon < fixed.end;
}

// The earliest start at or after `start` where the clip overlaps no fixed interval. Each move
// jumps to a fixed end beyond the current start, so the passes end.
double firstFreeStart(double start, double length, const QList<Interval> &fixed)
{
    // A jump may land the clip on another interval, so the scan repeats until a pass moves
    // nothing. Example: length 2 from 1 with 2–4 and 5–6 fixed moves to 4, still runs into 5–6 and
    // ends at 6, the space 4–5 being too short.
    bool changed = true;
    while (changed) {
        changed = false;
        for (const Interval &interval : fixed) {
            if (overlapsFixed(interval, start, length)) {
                start = interval.end;
                changed = true;
            }
        }
    }
    return start;
}

} // namespace

QSet<QUuid> closeGap(TrackRowModel &track, double start, double length)
{
    if (!(length > kEpsilon))
        return {};
    QSet<QUuid> moved;
    for (SegmentModel &segment : track.segments) {
        // Only clips that begin at or after the gap's end move. For a gap at 2 of length 3, a clip
        // at 5 goes to 2 and one at 4.5 stays.
        if (start + length <= segment.targetStart + kEpsilon) {
            // A clip that began a rounding error before the gap's end lands on 0, not just below it.
            segment.targetStart = std::max(segment.targetStart - length, 0.0);
            moved.insert(segment.id);
        }
    }
    sortSegmentsForTimeline(track.segments);
    return moved;
}

QList<RemovedSpan> rippleDeleteGaps(const QList<SegmentModel> &removed)
{
    QList<SegmentModel> ordered = removed;
    sortSegmentsForTimeline(ordered);
    QList<RemovedSpan> spans;
    double removedSoFar = 0;
    for (const SegmentModel &segment : ordered) {
        // A clip without a positive length leaves no gap; the negation catches a not-a-number
        // duration too.
        if (!(segment.duration > kEpsilon))
            continue;
        // Each start is given as it will be once the earlier spans are closed. Removing 2–4 and
        // 6–7 gives a span at 2 of length 2 and one at 4 of length 1, because closing the first
        // moves the second from 6 to 4.
        spans.append({std::max(segment.targetStart - removedSoFar, 0.0), segment.duration});
        removedSoFar += segment.duration;
    }
    return spans;
}

QSet<QUuid> closeGaps(TrackRowModel &track, const QList<SegmentModel> &removed)
{
    QSet<QUuid> moved;
    // The spans have to be applied in this order, since each start assumes that the ones before it
    // are closed.
    for (const RemovedSpan &span : rippleDeleteGaps(removed))
        moved.unite(closeGap(track, span.start, span.length));
    return moved;
}

QSet<QUuid> pushMovedPastFixed(TrackRowModel &track, const QSet<QUuid> &movedIDs)
{
    QList<Interval> fixed;
    // Every clip not named in `movedIDs` is an obstacle and keeps its start.
    for (const SegmentModel &segment : segmentsExcluding(track.segments, movedIDs))
        fixed.append({segment.targetStart, segment.targetEnd()});
    std::stable_sort(fixed.begin(), fixed.end(), [](const Interval &a, const Interval &b) { return a.start < b.start; });

    // Indices into `track.segments`, visited by start so that the moved clips keep their order
    // among themselves. They hold only while the segments are not reordered.
    QList<qsizetype> order = segmentIndices(track, movedIDs);
    std::stable_sort(order.begin(), order.end(), [&track](qsizetype a, qsizetype b) {
        return track.segments[a].targetStart < track.segments[b].targetStart;
    });

    QSet<QUuid> pushed;
    // The lowest double, so the first clip is held back by nothing; min() would be the smallest
    // positive value.
    double previousEnd = std::numeric_limits<double>::lowest();
    for (qsizetype index : order) {
        SegmentModel &segment = track.segments[index];
        const double length = segment.duration;
        // Example: with 3–5 fixed and 2–4 and 4–5 moved, the first clip goes to 5 and ends at 7,
        // and the second then starts at 7.
        const double start = firstFreeStart(std::max(previousEnd, segment.targetStart), length, fixed);
        if (std::abs(start - segment.targetStart) > kEpsilon) {
            segment.targetStart = start;
            pushed.insert(segment.id);
        }
        previousEnd = start + length;
    }
    // Sorting waits until the loop is done, as it would make the indices in `order` point at other
    // clips.
    if (!pushed.isEmpty())
        sortSegmentsForTimeline(track.segments);
    return pushed;
}

void pushOverlapsApart(TrackRowModel &track)
{
    TrackNormalization::sortByStart(track.segments);
    for (qsizetype i = 1; i < track.segments.size(); ++i) {
        const SegmentModel &previous = track.segments[i - 1];
        // Read after the previous clip may itself have been pushed, so one pass carries a push
        // along: three clips of length 2 at 0, 1 and 2 end up at 0, 2 and 4.
        const double previousEnd = previous.targetStart + previous.duration;
        if (track.segments[i].targetStart + TimelineTolerances::unchanged < previousEnd)
            track.segments[i].targetStart = previousEnd;
    }
}

bool settleStarts(QList<TrackRowModel> &tracks, double fps)
{
    // A start counts as settled only when settledStart gives back exactly the same value; no
    // tolerance applies.
    const auto unsettled = [fps](const SegmentModel &segment) {
        return TimelineGrid::settledStart(segment.targetStart, fps) != segment.targetStart;
    };
    bool moved = false;
    for (qsizetype row = 0; row < tracks.size(); ++row) {
        // Read through a const reference because a non-const access detaches Qt's shared lists;
        // rows that are already settled are thus not copied.
        const QList<SegmentModel> &segments = std::as_const(tracks)[row].segments;
        if (std::none_of(segments.cbegin(), segments.cend(), unsettled))
            continue;
        for (SegmentModel &segment : tracks[row].segments)
            segment.targetStart = TimelineGrid::settledStart(segment.targetStart, fps);
        moved = true;
    }
    return moved;
}

QSet<QUuid> shiftSegmentsOnOtherTracks(QList<TrackRowModel> &tracks, const QUuid &excludingTrackID, double time,
                                       double delta)
{
    // Written so that a delta that is not a number moves nothing either.
    if (!(std::abs(delta) > kEpsilon))
        return {};
    QSet<QUuid> shifted;
    for (TrackRowModel &track : tracks) {
        if (track.id == excludingTrackID || track.segments.isEmpty())
            continue;
        bool movedHere = false;
        for (SegmentModel &segment : track.segments) {
            // A clip that began before `time` stays, even if it reaches past it, and becomes an
            // obstacle for the moved ones. With time 5 and delta -2, a clip 5–7 goes to 3, and
            // beside a 0–4 clip it is then pushed to 4.
            if (segment.targetStart + kEpsilon >= time) {
                segment.targetStart += delta;
                shifted.insert(segment.id);
                movedHere = true;
            }
        }
        if (!movedHere)
            continue;
        sortSegmentsForTimeline(track.segments);
        // `shifted` also holds ids from the tracks handled before; they match nothing here as long
        // as segment ids are unique across tracks.
        shifted.unite(pushMovedPastFixed(track, shifted));
    }
    return shifted;
}

RoomForInsertion makeRoomForInsertion(TrackRowModel &track, const std::optional<QUuid> &excludingSegmentID,
                                      double time, double requiredStart)
{
    sortSegmentsForTimeline(track.segments);
    const auto excluded = [&](const SegmentModel &segment) {
        return excludingSegmentID && segment.id == *excludingSegmentID;
    };
    qsizetype pivot = -1;
    for (qsizetype i = 0; i < track.segments.size() && pivot < 0; ++i) {
        const SegmentModel &segment = track.segments[i];
        if (excluded(segment))
            continue;
        const double start = segment.targetStart;
        const double end = segment.targetEnd();
        // The pivot is the first clip to move: one starting at or after `time`, or one that `time`
        // falls into before its middle. For a clip 4–8, time 5 makes it the pivot, while time 7
        // leaves it in place and the next clip is taken.
        if (start + kEpsilon >= time || (time + kEpsilon < end && (start + end) / 2 > time))
            pivot = i;
    }
    if (pivot < 0)
        return {};
    const double pivotStart = track.segments[pivot].targetStart;
    // All clips from the pivot on move by the same amount, which keeps their distances: a pivot at
    // 8 and a required start of 10 give 2. If the pivot already starts late enough, nothing moves
    // and only the sort above has taken effect.
    const double amount = std::max(requiredStart - pivotStart, 0.0);
    if (!(amount > kEpsilon))
        return {};
    RoomForInsertion room;
    for (qsizetype i = pivot; i < track.segments.size(); ++i) {
        SegmentModel &segment = track.segments[i];
        if (excluded(segment))
            continue;
        segment.targetStart += amount;
        room.shiftedIDs.insert(segment.id);
    }
    // The excluded clip kept its start while its neighbours moved, so the order may have changed.
    sortSegmentsForTimeline(track.segments);
    // `pivotStart` was read before the loop and so tells where the shift began, not where the
    // pivot is now.
    room.shift = InsertionShift{pivotStart, amount};
    return room;
}

QList<EmptySpace> emptySpaceRanges(const TrackRowModel &track)
{
    // A copy, so the caller's order stays as it is.
    QList<SegmentModel> ordered = track.segments;
    sortSegmentsForTimeline(ordered);
    QList<EmptySpace> ranges;
    if (ordered.isEmpty())
        return ranges;
    if (ordered.first().targetStart > kEpsilon)
        ranges.append({0, ordered.first().targetStart});
    for (qsizetype i = 1; i < ordered.size(); ++i) {
        const double previousEnd = ordered[i - 1].targetEnd();
        const double nextStart = ordered[i].targetStart;
        // Example: clips 1–3, 3–4 and 6–7 give the ranges 0–1 and 4–6. The open time after the
        // last clip is not listed.
        if (nextStart - previousEnd > kEpsilon)
            ranges.append({previousEnd, nextStart});
    }
    return ranges;
}

bool rippleTracksAreValid(const QList<TrackRowModel> &tracks, const QSet<QUuid> &trackIDs)
{
    for (const TrackRowModel &track : tracks) {
        // Other tracks are not looked at, and an id without a track is ignored, so an empty set is
        // valid.
        if (!trackIDs.contains(track.id))
            continue;
        QList<SegmentModel> ordered = track.segments;
        sortSegmentsForTimeline(ordered);
        for (qsizetype i = 0; i < ordered.size(); ++i) {
            const double start = ordered[i].targetStart;
            // The finite test comes first because a not-a-number start would pass both
            // comparisons.
            if (!std::isfinite(start) || start < -kEpsilon)
                return false;
            if (i > 0 && start < ordered[i - 1].targetEnd() - kEpsilon)
                return false;
        }
    }
    return true;
}

std::optional<qsizetype> trackIndex(const QList<TrackRowModel> &tracks, const QUuid &trackID)
{
    for (qsizetype i = 0; i < tracks.size(); ++i)
        if (tracks[i].id == trackID)
            return i;
    return std::nullopt;
}

double timelineEndTime(const QList<TrackRowModel> &tracks)
{
    // An empty timeline ends at 0. std::max keeps its first argument when a comparison is false,
    // so an end that is not a number is passed over.
    double end = 0;
    for (const TrackRowModel &track : tracks)
        for (const SegmentModel &segment : track.segments)
            end = std::max(end, segment.targetStart + std::max(segment.duration, 0.0));
    return end;
}

const TrackRowModel *findTrack(const QList<TrackRowModel> &tracks, const QUuid &trackID)
{
    const std::optional<qsizetype> index = trackIndex(tracks, trackID);
    // Points into the caller's list and is good only until that list is changed or destroyed.
    return index ? &tracks[*index] : nullptr;
}

QSet<QUuid> trackIDs(const QList<TrackRowModel> &tracks)
{
    QSet<QUuid> ids;
    for (const TrackRowModel &track : tracks)
        ids.insert(track.id);
    return ids;
}

// Ascending, and valid only until the segments are sorted, added to or removed from.
QList<qsizetype> segmentIndices(const TrackRowModel &track, const QSet<QUuid> &ids)
{
    QList<qsizetype> indices;
    for (qsizetype i = 0; i < track.segments.size(); ++i)
        if (ids.contains(track.segments[i].id))
            indices.append(i);
    return indices;
}

QList<SegmentModel> segmentsExcluding(const QList<SegmentModel> &segments, const QSet<QUuid> &ids)
{
    QList<SegmentModel> kept;
    for (const SegmentModel &segment : segments)
        if (!ids.contains(segment.id))
            kept.append(segment);
    return kept;
}

void removeSegments(QList<SegmentModel> &segments, const QSet<QUuid> &ids)
{
    segments.removeIf([&ids](const SegmentModel &segment) { return ids.contains(segment.id); });
}

QList<TrackRowModel> tracksMatchingType(const SegmentModel &segment, const QList<TrackRowModel> &tracks)
{
    // Holds copies of the rows, so changes to them do not reach `tracks`.
    QList<TrackRowModel> matching;
    for (const TrackRowModel &track : tracks)
        if (track.type == segment.type)
            matching.append(track);
    return matching;
}

QList<SegmentModel> copiesWithNewIDs(const QList<SegmentModel> &segments, const std::optional<QString> &trackName)
{
    QList<SegmentModel> copies;
    // Each copy gets a fresh id, so it can be told apart from its original on the same track; the
    // order is kept.
    for (const SegmentModel &segment : segments)
        copies.append(segment.copy(QUuid::createUuid(), trackName));
    return copies;
}

} // namespace quorvel::TrackLayout
