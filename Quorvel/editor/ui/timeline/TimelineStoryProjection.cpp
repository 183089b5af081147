/*
 * Derives the magnetic story from a track list: which track is primary, where it has gaps, and
 * which clips of other tracks hang from it. build() first turns the tracks into readings, picks
 * the primary track from them, then fills in connections, clip ids and gaps. The readings travel
 * inside the projection, so the next build can compare clip lists by storage and copy earlier
 * results instead of computing them. They are left out of equality, so two projections that differ
 * only there are equal. Normalising the main name uses the same readings and the same choice of
 * primary track.
 */
#include "Quorvel/editor/ui/timeline/TimelineStoryProjection.h"

#include "Quorvel/editor/store/timeline-rules/TimelineTrackClassification.h"
#include "Quorvel/editor/store/timeline-rules/TrackNormalization.h"
#include "Quorvel/editor/ui/timeline/TimelineValueHashing.h"
#include "platform/foundation/UuidText.h"

#include <QHash>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace quorvel {

namespace {

// Clips touch when their edges lie within this distance.
constexpr double kStoryGapTolerance = 0.0001;

// Ascending, a start that is not a number after every other, so the order stays strict.
bool startsEarlier(double a, double b)
{
    // Asked before `b`, so two NaN starts give false both ways and count as equal. With the checks
    // swapped, each would come before the other, which std::stable_sort does not allow.
    if (std::isnan(a))
        return false;
    if (std::isnan(b))
        return true;
    return a < b;
}

using TrackReading = TimelineStoryProjection::TrackReading;

// What each track reads as: taken over from `previous` for a track whose type and clips are the
// ones read there, else read now.
QList<TrackReading> readTracks(const QList<TimelineTrackSnapshot> &tracks, const TimelineStoryProjection &previous)
{
    QList<TrackReading> readings;
    readings.reserve(tracks.size());
    for (qsizetype order = 0; order < tracks.size(); ++order) {
        const TimelineTrackSnapshot &track = tracks[order];
        // Comparing storage instead of clips is enough because the old reading holds its own
        // reference to the list: the memory cannot be reused for another list, and a write to the
        // track's copy detaches it first. The type is compared too, since it decides `isVisual`
        // along with the clips.
        const auto same = [&](const TrackReading &old) {
            return old.trackID == track.id && old.type == track.type && sharesStorage(old.segments, track.segments);
        };
        const TrackReading *kept = nullptr;
        // The same position is tried first, as it matches while the track order stands. The full
        // search covers tracks shifted by an insertion, removal or reordering.
        if (order < previous.readings.size() && same(previous.readings[order]))
            kept = &previous.readings[order];
        else
            for (const TrackReading &old : previous.readings)
                if (same(old)) {
                    kept = &old;
                    break;
                }
        if (kept) {
            readings.append(*kept);
            continue;
        }
        // A track of a picture type is visual whatever it holds; only another's clips are read.
        bool isVisual = TimelineTrackClassification::isVisualTrack(track.type, {});
        if (!isVisual) {
            QStringList segmentTypes;
            segmentTypes.reserve(track.segments.size());
            for (const TimelineSegmentSnapshot &segment : track.segments)
                segmentTypes.append(segment.type);
            isVisual = TimelineTrackClassification::isVisualTrack(track.type, segmentTypes);
        }
        readings.append({track.id, track.type, track.segments, isVisual});
    }
    return readings;
}

// `readings` must come from readTracks() on this same list, because the two are matched by
// position. The rule answers with an id, which is turned back into the index of the first track
// carrying it.
std::optional<qsizetype> primaryTrackIndex(const QList<TimelineTrackSnapshot> &tracks, const QList<TrackReading> &readings)
{
    QList<TimelineTrackClassification::SpineCandidate> candidates;
    candidates.reserve(tracks.size());
    for (qsizetype order = 0; order < tracks.size(); ++order) {
        const TimelineTrackSnapshot &track = tracks[order];
        candidates.append({track.id, track.name, track.zIndex, int(order), readings[order].isVisual});
    }
    const std::optional<QUuid> chosen = TimelineTrackClassification::spineCandidate(candidates);
    if (!chosen)
        return std::nullopt;
    for (qsizetype index = 0; index < tracks.size(); ++index)
        if (tracks[index].id == *chosen)
            return index;
    return std::nullopt;
}

QList<TimelineStoryGap> storyGaps(const TimelineTrackSnapshot &primary)
{
    // Sorts pointers rather than clips, leaving the row's own order and its shared list untouched.
    // They stay valid because `primary` is not changed here.
    QList<const TimelineSegmentSnapshot *> ordered;
    ordered.reserve(primary.segments.size());
    for (const TimelineSegmentSnapshot &segment : primary.segments)
        ordered.append(&segment);
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const auto *a, const auto *b) { return startsEarlier(a->start, b->start); });
    QList<TimelineStoryGap> gaps;
    if (ordered.isEmpty())
        return gaps;
    // Clips at 2–5 and 7–9 give a gap from 0 lasting 2 and one from 5 lasting 2. A first clip
    // starting at 0.00005 gives none.
    if (ordered.first()->start > kStoryGapTolerance)
        gaps.append({std::nullopt, ordered.first()->id, 0, ordered.first()->start, primary.id});
    // Only the direct neighbour's end counts, not the furthest end reached so far.
    for (qsizetype index = 1; index < ordered.size(); ++index) {
        const TimelineSegmentSnapshot &left = *ordered[index - 1];
        const TimelineSegmentSnapshot &right = *ordered[index];
        const double leftEnd = left.start + left.duration;
        const double room = right.start - leftEnd;
        // Overlapping neighbours make `room` negative and a NaN time makes the comparison false,
        // so neither yields a gap.
        if (room > kStoryGapTolerance)
            gaps.append({left.id, right.id, leftEnd, room, primary.id});
    }
    return gaps;
}

} // namespace

