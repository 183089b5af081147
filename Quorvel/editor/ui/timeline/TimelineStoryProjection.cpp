#include "Quorvel/editor/ui/timeline/TimelineStoryProjection.h"

#include "Quorvel/editor/store/timeline-rules/TimelineTrackClassification.h"
#include "Quorvel/editor/store/timeline-rules/TrackNormalization.h"
#include "Quorvel/editor/ui/timeline/TimelineValueHashing.h"
#include "platform/foundation/UuidText.h"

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
    if (std::isnan(a))
        return false;
    if (std::isnan(b))
        return true;
    return a < b;
}

std::optional<qsizetype> primaryTrackIndex(const QList<TimelineTrackSnapshot> &tracks)
{
    QList<TimelineTrackClassification::SpineCandidate> candidates;
    candidates.reserve(tracks.size());
    for (qsizetype order = 0; order < tracks.size(); ++order) {
        const TimelineTrackSnapshot &track = tracks[order];
        QStringList segmentTypes;
        segmentTypes.reserve(track.segments.size());
        for (const TimelineSegmentSnapshot &segment : track.segments)
            segmentTypes.append(segment.type);
        candidates.append({track.id, track.name, track.zIndex, int(order),
                           TimelineTrackClassification::isVisualTrack(track.type, segmentTypes)});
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
    QList<const TimelineSegmentSnapshot *> ordered;
    ordered.reserve(primary.segments.size());
    for (const TimelineSegmentSnapshot &segment : primary.segments)
        ordered.append(&segment);
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const auto *a, const auto *b) { return startsEarlier(a->start, b->start); });
    QList<TimelineStoryGap> gaps;
    if (ordered.isEmpty())
        return gaps;
    if (ordered.first()->start > kStoryGapTolerance)
        gaps.append({std::nullopt, ordered.first()->id, 0, ordered.first()->start, primary.id});
    // Only the direct neighbour's end counts, not the furthest end reached so far.
    for (qsizetype index = 1; index < ordered.size(); ++index) {
        const TimelineSegmentSnapshot &left = *ordered[index - 1];
        const TimelineSegmentSnapshot &right = *ordered[index];
        const double leftEnd = left.start + left.duration;
        const double room = right.start - leftEnd;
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
    const std::optional<qsizetype> index = primaryTrackIndex(tracks);
    return index ? std::optional(tracks[*index]) : std::nullopt;
}

QList<TimelineTrackSnapshot> TimelineStoryProjection::normalizingMainTrackName(QList<TimelineTrackSnapshot> tracks)
{
    for (const TimelineTrackSnapshot &track : tracks)
        if (TrackNormalization::isNamedLikeMain(track.name))
            return tracks;
    const std::optional<qsizetype> index = primaryTrackIndex(tracks);
    if (!index)
        return tracks;
    const QUuid primaryID = tracks[*index].id;
    for (TimelineTrackSnapshot &track : tracks)
        if (track.id == primaryID)
            track.name = QStringLiteral("main");
    return tracks;
}

TimelineStoryProjection TimelineStoryProjection::build(const QList<TimelineTrackSnapshot> &tracks)
{
    const std::optional<qsizetype> primaryIndex = primaryTrackIndex(tracks);
    if (!primaryIndex)
        return empty();
    const TimelineTrackSnapshot &primary = tracks[*primaryIndex];
    TimelineStoryProjection projection;
    projection.primaryTrackID = primary.id;
    struct Keyed {
        TimelineStoryAnchor anchor;
        QString trackText;
        QString segmentText;
    };
    QList<Keyed> keyed;
    for (const TimelineTrackSnapshot &track : tracks) {
        const bool onPrimary = track.id == primary.id;
        const QString trackText = onPrimary ? QString() : uuidText(track.id);
        for (const TimelineSegmentSnapshot &segment : track.segments) {
            if (onPrimary) {
                projection.primaryStorylineSegmentIDs.insert(segment.id);
                continue;
            }
            projection.connectedSegmentIDs.insert(segment.id);
            keyed.append({{segment.id, track.id, primary.id, segment.start}, trackText, uuidText(segment.id)});
        }
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed &a, const Keyed &b) {
        if (a.anchor.connectionTime != b.anchor.connectionTime)
            return startsEarlier(a.anchor.connectionTime, b.anchor.connectionTime);
        if (a.trackText != b.trackText)
            return a.trackText < b.trackText;
        return a.segmentText < b.segmentText;
    });
    projection.anchors.reserve(keyed.size());
    for (const Keyed &entry : keyed)
        projection.anchors.append(entry.anchor);
    projection.gaps = storyGaps(primary);
    return projection;
}

std::optional<TimelineStorylineEdge> storylineEdge(const QUuid &segmentID, bool trailing,
                                                   const QList<TimelineTrackSnapshot> &tracks, int framesPerSecond)
{
    for (const TimelineTrackSnapshot &track : tracks) {
        const auto found = std::find_if(track.segments.cbegin(), track.segments.cend(),
                                        [&](const TimelineSegmentSnapshot &s) { return s.id == segmentID; });
        if (found == track.segments.cend())
            continue;
        const TimelineSegmentSnapshot &segment = *found;
        const double tolerance = framesPerSecond > 0 ? 0.5 / framesPerSecond : 1.0 / 60;
        using Side = TimelineStorylineEdge::Side;
        for (const TimelineSegmentSnapshot &other : track.segments) {
            if (other.id == segmentID)
                continue;
            if (trailing && std::abs(other.start - (segment.start + segment.duration)) <= tolerance)
                return TimelineStorylineEdge{Side::internalBoundary, other.start, segment.id, other.id};
            if (!trailing && std::abs(other.start + other.duration - segment.start) <= tolerance)
                return TimelineStorylineEdge{Side::internalBoundary, segment.start, other.id, segment.id};
        }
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
