#include "Quorvel/editor/store/tab-complete/TabCompletePredictionLogic.h"

#include <QHash>

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>

namespace quorvel::TabCompletePredictionLogic {

namespace {

const QString kRetimeLabel = QStringLiteral("Retime Segment");
const QString kGapCloseLabel = QStringLiteral("Delete Segment");

struct PartnerCandidate {
    SegmentEdge partnerEdge;
    SegmentEdge movedEdge;
    double delta = 0;
    AlignmentRelationship relationship = AlignmentRelationship::stacked;
    SpatialAffinity spatialAffinity = SpatialAffinity::neutral;
    qint64 zDistance = 0;
    bool isIntentionalRealignment = false;
};

struct RetimeCandidate {
    SegmentEdge partnerEdge;
    AlignmentRelationship relationship = AlignmentRelationship::stacked;
    SpatialAffinity spatialAffinity = SpatialAffinity::neutral;
    qint64 zDistance = 0;
};

double predictorEndOf(const SegmentModel &segment)
{
    return segment.targetStart + segment.duration;
}

// Best relationship, then the nearest track, then the closest canvas bond; ties keep the order of
// generation. Each partner segment is then proposed once, in its best form.
template <class Candidate>
QList<Candidate> ranked(QList<Candidate> candidates)
{
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate &a, const Candidate &b) {
        return std::tuple(a.relationship, a.zDistance, a.spatialAffinity)
               < std::tuple(b.relationship, b.zDistance, b.spatialAffinity);
    });
    QList<Candidate> unique;
    QSet<QUuid> kept;
    for (const Candidate &candidate : candidates)
        if (!kept.contains(candidate.partnerEdge.segmentID)) {
            kept.insert(candidate.partnerEdge.segmentID);
            unique.append(candidate);
        }
    return unique;
}

// Distances in the track list after the edit, from the edited segment's track.
struct TrackDistances {
    QHash<QUuid, qsizetype> indexByTrack;
    qsizetype editedIndex = 0;

    TrackDistances(const QList<TrackRowModel> &tracks, const std::optional<QUuid> &editedSegmentID)
    {
        for (qsizetype i = 0; i < tracks.size(); ++i)
            indexByTrack.insert(tracks[i].id, i); // a later duplicate wins
        if (editedSegmentID)
            if (const std::optional<FoundSegment> found = findSegment(*editedSegmentID, tracks))
                editedIndex = indexByTrack.value(found->track->id);
    }
    qint64 to(const QUuid &trackID) const
    {
        const auto found = indexByTrack.constFind(trackID);
        const qint64 index = found == indexByTrack.cend() ? std::numeric_limits<int>::max() : qint64(*found);
        return std::abs(index - qint64(editedIndex));
    }
};

// The partner's edge kept still while the moved edge went: the partner has not followed yet.
bool partnerStayed(const SegmentEdge &partner, const QList<SegmentEdge> &after)
{
    for (const SegmentEdge &edge : after)
        if (edge.segmentID == partner.segmentID && edge.kind == partner.kind)
            return std::abs(edge.time - partner.time) <= frameTolerance;
    return false;
}

// Whether an id is one of a set that every clip of the timeline is asked about: an edit's own
// few clips are compared one by one, which costs less than hashing each clip's id.
class IDMatcher
{
public:
    explicit IDMatcher(const QSet<QUuid> &ids) : m_ids(ids)
    {
        if (ids.size() <= kCompared)
            m_few = ids.values();
    }
    bool operator()(const QUuid &id) const
    {
        return m_ids.size() <= kCompared ? m_few.contains(id) : m_ids.contains(id);
    }

private:
    static constexpr qsizetype kCompared = 8;
    const QSet<QUuid> &m_ids;
    QList<QUuid> m_few;
};

// The edges of the segments of `ids`, in the order segmentEdges() lists them: what the whole
// list would give once filtered, without making the whole list.
QList<SegmentEdge> edgesOf(const QList<TrackRowModel> &tracks, const QSet<QUuid> &ids)
{
    const IDMatcher listed(ids);
    QList<SegmentEdge> found;
    for (const TrackRowModel &track : tracks)
        for (const SegmentModel &segment : track.segments)
            if (listed(segment.id)) {
                found.append({segment.id, track.id, EdgeKind::start, segment.targetStart});
                found.append({segment.id, track.id, EdgeKind::end, predictorEndOf(segment)});
            }
    return found;
}