const TimelineStoryProjection &TimelineStoryProjection::empty()
{
    static const TimelineStoryProjection projection;
    return projection;
}

std::optional<TimelineTrackSnapshot> TimelineStoryProjection::primaryTrack(const QList<TimelineTrackSnapshot> &tracks)
{
    // Reads against the empty projection, so every track is read afresh.
    const std::optional<qsizetype> index = primaryTrackIndex(tracks, readTracks(tracks, empty()));
    return index ? std::optional(tracks[*index]) : std::nullopt;
}

QList<TimelineTrackSnapshot> TimelineStoryProjection::normalizingMainTrackName(QList<TimelineTrackSnapshot> tracks,
                                                                             const TimelineStoryProjection &previous)
{
    for (const TimelineTrackSnapshot &track : tracks)
        if (TrackNormalization::isNamedLikeMain(track.name))
            return tracks;
    const std::optional<qsizetype> index = primaryTrackIndex(tracks, readTracks(tracks, previous));
    if (!index)
        return tracks;
    // The id is copied out because the loop below writes to the list. Every track with that id is
    // renamed, not just the one at `index`.
    const QUuid primaryID = tracks[*index].id;
    for (TimelineTrackSnapshot &track : tracks)
        if (track.id == primaryID)
            track.name = QStringLiteral("main");
    return tracks;
}

TimelineStoryProjection TimelineStoryProjection::build(const QList<TimelineTrackSnapshot> &tracks)
{
    return build(tracks, empty());
}

TimelineStoryProjection TimelineStoryProjection::build(const QList<TimelineTrackSnapshot> &tracks,
                                                       const TimelineStoryProjection &previous)
{
    // Computed even when no primary track turns up, so that the next build can still take over
    // each track's visual flag.
    QList<TrackReading> readings = readTracks(tracks, previous);
    const std::optional<qsizetype> primaryIndex = primaryTrackIndex(tracks, readings);
    TimelineStoryProjection projection;
    if (!primaryIndex) {
        projection.readings = std::move(readings);
        return projection;
    }
    const TimelineTrackSnapshot &primary = tracks[*primaryIndex];
    projection.primaryTrackID = primary.id;
    // What was read before under the same primary track, for the tracks read the same again.
    const bool samePrimary = previous.primaryTrackID == primary.id;
    // Without the same primary track nothing is reusable, because anchors and gaps carry its id.
    // Otherwise the first old reading with the track's id decides, by shared clip storage.
    const auto unchanged = [&](const TimelineTrackSnapshot &track) {
        if (!samePrimary)
            return false;
        for (const TrackReading &old : previous.readings)
            if (old.trackID == track.id)
                return sharesStorage(old.segments, track.segments);
        return false;
    };
    // Holds pointers into `previous`, which outlives this call; a kept connection is copied out of
    // it below.
    QHash<QUuid, const TimelineStoryConnection *> previousConnections;
    if (samePrimary)
        for (const TimelineStoryConnection &connection : previous.connections)
            previousConnections.insert(connection.trackID, &connection);

    for (const TimelineTrackSnapshot &track : tracks) {
        if (track.id == primary.id || track.segments.isEmpty())
            continue;
        // Both parts are needed: a track that was empty before has a reading but no connection to
        // copy, and one whose clips changed has an outdated connection.
        if (const auto kept = previousConnections.constFind(track.id); kept != previousConnections.cend() && unchanged(track)) {
            projection.connections.append(**kept);
            continue;
        }
        TimelineStoryConnection connection{track.id, {}};
        // Written in place: appending one by one took a call for each clip of a long row.
        connection.anchors.resize(track.segments.size());
        // The resize above made exactly one slot per clip, so the pointer stays within the list.
        // Nothing may grow `anchors` until the loop ends.
        TimelineStoryAnchor *anchor = connection.anchors.data();
        for (const TimelineSegmentSnapshot &segment : track.segments)
            *anchor++ = {segment.id, track.id, primary.id, segment.start};
        projection.connections.append(std::move(connection));
    }
    // Clip ids and gaps depend on the primary track alone. Dragging a clip along a connected track
    // thus rebuilds that track's anchors and copies both of these.
    if (unchanged(primary)) {
        projection.primaryStorylineSegmentIDs = previous.primaryStorylineSegmentIDs;
        projection.gaps = previous.gaps;
    } else {
        for (const TimelineSegmentSnapshot &segment : primary.segments)
            projection.primaryStorylineSegmentIDs.insert(segment.id);
        projection.gaps = storyGaps(primary);
    }
    projection.readings = std::move(readings);
    return projection;
}

