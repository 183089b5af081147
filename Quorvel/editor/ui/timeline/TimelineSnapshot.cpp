/*
 * Produces edited copies of a timeline snapshot without changing the one it is called on.
 * applying() picks the edit by the type the variant holds; the move, insert and remove edits
 * rework a copy of the track list and hand it to withTracks(), which settles the main track's name
 * and rebuilds the projection. The copy shares storage with the original until written, and rows
 * left unwritten stay shared, which is how the projection recognises what it can take over.
 */
#include "Quorvel/editor/ui/timeline/TimelineSnapshot.h"

#include "Quorvel/editor/ui/timeline/TimelineValueHashing.h"

#include <algorithm>

namespace quorvel {

const TimelineSnapshot &TimelineSnapshot::empty()
{
    static const TimelineSnapshot snapshot;
    return snapshot;
}

TimelineSnapshot TimelineSnapshot::withTracks(QList<TimelineTrackSnapshot> newTracks) const
{
    TimelineSnapshot result = *this;
    // Tracks left as they were keep what the projection read from them.
    result.tracks = TimelineStoryProjection::normalizingMainTrackName(std::move(newTracks), storyProjection);
    // Must follow the assignment above, since it reads the normalised tracks: the name is one of
    // the inputs to the choice of primary track. A rename leaves a track's clip list shared, so
    // the old projection still matches it.
    result.storyProjection = TimelineStoryProjection::build(result.tracks, storyProjection);
    return result;
}

TimelineSnapshot TimelineSnapshot::movingSegment(const QUuid &segmentID, const QUuid &destinationTrackID,
                                                 double start) const
{
    // Copies share their lists until written, so only the tracks touched here are copied, each
    // once: a row's new list is made in one pass, not copied and then shifted.
    QList<TimelineTrackSnapshot> edited = tracks;
    std::optional<TimelineSegmentSnapshot> taken;
    qsizetype from = -1;
    for (qsizetype t = 0; t < edited.size() && !taken; ++t) {
        const QList<TimelineSegmentSnapshot> &segments = std::as_const(edited)[t].segments;
        const auto found = std::find_if(segments.cbegin(), segments.cend(),
                                        [&](const TimelineSegmentSnapshot &s) { return sameId(s.id, segmentID); });
        if (found != segments.cend()) {
            taken = *found;
            from = t;
        }
    }
    if (!taken)
        return *this;
    taken->start = start;
    bool destinationFound = false;
    for (qsizetype t = 0; t < edited.size(); ++t) {
        const bool source = t == from;
        // Only the first track with the id counts as the destination, so the clip cannot be placed
        // twice.
        const bool destination = !destinationFound && std::as_const(edited)[t].id == destinationTrackID;
        destinationFound = destinationFound || destination;
        if (!source && !destination)
            continue;
        const QList<TimelineSegmentSnapshot> &old = std::as_const(edited)[t].segments;
        if (source && destination) {
            // A clip moved along its row that keeps its place among the others (no clip before
            // it starting after it, the next one after it): the row's list is copied whole, the
            // clip written over, as a drag step mostly leaves it.
            const auto at = std::find_if(old.cbegin(), old.cend(),
                                         [&](const TimelineSegmentSnapshot &s) { return sameId(s.id, segmentID); });
            const auto startsAfter = [&](const TimelineSegmentSnapshot &s) { return s.start > start; };
            // The next clip must start strictly later. With starts 0, 2, 5, moving the second clip
            // to 3 stays here, while moving it to 5 takes the pass below, which puts it after the
            // clip already at 5. The end check comes first so the last clip has no neighbour read.
            if (std::none_of(old.cbegin(), at, startsAfter) && (at + 1 == old.cend() || startsAfter(*(at + 1)))) {
                // Taken as a number before the write, because the non-const access below may
                // detach the list that `at` points into.
                const qsizetype index = at - old.cbegin();
                edited[t].segments[index] = *taken;
                continue;
            }
        }
        QList<TimelineSegmentSnapshot> segments;
        segments.reserve(old.size() + 1);
        // A flag starts true when the track does not have that role, so a pure source never gains
        // the clip and a pure destination never loses one.
        bool placed = !destination, removed = !source;
        for (const TimelineSegmentSnapshot &segment : old) {
            if (!removed && sameId(segment.id, segmentID)) {
                removed = true;
                continue;
            }
            // Checked before the current clip is appended: moving to 2 in a row starting at 0, 2,
            // 5 puts the clip between 2 and 5.
            if (!placed && segment.start > start) {
                segments.append(*taken);
                placed = true;
            }
            segments.append(segment);
        }
        if (!placed)
            segments.append(*taken);
        edited[t].segments = std::move(segments);
    }
    return withTracks(std::move(edited));
}

TimelineSnapshot TimelineSnapshot::insertingSegment(const TimelineSegmentSnapshot &segment, const QUuid &trackID,
                                                    std::optional<qsizetype> index) const
{
    QList<TimelineTrackSnapshot> edited = tracks;
    for (TimelineTrackSnapshot &track : edited) {
        if (track.id != trackID)
            continue;
        // In a row of three clips, index 9 becomes 3 and index -1 becomes 0, both valid for
        // insert().
        const qsizetype at = index ? std::clamp(*index, qsizetype(0), track.segments.size()) : track.segments.size();
        track.segments.insert(at, segment);
        break;
    }
    return withTracks(std::move(edited));
}

TimelineSnapshot TimelineSnapshot::removingSegment(const QUuid &segmentID) const
{
    QList<TimelineTrackSnapshot> edited = tracks;
    for (TimelineTrackSnapshot &track : edited) {
        // Looks through const iterators first, so a row without the id is not written and keeps
        // sharing its clip list with this snapshot.
        const bool holds = std::any_of(track.segments.cbegin(), track.segments.cend(),
                                       [&](const TimelineSegmentSnapshot &s) { return sameId(s.id, segmentID); });
        if (holds)
            track.segments.removeIf([&](const TimelineSegmentSnapshot &s) { return sameId(s.id, segmentID); });
    }
    return withTracks(std::move(edited));
}

TimelineSnapshot TimelineSnapshot::applying(const TimelineSnapshotEdit &edit) const
{
    if (const auto *move = std::get_if<TimelineSnapshotMoveSegment>(&edit))
        return movingSegment(move->segmentID, move->destinationTrackID, move->start);
    if (const auto *insert = std::get_if<TimelineSnapshotInsertSegment>(&edit))
        return insertingSegment(insert->segment, insert->trackID, insert->index);
    // Relies on the two checks above having ruled out the other alternatives. A new kind of edit
    // needs its own branch before this line, or std::get throws std::bad_variant_access.
    return removingSegment(std::get<TimelineSnapshotRemoveSegment>(edit).segmentID);
}

size_t qHash(const TimelineSnapshot &snapshot, size_t seed)
{
    return timelinehashing::hashFields(snapshot, seed);
}

size_t qHash(const TimelineTrimCommitResult &result, size_t seed)
{
    return timelinehashing::hashFields(result, seed);
}

} // namespace quorvel
