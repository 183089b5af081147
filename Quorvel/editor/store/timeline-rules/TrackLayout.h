#pragma once

#include "shared/timeline-model/TrackRowModel.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>

// Pure layout steps on track values that ripple edits compose: closing the space removed clips
// leave, opening room for an insertion, carrying other tracks along and pushing moved clips past
// the clips that stayed. None reads the store; every changed track is left in timeline order.
namespace quorvel::TrackLayout {

// A stretch of one track that removed clips leave behind.
struct RemovedSpan {
    double start = 0;
    double length = 0;
};

// A stretch of one track that holds no segment.
struct EmptySpace {
    double start = 0;
    double end = 0;
};

// Where room was opened: the old start of the first clip that moved, and by how much.
struct InsertionShift {
    double pivotStart = 0;
    double amount = 0;
};

struct RoomForInsertion {
    QSet<QUuid> shiftedIDs;
    std::optional<InsertionShift> shift; // none when nothing moved
};

// ---- Closing and pushing ----------------------------------------------------------------------

// Moves every segment at or after start + length left by length; nothing for a length of 1e-9 or
// less. Returns the moved ids.
QSet<QUuid> closeGap(TrackRowModel &track, double start, double length);
// The spans of the removed segments in timeline order, each start reduced by the lengths before it.
QList<RemovedSpan> rippleDeleteGaps(const QList<SegmentModel> &removed);
QSet<QUuid> closeGaps(TrackRowModel &track, const QList<SegmentModel> &removed);
// Re-places the segments in `movedIDs`, by start, each at the earliest start not before its own
// and not before the end of the previous moved one, where it overlaps no unmoved segment. Returns
// the ids whose start changed.
QSet<QUuid> pushMovedPastFixed(TrackRowModel &track, const QSet<QUuid> &movedIDs);

// Sorts the track by start and moves each segment that starts inside the one before it (by more
// than 1e-6, stored durations) to that one's end, in cascade.
void pushOverlapsApart(TrackRowModel &track);

// Every start that rounding noise left beside a frame boundary of `fps` (0 among them) moved onto
// it, so that no edit stores a start such as -1e-15 s that the project could not be read back
// with. Rows without such a start are not touched (nor copied). Returns whether any start moved.
bool settleStarts(QList<TrackRowModel> &tracks, double fps);

// ---- Ripples over the timeline -------------------------------------------------------------------

// On every track but `excludingTrackID`, each segment at or after `time` moves by `delta`, and the
// moved ones are pushed past unmoved ones. A delta of 1e-9 or less (or not a number) moves nothing.
QSet<QUuid> shiftSegmentsOnOtherTracks(QList<TrackRowModel> &tracks, const QUuid &excludingTrackID, double time,
                                       double delta);
// Pushes the tail of the track, from the first clip at or after `time` or whose first half holds
// it, right so that it starts no earlier than `requiredStart`. The excluded segment never moves.
RoomForInsertion makeRoomForInsertion(TrackRowModel &track, const std::optional<QUuid> &excludingSegmentID,
                                      double time, double requiredStart);
// The empty stretches before and between the segments, each against its immediate predecessor.
QList<EmptySpace> emptySpaceRanges(const TrackRowModel &track);
// Each named track, in timeline order, starts finite, not below -1e-9 and not before the previous
// end minus 1e-9. Tracks not named are not looked at.
bool rippleTracksAreValid(const QList<TrackRowModel> &tracks, const QSet<QUuid> &trackIDs);

// ---- Lookups --------------------------------------------------------------------------------------

std::optional<qsizetype> trackIndex(const QList<TrackRowModel> &tracks, const QUuid &trackID);
// The track of that id, or null.
const TrackRowModel *findTrack(const QList<TrackRowModel> &tracks, const QUuid &trackID);
QSet<QUuid> trackIDs(const QList<TrackRowModel> &tracks);
// Where the last segment of any track ends (a negative duration counting as none); 0 for no segment.
double timelineEndTime(const QList<TrackRowModel> &tracks);

// ---- Segment lists ------------------------------------------------------------------------------

QList<qsizetype> segmentIndices(const TrackRowModel &track, const QSet<QUuid> &ids);
QList<SegmentModel> segmentsExcluding(const QList<SegmentModel> &segments, const QSet<QUuid> &ids);
void removeSegments(QList<SegmentModel> &segments, const QSet<QUuid> &ids);
// The typed tracks of the segment's type, in order; untyped tracks never match.
QList<TrackRowModel> tracksMatchingType(const SegmentModel &segment, const QList<TrackRowModel> &tracks);
// Fresh copies under new ids, on `trackName` when given.
QList<SegmentModel> copiesWithNewIDs(const QList<SegmentModel> &segments, const std::optional<QString> &trackName);

} // namespace quorvel::TrackLayout