QList<TimelineStoryAnchor> TimelineStoryProjection::anchors() const
{
    // Carries the id texts along with the anchor, so they are made once per entry instead of in
    // each comparison of the sort.
    struct Keyed {
        TimelineStoryAnchor anchor;
        QString trackText;
        QString segmentText;
    };
    QList<Keyed> keyed;
    for (const TimelineStoryConnection &connection : connections) {
        const QString trackText = uuidText(connection.trackID);
        for (const TimelineStoryAnchor &anchor : connection.anchors)
            keyed.append({anchor, trackText, uuidText(anchor.segmentID)});
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed &a, const Keyed &b) {
        // Two NaN times also count as different here, but startsEarlier() then gives false both
        // ways, so such anchors keep their order from `connections` and the id texts are not
        // consulted.
        if (a.anchor.connectionTime != b.anchor.connectionTime)
            return startsEarlier(a.anchor.connectionTime, b.anchor.connectionTime);
        if (a.trackText != b.trackText)
            return a.trackText < b.trackText;
        return a.segmentText < b.segmentText;
    });
    QList<TimelineStoryAnchor> ordered;
    ordered.reserve(keyed.size());
    for (const Keyed &entry : keyed)
        ordered.append(entry.anchor);
    return ordered;
}

QSet<QUuid> TimelineStoryProjection::connectedSegmentIDs() const
{
    QSet<QUuid> ids;
    for (const TimelineStoryConnection &connection : connections)
        for (const TimelineStoryAnchor &anchor : connection.anchors)
            ids.insert(anchor.segmentID);
    return ids;
}

std::optional<TimelineStorylineEdge> storylineEdge(const QUuid &segmentID, bool trailing,
                                                   const QList<TimelineTrackSnapshot> &tracks, int framesPerSecond)
{
    for (const TimelineTrackSnapshot &track : tracks) {
        const auto found = std::find_if(track.segments.cbegin(), track.segments.cend(),
                                        [&](const TimelineSegmentSnapshot &s) { return sameId(s.id, segmentID); });
        // Goes on to the next track; the first one holding the segment settles the answer.
        if (found == track.segments.cend())
            continue;
        const TimelineSegmentSnapshot &segment = *found;
        // At 25 frames per second this is 0.02 s. The fallback of 1/60 s equals half a frame at
        // 30.
        const double tolerance = framesPerSecond > 0 ? 0.5 / framesPerSecond : 1.0 / 60;
        using Side = TimelineStorylineEdge::Side;
        for (const TimelineSegmentSnapshot &other : track.segments) {
            if (sameId(other.id, segmentID))
                continue;
            // Both sides of a boundary describe it alike: the end of A touching B and the start of
            // B touching A each report B's start, with A before B, even when a sliver of time lies
            // between them. The first match in the row's order wins, not the closest.
            if (trailing && std::abs(other.start - (segment.start + segment.duration)) <= tolerance)
                return TimelineStorylineEdge{Side::internalBoundary, other.start, segment.id, other.id};
            if (!trailing && std::abs(other.start + other.duration - segment.start) <= tolerance)
                return TimelineStorylineEdge{Side::internalBoundary, segment.start, other.id, segment.id};
        }
        // Reached when no other clip of the track touches that side, including when the segment is
        // alone. The neighbour's place stays empty, and the time is the segment's own edge.
        if (trailing)
            return TimelineStorylineEdge{Side::trailing, segment.start + segment.duration, segment.id, std::nullopt};
        return TimelineStorylineEdge{Side::leading, segment.start, std::nullopt, segment.id};
    }
    return std::nullopt;
}

size_t qHash(const TimelineStoryAnchor &anchor, size_t seed)
{
    return timelinehashing::hashFields(anchor, seed);
}

size_t qHash(const TimelineStoryGap &gap, size_t seed)
{
    return timelinehashing::hashFields(gap, seed);
}

size_t qHash(const TimelineStoryConnection &connection, size_t seed)
{
    return timelinehashing::hashFields(connection, seed);
}

size_t qHash(const TimelineStoryProjection &projection, size_t seed)
{
    return timelinehashing::hashFields(projection, seed);
}

size_t qHash(const TimelineStorylineEdge &edge, size_t seed)
{
    timelinehashing::Hasher hasher{seed};
    hasher.feed(edge);
    return hasher.seed;
}

} // namespace quorvel