// Whether an edge of a segment outside `movedSet` lies at `time`.
bool anyEdgeAt(const QList<TrackRowModel> &tracks, double time, const QSet<QUuid> &movedSet)
{
    for (const TrackRowModel &track : tracks)
        for (const SegmentModel &segment : track.segments)
            if ((std::abs(segment.targetStart - time) <= frameTolerance || std::abs(predictorEndOf(segment) - time) <= frameTolerance)
                && !movedSet.contains(segment.id))
                return true;
    return false;
}

// What the candidates read about their partners, gathered in one pass over each timeline once the
// partners are known: each partner's checks then cost its own edges, not the whole timeline's.
// Every list keeps the order of the timeline it came from, so a first match is the same one.
struct PartnerLookup {
    QHash<QUuid, QList<SegmentEdge>> edgesBefore;
    QHash<QUuid, QList<SegmentEdge>> edgesAfter;
    QHash<QUuid, FoundSegment> segmentsAfter;

    PartnerLookup(const QSet<QUuid> &partners, const QList<TrackRowModel> &tracksBefore,
                  const QList<TrackRowModel> &tracksAfter)
    {
        if (partners.isEmpty())
            return;
        for (const SegmentEdge &edge : edgesOf(tracksBefore, partners))
            edgesBefore[edge.segmentID].append(edge);
        const IDMatcher isPartner(partners);
        for (const TrackRowModel &track : tracksAfter)
            for (const SegmentModel &segment : track.segments) {
                if (!isPartner(segment.id))
                    continue;
                QList<SegmentEdge> &edges = edgesAfter[segment.id];
                edges.append({segment.id, track.id, EdgeKind::start, segment.targetStart});
                edges.append({segment.id, track.id, EdgeKind::end, predictorEndOf(segment)});
                if (!segmentsAfter.contains(segment.id))
                    segmentsAfter.insert(segment.id, FoundSegment{&track, &segment});
            }
    }

    std::optional<FoundSegment> segment(const QUuid &id) const
    {
        const auto found = segmentsAfter.constFind(id);
        return found == segmentsAfter.cend() ? std::nullopt : std::optional(*found);
    }
};

// The edges of the timeline before the edit that stand where a moved edge stood, each with the
// index of its moved edge, in the order they are considered (by moved edge, then timeline order).
QList<std::pair<qsizetype, SegmentEdge>> edgesMeeting(const QList<SegmentEdge> &movedBefore,
                                                      const QList<TrackRowModel> &tracksBefore, const QSet<QUuid> &movedSet)
{
    QList<std::pair<qsizetype, SegmentEdge>> meeting;
    for (qsizetype m = 0; m < movedBefore.size(); ++m) {
        const double time = movedBefore[m].time;
        for (const TrackRowModel &track : tracksBefore)
            for (const SegmentModel &segment : track.segments) {
                const bool atStart = std::abs(segment.targetStart - time) <= frameTolerance;
                const bool atEnd = std::abs(predictorEndOf(segment) - time) <= frameTolerance;
                if ((!atStart && !atEnd) || movedSet.contains(segment.id))
                    continue;
                if (atStart)
                    meeting.append({m, {segment.id, track.id, EdgeKind::start, segment.targetStart}});
                if (atEnd)
                    meeting.append({m, {segment.id, track.id, EdgeKind::end, predictorEndOf(segment)}});
            }
    }
    return meeting;
}

QSet<QUuid> segmentsOf(const QList<std::pair<qsizetype, SegmentEdge>> &edges)
{
    QSet<QUuid> ids;
    for (const auto &[m, edge] : edges)
        ids.insert(edge.segmentID);
    return ids;
}

TabCompletePrediction prediction(PredictedTimelineAction action, const QUuid &segmentID, const QUuid &trackID,
                                 double start, double duration, std::optional<double> speed, const QString &label)
{
    return {QUuid::createUuid(), std::move(action), segmentID, trackID, start, duration, speed, label};
}

// Where a partner would land if it followed the moved edge.
std::pair<double, double> followUpPlacement(const SegmentModel &partner, const PartnerCandidate &candidate, bool isMove)
{
    if (isMove || candidate.relationship == AlignmentRelationship::seam)
        return {partner.targetStart + candidate.delta, partner.duration};
    if (candidate.partnerEdge.kind == EdgeKind::start)
        return {partner.targetStart + candidate.delta, partner.duration - candidate.delta};
    return {partner.targetStart, partner.duration + candidate.delta};
}

} // namespace

QList<TabCompletePrediction> predict(const QString &actionLabel, const QList<QUuid> &affectedSegmentIDs,
                                     const QList<TrackRowModel> &tracksBefore, const QList<TrackRowModel> &tracksAfter)
{
    for (const QUuid &id : affectedSegmentIDs) {
        if (findSegment(id, tracksAfter))
            continue;
        if (findSegment(id, tracksBefore)) {
            // A vanished segment makes this a deletion, whatever the label.
            const std::optional<TabCompletePrediction> gap = predictGapClose(affectedSegmentIDs, tracksBefore, tracksAfter);
            return gap ? QList<TabCompletePrediction>{*gap} : QList<TabCompletePrediction>{};
        }
    }
    if (actionLabel == kRetimeLabel)
        return predictRetime(affectedSegmentIDs, tracksBefore, tracksAfter, actionLabel);
    return predictPartnerEdits(affectedSegmentIDs, tracksBefore, tracksAfter, actionLabel);
}

std::optional<TabCompletePrediction> predictGapClose(const QList<QUuid> &affectedSegmentIDs,
                                                     const QList<TrackRowModel> &tracksBefore,
                                                     const QList<TrackRowModel> &tracksAfter)
{
    if (affectedSegmentIDs.isEmpty())
        return std::nullopt;
    const QUuid deletedID = affectedSegmentIDs.first();
    const std::optional<FoundSegment> oldFound = findSegment(deletedID, tracksBefore);
    if (!oldFound)
        return std::nullopt;
    const auto newTrack = std::find_if(tracksAfter.cbegin(), tracksAfter.cend(),
                                       [&](const TrackRowModel &t) { return t.id == oldFound->track->id; });
    if (newTrack == tracksAfter.cend())
        return std::nullopt;
    QList<SegmentModel> oldSegments = oldFound->track->segments;
    QList<SegmentModel> newSegments = newTrack->segments;
    sortSegmentsForTimeline(oldSegments);
    sortSegmentsForTimeline(newSegments);
    const SegmentModel *deleted = nullptr;
    for (const SegmentModel &segment : oldSegments)
        if (segment.id == deletedID)
            deleted = &segment;

    for (qsizetype i = 0; i < newSegments.size(); ++i) {
        const SegmentModel &segment = newSegments[i];
        double previousEnd = 0;
        if (i > 0) {
            previousEnd = predictorEndOf(newSegments[i - 1]);
        } else {
            // Before the first clip the gap only counts when the deleted clip stood before it.
            if (!deleted || !(deleted->targetStart < segment.targetStart))
                continue;
            previousEnd = deleted->targetStart;
            for (qsizetype j = oldSegments.size() - 1; j >= 0; --j)
                if (oldSegments[j].id != deletedID && oldSegments[j].targetStart < deleted->targetStart) {
                    previousEnd = predictorEndOf(oldSegments[j]);
                    break;
                }
        }
        if (segment.targetStart - previousEnd <= frameTolerance)
            continue;
        if (i > 0 && gapExistedBefore(newSegments[i - 1].id, segment.id, oldSegments))
            continue;
        if (!isPlacementValid(segment.id, previousEnd, segment.duration, *newTrack))
            continue;
        return prediction(PredictedTimelineAction{PredictedTimelineAction::MoveSegment{segment.id, previousEnd, newTrack->id}},
                          segment.id, newTrack->id, previousEnd, segment.duration, std::nullopt, kGapCloseLabel);
    }
    return std::nullopt;
}

QList<TabCompletePrediction> predictPartnerEdits(const QList<QUuid> &affectedSegmentIDs,
                                                 const QList<TrackRowModel> &tracksBefore,
                                                 const QList<TrackRowModel> &tracksAfter, const QString &actionLabel)
{
    // Only the moved segments' edges are listed: the others are read where they stand.
    const QSet<QUuid> movedSet(affectedSegmentIDs.cbegin(), affectedSegmentIDs.cend());
    const QList<SegmentEdge> moving = edgesOf(tracksBefore, movedSet);
    const QList<MovedEdge> moved = movedEdges(moving, movedSet, edgesOf(tracksAfter, movedSet));
    if (moved.isEmpty())
        return {};
    // Whole segments shifted when both kinds of edge moved; a trim shifts one kind only.
    const bool isMove = std::any_of(moved.cbegin(), moved.cend(), [](const MovedEdge &m) { return m.before.kind == EdgeKind::start; })
                        && std::any_of(moved.cbegin(), moved.cend(), [](const MovedEdge &m) { return m.before.kind == EdgeKind::end; });
    std::optional<QUuid> editedID;
    for (const QUuid &id : affectedSegmentIDs)
        if (findSegment(id, tracksAfter)) {
            editedID = id;
            break;
        }
    const TrackDistances distances(tracksAfter, editedID);
    const std::optional<SegmentModel> movedSegment = firstAffectedSegment(affectedSegmentIDs, tracksAfter);

    QList<SegmentEdge> movedBefore;
    QList<bool> realigned;
    for (const MovedEdge &m : moved) {
        movedBefore.append(m.before);
        realigned.append(anyEdgeAt(tracksAfter, m.before.time + m.delta, movedSet));
    }
    const QList<std::pair<qsizetype, SegmentEdge>> meeting = edgesMeeting(movedBefore, tracksBefore, movedSet);
    const PartnerLookup partners(segmentsOf(meeting), tracksBefore, tracksAfter);
    QList<PartnerCandidate> candidates;
    for (const auto &[index, partnerEdge] : meeting) {
        const MovedEdge &m = moved[index];
        if (!partnerStayed(partnerEdge, partners.edgesAfter.value(partnerEdge.segmentID)))
            continue;
        const std::optional<FoundSegment> partner = partners.segment(partnerEdge.segmentID);
        if (!partner)
            continue;
        // An overlay does not drag the full-frame picture under it.
        if (movedSegment && isOverlayLayout(*movedSegment) && isFullFrame(*partner->segment))
            continue;
        candidates.append({partnerEdge, m.before, m.delta,
                           alignmentBetween(partners.edgesBefore.value(partnerEdge.segmentID), partnerEdge, m.before, moving),
                           movedSegment ? spatialAffinity(*movedSegment, *partner->segment) : SpatialAffinity::neutral,
                           distances.to(partnerEdge.trackID), realigned[index]});
    }

    // A move that landed on another clip's edge was meant: partners whose follow-up would not fit go.
    QList<PartnerCandidate> kept;
    for (const PartnerCandidate &candidate : candidates) {
        if (candidate.isIntentionalRealignment) {
            const std::optional<FoundSegment> partner = partners.segment(candidate.partnerEdge.segmentID);
            if (!partner)
                continue;
            const auto [start, duration] = followUpPlacement(*partner->segment, candidate, isMove);
            if (!isPlacementValid(partner->segment->id, start, duration, *partner->track))
                continue;
        }
        kept.append(candidate);
    }

    QList<TabCompletePrediction> predictions;
    for (const PartnerCandidate &candidate : ranked(kept))
        if (const std::optional<FoundSegment> partner = partners.segment(candidate.partnerEdge.segmentID))
            if (const std::optional<TabCompletePrediction> p =
                    makePartnerPrediction(*partner, candidate.partnerEdge, candidate.movedEdge, isMove,
                                          candidate.relationship, actionLabel, candidate.delta))
                predictions.append(*p);
    return predictions;
}

std::optional<TabCompletePrediction> makePartnerPrediction(const FoundSegment &found, const SegmentEdge &partnerEdge,
                                                           const SegmentEdge &movedEdge, bool isMove,
                                                           AlignmentRelationship relationship,
                                                           const QString &actionLabel, double delta)
{
    const SegmentModel &partner = *found.segment;
    enum class Edit { move, trimStart, trimEnd };
    Edit edit = Edit::move;
    if (!isMove && relationship != AlignmentRelationship::seam) {
        const EdgeKind side = relationship == AlignmentRelationship::anchored ? partnerEdge.kind : movedEdge.kind;
        edit = side == EdgeKind::start ? Edit::trimStart : Edit::trimEnd;
    }

    double start = partner.targetStart;
    double duration = partner.duration;
    PredictedTimelineAction action;
    switch (edit) {
    case Edit::move:
        start += delta;
        action.value = PredictedTimelineAction::MoveSegment{partnerEdge.segmentID, start, partnerEdge.trackID};
        break;
    case Edit::trimStart:
        start += delta;
        duration -= delta;
        action.value = PredictedTimelineAction::TrimLeft{partnerEdge.segmentID, delta};
        break;
    case Edit::trimEnd:
        duration += delta;
        action.value = PredictedTimelineAction::TrimRight{partnerEdge.segmentID, delta};
        break;
    }
    if (start < 0 || (edit != Edit::move && !(duration > frameTolerance)))
        return std::nullopt;
    if (!isPlacementValid(partnerEdge.segmentID, start, duration, *found.track))
        return std::nullopt;
    return prediction(std::move(action), partnerEdge.segmentID, partnerEdge.trackID, start, duration, std::nullopt,
                      actionLabel);
}

QList<TabCompletePrediction> predictRetime(const QList<QUuid> &affectedSegmentIDs,
                                           const QList<TrackRowModel> &tracksBefore,
                                           const QList<TrackRowModel> &tracksAfter, const QString &actionLabel)
{
    const QSet<QUuid> movedSet(affectedSegmentIDs.cbegin(), affectedSegmentIDs.cend());
    const std::optional<SegmentModel> oldSegment = firstAffectedSegment(affectedSegmentIDs, tracksBefore);
    const std::optional<SegmentModel> newSegment = firstAffectedSegment(affectedSegmentIDs, tracksAfter);
    if (!oldSegment || !newSegment || !newSegment->isVideoOrAudio())
        return {};
    const QList<SegmentEdge> moving = edgesOf(tracksBefore, movedSet);
    const QList<MovedEdge> moved = movedEdges(moving, movedSet, edgesOf(tracksAfter, movedSet));
    if (moved.size() != 1)
        return {};
    const SegmentEdge &dragged = moved.first().before;
    const TimelineTrimEdge edge = dragged.kind == EdgeKind::start ? TimelineTrimEdge::left : TimelineTrimEdge::right;

    // Small speed changes are taken for a slip of the hand.
    const double newSpeed = std::max(newSegment->speed, frameTolerance);
    const double scaled = oldSegment->speed * 0.03;
    const double threshold = scaled <= 0.01 ? 0.01 : scaled;
    if (!(std::abs(newSpeed - oldSegment->speed) > threshold) || newSpeed < slowestPredictedSpeed
        || newSpeed > fastestPredictedSpeed)
        return {};

    const TrackDistances distances(tracksAfter, newSegment->id);
    const QList<std::pair<qsizetype, SegmentEdge>> meeting = edgesMeeting({dragged}, tracksBefore, movedSet);
    const PartnerLookup partners(segmentsOf(meeting), tracksBefore, tracksAfter);
    QList<RetimeCandidate> candidates;
    for (const auto &[index, partnerEdge] : meeting) {
        if (!partnerStayed(partnerEdge, partners.edgesAfter.value(partnerEdge.segmentID)))
            continue;
        const std::optional<FoundSegment> partner = partners.segment(partnerEdge.segmentID);
        if (!partner || !partner->segment->isVideoOrAudio())
            continue;
        if (isOverlayLayout(*newSegment) && isFullFrame(*partner->segment))
            continue;
        const AlignmentRelationship relationship =
            alignmentBetween(partners.edgesBefore.value(partnerEdge.segmentID), partnerEdge, dragged, moving);
        // Clips that only meet the retimed one at a seam do not share its speed.
        if (relationship == AlignmentRelationship::seam)
            continue;
        candidates.append({partnerEdge, relationship, spatialAffinity(*newSegment, *partner->segment),
                           distances.to(partnerEdge.trackID)});
    }
    QList<TabCompletePrediction> predictions;
    for (const RetimeCandidate &candidate : ranked(candidates))
        if (const std::optional<TabCompletePrediction> p =
                makeRetimePrediction(candidate.partnerEdge.segmentID, edge, tracksAfter, actionLabel, newSpeed))
            predictions.append(*p);
    return predictions;
}

std::optional<TabCompletePrediction> makeRetimePrediction(const QUuid &segmentID, TimelineTrimEdge edge,
                                                          const QList<TrackRowModel> &tracksAfter,
                                                          const QString &actionLabel, double speed)
{
    const std::optional<FoundSegment> found = findSegment(segmentID, tracksAfter);
    if (!found || !found->segment->isVideoOrAudio())
        return std::nullopt;
    const SegmentModel &segment = *found->segment;
    const double sourceEnd = segment.sourceEnd.value_or(segment.sourceStart + segment.duration * std::max(segment.speed, 0.000001));
    const double span = sourceEnd - segment.sourceStart;
    if (!(span > frameTolerance) || !(speed >= slowestPredictedSpeed && speed <= fastestPredictedSpeed))
        return std::nullopt;
    const double duration = span / speed;
    if (!(duration > frameTolerance))
        return std::nullopt;
    // A left-edge retime keeps the end where it is.
    const double start = edge == TimelineTrimEdge::right
                             ? segment.targetStart
                             : segment.targetStart + std::max(segment.duration, 0.0) - duration;
    if (!(start >= 0) || !isPlacementValid(segmentID, start, duration, *found->track))
        return std::nullopt;
    return prediction(PredictedTimelineAction{PredictedTimelineAction::RetimeSegment{segmentID, edge, start, duration}},
                      segmentID, found->track->id, start, duration, speed, actionLabel);
}

} // namespace quorvel::TabCompletePredictionLogic
