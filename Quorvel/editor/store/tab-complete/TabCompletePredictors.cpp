/*
 * Works out which follow-up edits to propose after an edit, by comparing the tracks before and
 * after it. predict() picks one of three paths: closing the gap a deletion left, retiming clips
 * that were aligned with a retimed one, or moving and trimming partners whose edges stood where a
 * moved edge stood. The last two share a pipeline: collect the edited segments' edges, find the
 * edges that met them, look up those partners, filter and rank the candidates, then build
 * predictions whose placement is valid. The helper structs each walk the timelines once, and the
 * found segments point into the callers' track lists, which must stay alive and unchanged
 * meanwhile.
 */
#include "Quorvel/editor/store/tab-complete/TabCompletePredictionLogic.h"
#include "shared/timeline-model/ClipIDSet.h"

#include <QHash>

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>

namespace quorvel::TabCompletePredictionLogic {

namespace {

// predict() compares the incoming action label with this text to choose the retime path, so it has
// to equal the label such edits are committed under.
const QString kRetimeLabel = QStringLiteral("Retime Segment");
const QString kGapCloseLabel = QStringLiteral("Delete Segment");

// One edge of a clip that did not follow, paired with the moved edge it used to meet. A clip can
// yield several of these; ranked() later keeps one per clip.
struct PartnerCandidate {
    SegmentEdge partnerEdge;
    SegmentEdge movedEdge;
    // How far the moved edge went, with its sign: negative means earlier on the timeline.
    double delta = 0;
    AlignmentRelationship relationship = AlignmentRelationship::stacked;
    SpatialAffinity spatialAffinity = SpatialAffinity::neutral;
    qint64 zDistance = 0;
    // True when the moved edge landed on the edge of a clip outside the edit; such candidates must
    // pass a placement check before ranking.
    bool isIntentionalRealignment = false;
};

// The retime counterpart of PartnerCandidate. It needs no delta, since the partner's new length
// follows from the speed.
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
    // Smaller tuples come first, so the declaration order of the AlignmentRelationship and
    // SpatialAffinity enumerators is the ranking itself; reordering them changes what is offered
    // first. The sort must stay stable for ties to keep their order.
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate &a, const Candidate &b) {
        return std::tuple(a.relationship, a.zDistance, a.spatialAffinity)
               < std::tuple(b.relationship, b.zDistance, b.spatialAffinity);
    });
    QList<Candidate> unique;
    QSet<QUuid> kept;
    // The list is sorted by now, so the first candidate met for a partner is its best and later
    // ones are dropped.
    for (const Candidate &candidate : candidates)
        if (!kept.contains(candidate.partnerEdge.segmentID)) {
            kept.insert(candidate.partnerEdge.segmentID);
            unique.append(candidate);
        }
    return unique;
}

// Distances in the track list after the edit, from the track holding the edited segment.
struct TrackDistances {
    QHash<QUuid, qsizetype> indexByTrack;
    qsizetype editedIndex = 0;

    TrackDistances(const QList<TrackRowModel> &tracks, const TrackRowModel *editedTrack)
    {
        for (qsizetype i = 0; i < tracks.size(); ++i)
            indexByTrack.insert(tracks[i].id, i); // a later duplicate wins
        // Without an edited track, or if its id is not in the list, the index is 0 and distances
        // count from the first track.
        if (editedTrack)
            editedIndex = indexByTrack.value(editedTrack->id);
    }
    qint64 to(const QUuid &trackID) const
    {
        const auto found = indexByTrack.constFind(trackID);
        // A track that is gone after the edit gets the largest int as its index and so ranks
        // behind the real ones. The subtraction is done in 64 bits, which keeps it from
        // overflowing.
        const qint64 index = found == indexByTrack.cend() ? std::numeric_limits<int>::max() : qint64(*found);
        return std::abs(index - qint64(editedIndex));
    }
};

// The partner's edge kept still while the moved edge went: the partner has not followed yet.
bool partnerStayed(const SegmentEdge &partner, const QList<SegmentEdge> &after)
{
    // Edges are matched by segment and kind, never by position in the list. A partner missing
    // after the edit yields false, so a clip that vanished does not count as having stayed.
    for (const SegmentEdge &edge : after)
        if (edge.segmentID == partner.segmentID && edge.kind == partner.kind)
            return std::abs(edge.time - partner.time) <= frameTolerance;
    return false;
}

// The same list of clips: the one storage, so the same clips.
bool sameClips(const QList<SegmentModel> &a, const QList<SegmentModel> &b)
{
    // Relies on QList's implicit sharing: equal data pointers and sizes mean the same elements.
    // Lists with equal content in separate storage count as different, which costs a second walk
    // but gives the visitors the same clips.
    return a.size() == b.size() && (a.isEmpty() || a.constData() == b.constData());
}

// Every clip of the timelines before and after the edit, each timeline in its own order, handed
// to `visit(clip, segment, trackBefore, trackAfter)` with the track holding it on each side it is
// read for (null on the other). An edit leaves most tracks' lists shared by both timelines: a
// track at the same place whose list is shared is read once for both.
template <class Visit>
void walkBoth(ClipEdgeRows &rows, const QList<TrackRowModel> &before, const QList<TrackRowModel> &after, Visit &&visit)
{
    const auto walk = [&](const TrackRowModel &track, const TrackRowModel *was, const TrackRowModel *is) {
        // The rows run parallel to the track's segments: clips[i] holds the edges of segments[i],
        // and the loop depends on that.
        const QList<ClipEdges> clips = rows.of(track.segments);
        const SegmentModel *segments = track.segments.constData();
        for (qsizetype i = 0; i < clips.size(); ++i)
            visit(clips[i], segments[i], was, is);
    };
    // Tracks are paired by position, not by id. If a track is inserted at the top, the lists below
    // it no longer line up and are read once per side; the result is the same, only slower.
    const qsizetype count = std::max(before.size(), after.size());
    for (qsizetype t = 0; t < count; ++t) {
        const TrackRowModel *was = t < before.size() ? &before[t] : nullptr;
        const TrackRowModel *is = t < after.size() ? &after[t] : nullptr;
        if (was && is && sameClips(was->segments, is->segments)) {
            // Both tracks are passed along although their clips are shared, because the two may
            // still differ in id.
            walk(*was, was, is);
            continue;
        }
        if (was)
            walk(*was, was, nullptr);
        if (is)
            walk(*is, nullptr, is);
    }
}

// The start edge goes in before the end edge, and first-match searches over these lists see them
// in that order.
void appendEdges(QList<SegmentEdge> &edges, const ClipEdges &clip, const TrackRowModel &track)
{
    edges.append({clip.id, track.id, EdgeKind::start, clip.start});
    edges.append({clip.id, track.id, EdgeKind::end, clip.end});
}

// The edited segments on both sides, read in one walk: their edges in timeline order (as the
// whole list of edges would give them once filtered) and where each id is first found.
struct EditedSegments {
    QList<SegmentEdge> edgesBefore;
    QList<SegmentEdge> edgesAfter;
    QHash<QUuid, FoundSegment> firstBefore;
    QHash<QUuid, FoundSegment> firstAfter;

    // The stored FoundSegment values hold pointers into tracksBefore and tracksAfter, so both
    // lists must outlive this object and must not be modified while it is in use.
    EditedSegments(ClipEdgeRows &rows, const QSet<QUuid> &ids, const QList<TrackRowModel> &tracksBefore,
                   const QList<TrackRowModel> &tracksAfter)
    {
        const ClipIDSet edited(ids);
        walkBoth(rows, tracksBefore, tracksAfter,
                 [&](const ClipEdges &clip, const SegmentModel &segment, const TrackRowModel *was, const TrackRowModel *is) {
                     if (!edited.contains(clip.id))
                         return;
                     if (was) {
                         appendEdges(edgesBefore, clip, *was);
                         // If an id occurs more than once on a side, its first place in the
                         // timeline wins, while the edges of all its occurrences are listed.
                         if (!firstBefore.contains(clip.id))
                             firstBefore.insert(clip.id, FoundSegment{was, &segment});
                     }
                     if (is) {
                         appendEdges(edgesAfter, clip, *is);
                         if (!firstAfter.contains(clip.id))
                             firstAfter.insert(clip.id, FoundSegment{is, &segment});
                     }
                 });
    }

    // The first of `ids` (in their order) found on that side, as it is first found.
    static std::optional<FoundSegment> first(const QList<QUuid> &ids, const QHash<QUuid, FoundSegment> &found)
    {
        // The order of the ids decides here, not the timeline: with ids B, A and both found, B is
        // returned even if A stands earlier.
        for (const QUuid &id : ids)
            if (const auto at = found.constFind(id); at != found.cend())
                return *at;
        return std::nullopt;
    }
};

bool edgeAt(const ClipEdges &clip, double time)
{
    return std::abs(clip.start - time) <= frameTolerance || std::abs(clip.end - time) <= frameTolerance;
}

// The edges of the timeline before the edit that stand where a moved edge stood, each with the
// index of its moved edge, in the order they are considered (by moved edge, then timeline order);
// and, when asked, whether an edge of another segment stands where each moved edge went after it.
// One walk of both timelines gives both.
struct EdgeMeetings {
    QList<std::pair<qsizetype, SegmentEdge>> meeting;
    QList<bool> realigned;

    EdgeMeetings(ClipEdgeRows &rows, const QList<MovedEdge> &moved, const QList<TrackRowModel> &tracksBefore,
                 const QList<TrackRowModel> &tracksAfter, const QSet<QUuid> &movedSet, bool readRealigned)
    {
        // The walk runs in timeline order, but the result must be grouped by moved edge, so
        // matches go into one bucket per moved edge and are joined at the end.
        QList<QList<SegmentEdge>> byMoved(moved.size());
        realigned = QList<bool>(moved.size(), false);
        // Counts the moved edges still without a match after the edit. At zero the inner loop is
        // skipped, which is also how readRealigned == false switches the check off.
        qsizetype unrealigned = readRealigned ? moved.size() : 0;
        // With an empty second timeline the visitor never gets an `is` track, so the walk reads
        // the old timeline alone.
        walkBoth(rows, tracksBefore, readRealigned ? tracksAfter : QList<TrackRowModel>{},
                 [&](const ClipEdges &clip, const SegmentModel &, const TrackRowModel *was, const TrackRowModel *is) {
                     if (was)
                         for (qsizetype m = 0; m < moved.size(); ++m) {
                             const double time = moved[m].before.time;
                             const bool atStart = std::abs(clip.start - time) <= frameTolerance;
                             const bool atEnd = std::abs(clip.end - time) <= frameTolerance;
                             // Edited segments are left out, since otherwise a moved edge would
                             // meet itself. The time test comes first, so the set is consulted
                             // just for clips that stand at the right time.
                             if ((!atStart && !atEnd) || movedSet.contains(clip.id))
                                 continue;
                             // Two separate tests rather than a choice: a clip no longer than the
                             // tolerance can match with both edges and is then listed twice.
                             if (atStart)
                                 byMoved[m].append({clip.id, was->id, EdgeKind::start, clip.start});
                             if (atEnd)
                                 byMoved[m].append({clip.id, was->id, EdgeKind::end, clip.end});
                         }
                     if (is && unrealigned > 0)
                         for (qsizetype m = 0; m < moved.size(); ++m)
                             if (!realigned[m] && edgeAt(clip, moved[m].before.time + moved[m].delta)
                                 && !movedSet.contains(clip.id)) {
                                 realigned[m] = true;
                                 --unrealigned;
                             }
                 });
        // Joins the buckets in index order, giving matches by moved edge first and by timeline
        // within each.
        for (qsizetype m = 0; m < byMoved.size(); ++m)
            for (const SegmentEdge &edge : std::as_const(byMoved[m]))
                meeting.append({m, edge});
    }
};

// What the candidates read about their partners, gathered in one walk of both timelines once the
// partners are known: each partner's checks then cost its own edges, not the whole timeline's.
// Every list keeps the order of the timeline it came from, so a first match is the same one.
struct PartnerLookup {
    QHash<QUuid, QList<SegmentEdge>> edgesBefore;
    QHash<QUuid, QList<SegmentEdge>> edgesAfter;
    QHash<QUuid, FoundSegment> segmentsAfter;

    PartnerLookup(ClipEdgeRows &rows, const QSet<QUuid> &partners, const QList<TrackRowModel> &tracksBefore,
                  const QList<TrackRowModel> &tracksAfter)
    {
        // With no partners there is nothing to gather, so the walk over both timelines is spared
        // and the lookups simply come back empty.
        if (partners.isEmpty())
            return;
        const ClipIDSet isPartner(partners);
        walkBoth(rows, tracksBefore, tracksAfter,
                 [&](const ClipEdges &clip, const SegmentModel &segment, const TrackRowModel *was, const TrackRowModel *is) {
                     if (!isPartner.contains(clip.id))
                         return;
                     // operator[] creates the list on a clip's first visit, and repeated ids
                     // append to the same one.
                     if (was)
                         appendEdges(edgesBefore[clip.id], clip, *was);
                     if (is) {
                         appendEdges(edgesAfter[clip.id], clip, *is);
                         // Keeps the first occurrence, as EditedSegments does, so both agree on
                         // which segment an id stands for.
                         if (!segmentsAfter.contains(clip.id))
                             segmentsAfter.insert(clip.id, FoundSegment{is, &segment});
                     }
                 });
    }

    std::optional<FoundSegment> segment(const QUuid &id) const
    {
        const auto found = segmentsAfter.constFind(id);
        return found == segmentsAfter.cend() ? std::nullopt : std::optional(*found);
    }
};

// A partner met by several moved edges collapses to one id here, and is looked up once.
QSet<QUuid> segmentsOf(const QList<std::pair<qsizetype, SegmentEdge>> &edges)
{
    QSet<QUuid> ids;
    for (const auto &[m, edge] : edges)
        ids.insert(edge.segmentID);
    return ids;
}

// Gives the prediction a fresh id, so two proposals for the same clip can be told apart. The speed
// is empty except for retimes.
TabCompletePrediction prediction(PredictedTimelineAction action, const QUuid &segmentID, const QUuid &trackID,
                                 double start, double duration, std::optional<double> speed, const QString &label)
{
    return {QUuid::createUuid(), std::move(action), segmentID, trackID, start, duration, speed, label};
}

// Where a partner would land if it followed the moved edge.
std::pair<double, double> followUpPlacement(const SegmentModel &partner, const PartnerCandidate &candidate, bool isMove)
{
    // Take a partner at 10 with length 4 and a delta of 2. A move or a seam shifts it to 12 with
    // length 4; following with its start edge gives 12 and length 2, with its end edge 10 and
    // length 6.
    if (isMove || candidate.relationship == AlignmentRelationship::seam)
        return {partner.targetStart + candidate.delta, partner.duration};
    if (candidate.partnerEdge.kind == EdgeKind::start)
        return {partner.targetStart + candidate.delta, partner.duration - candidate.delta};
    return {partner.targetStart, partner.duration + candidate.delta};
}

} // namespace

QList<TabCompletePrediction> predict(const QString &actionLabel, const QList<QUuid> &affectedSegmentIDs,
                                     const QList<TrackRowModel> &tracksBefore, const QList<TrackRowModel> &tracksAfter,
                                     ClipEdgeRows *rows)
{
    for (const QUuid &id : affectedSegmentIDs) {
        if (findSegment(id, tracksAfter))
            continue;
        // An id found on neither side is skipped, not taken for a deletion; the loop goes on to
        // the next one.
        if (findSegment(id, tracksBefore)) {
            // A vanished segment makes this a deletion, whatever the label.
            const std::optional<TabCompletePrediction> gap = predictGapClose(affectedSegmentIDs, tracksBefore, tracksAfter);
            return gap ? QList<TabCompletePrediction>{*gap} : QList<TabCompletePrediction>{};
        }
    }
    // Reached only when no affected segment vanished, so a deletion carrying the retime label has
    // already been handled above.
    if (actionLabel == kRetimeLabel)
        return predictRetime(affectedSegmentIDs, tracksBefore, tracksAfter, actionLabel, rows);
    return predictPartnerEdits(affectedSegmentIDs, tracksBefore, tracksAfter, actionLabel, rows);
}

// Looks at the track that held the first affected segment and proposes moving one clip left,
// against the end of its predecessor. Nothing is proposed if that segment was not there before or
// its track is gone.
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
    // Copies are sorted because the neighbour logic below needs timeline order, which the track's
    // own list is not relied on to have.
    QList<SegmentModel> oldSegments = oldFound->track->segments;
    QList<SegmentModel> newSegments = newTrack->segments;
    sortSegmentsForTimeline(oldSegments);
    sortSegmentsForTimeline(newSegments);
    // Points into the sorted copy, so oldSegments must not be changed or sorted again after this.
    const SegmentModel *deleted = nullptr;
    for (const SegmentModel &segment : oldSegments)
        if (segment.id == deletedID)
            deleted = &segment;

    // The first gap from the left that passes the checks is used. With clips at 0–4, 4–7 and 7–9
    // and the middle one deleted, the last clip finds its predecessor ending at 4 and is proposed
    // at 4.
    for (qsizetype i = 0; i < newSegments.size(); ++i) {
        const SegmentModel &segment = newSegments[i];
        double previousEnd = 0;
        if (i > 0) {
            previousEnd = predictorEndOf(newSegments[i - 1]);
        } else {
            // Before the first clip the gap only counts when the deleted clip stood before it.
            if (!deleted || !(deleted->targetStart < segment.targetStart))
                continue;
            // With no clip before it, the deleted clip's own start is the target: if 2–5 is
            // deleted and 5–8 is now first, that clip goes to 2, not 0. A clip found earlier by
            // the loop below must have left its place in the same edit, and then its old end is
            // used.
            previousEnd = deleted->targetStart;
            for (qsizetype j = oldSegments.size() - 1; j >= 0; --j)
                if (oldSegments[j].id != deletedID && oldSegments[j].targetStart < deleted->targetStart) {
                    previousEnd = predictorEndOf(oldSegments[j]);
                    break;
                }
        }
        // Also passes over overlaps, where the difference is negative.
        if (segment.targetStart - previousEnd <= frameTolerance)
            continue;
        // A gap between the same two neighbours that was already there is not this deletion's
        // doing and is left alone.
        if (i > 0 && gapExistedBefore(newSegments[i - 1].id, segment.id, oldSegments))
            continue;
        // An unfit placement does not end the search; a later gap on the track may still qualify.
        if (!isPlacementValid(segment.id, previousEnd, segment.duration, *newTrack))
            continue;
        return prediction(PredictedTimelineAction{PredictedTimelineAction::MoveSegment{segment.id, previousEnd, newTrack->id}},
                          segment.id, newTrack->id, previousEnd, segment.duration, std::nullopt, kGapCloseLabel);
    }
    return std::nullopt;
}

// Finds the clips that shared an edge position with the edited ones and were left behind, and
// proposes that they follow by the same delta. The result is ordered best first, and the service
// offers its first entry and queues the rest.
QList<TabCompletePrediction> predictPartnerEdits(const QList<QUuid> &affectedSegmentIDs,
                                                 const QList<TrackRowModel> &tracksBefore,
                                                 const QList<TrackRowModel> &tracksAfter, const QString &actionLabel,
                                                 ClipEdgeRows *givenRows)
{
    // Only the moved segments' edges are listed: the others are read where they stand.
    const QSet<QUuid> movedSet(affectedSegmentIDs.cbegin(), affectedSegmentIDs.cend());
    // Used when the caller passes no cache: the rows are then shared by the steps of this one call
    // and dropped afterwards.
    ClipEdgeRows ownRows;
    ClipEdgeRows &rows = givenRows ? *givenRows : ownRows;
    const EditedSegments edited(rows, movedSet, tracksBefore, tracksAfter);
    const QList<SegmentEdge> &moving = edited.edgesBefore;
    const QList<MovedEdge> moved = movedEdges(moving, movedSet, edited.edgesAfter);
    if (moved.isEmpty())
        return {};
    // Whole segments shifted when both kinds of edge moved; a trim shifts one kind only.
    const bool isMove = std::any_of(moved.cbegin(), moved.cend(), [](const MovedEdge &m) { return m.before.kind == EdgeKind::start; })
                        && std::any_of(moved.cbegin(), moved.cend(), [](const MovedEdge &m) { return m.before.kind == EdgeKind::end; });
    const std::optional<FoundSegment> editedAfter = EditedSegments::first(affectedSegmentIDs, edited.firstAfter);
    // If none of the edited segments is found afterwards, distances count from track 0 and the
    // affinity below stays neutral.
    const TrackDistances distances(tracksAfter, editedAfter ? editedAfter->track : nullptr);
    const SegmentModel *movedSegment = editedAfter ? editedAfter->segment : nullptr;

    const EdgeMeetings meetings(rows, moved, tracksBefore, tracksAfter, movedSet, true);
    const QList<std::pair<qsizetype, SegmentEdge>> &meeting = meetings.meeting;
    const QList<bool> &realigned = meetings.realigned;
    // Must follow the meetings, which determine whose edges and segments are looked up here.
    const PartnerLookup partners(rows, segmentsOf(meeting), tracksBefore, tracksAfter);
    QList<PartnerCandidate> candidates;
    for (const auto &[index, partnerEdge] : meeting) {
        const MovedEdge &m = moved[index];
        // A clip whose edge moved as well has already followed, or was changed in its own right,
        // and needs no proposal.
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
        // Filtering comes before ranked(), which keeps one candidate per partner: once an unfit
        // one is gone, another edge of the same clip can still be proposed.
        if (candidate.isIntentionalRealignment) {
            const std::optional<FoundSegment> partner = partners.segment(candidate.partnerEdge.segmentID);
            if (!partner)
                continue;
            const auto [start, duration] = followUpPlacement(*partner->segment, candidate, isMove);
            if (!isPlacementValid(partner->segment->id, start, duration, rows.of(partner->track->segments)))
                continue;
        }
        kept.append(candidate);
    }

    QList<TabCompletePrediction> predictions;
    for (const PartnerCandidate &candidate : ranked(kept))
        if (const std::optional<FoundSegment> partner = partners.segment(candidate.partnerEdge.segmentID))
            if (const std::optional<TabCompletePrediction> p =
                    makePartnerPrediction(*partner, candidate.partnerEdge, candidate.movedEdge, isMove,
                                          candidate.relationship, actionLabel, candidate.delta, &rows))
                predictions.append(*p);
    return predictions;
}

// Turns a partner and a delta into a concrete move or trim, or nothing if the outcome would not
// fit. The action and the predicted start and duration must describe the same change.
std::optional<TabCompletePrediction> makePartnerPrediction(const FoundSegment &found, const SegmentEdge &partnerEdge,
                                                           const SegmentEdge &movedEdge, bool isMove,
                                                           AlignmentRelationship relationship,
                                                           const QString &actionLabel, double delta, ClipEdgeRows *rows)
{
    const SegmentModel &partner = *found.segment;
    enum class Edit { move, trimStart, trimEnd };
    Edit edit = Edit::move;
    // At a seam even a trim makes the partner move whole: if a clip at 0–5 is cut to 0–3, the one
    // at 5–9 goes to 3–7 and keeps its length.
    if (!isMove && relationship != AlignmentRelationship::seam) {
        // An anchored partner is trimmed at its own edge that met the moved one; otherwise the
        // side of the moved edge decides.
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
        // Start and duration change by opposite amounts, which holds the end still: 10–14 with a
        // delta of 1 becomes 11–14.
        start += delta;
        duration -= delta;
        action.value = PredictedTimelineAction::TrimLeft{partnerEdge.segmentID, delta};
        break;
    case Edit::trimEnd:
        duration += delta;
        action.value = PredictedTimelineAction::TrimRight{partnerEdge.segmentID, delta};
        break;
    }
    // A trim must leave more than the tolerance in length. A move keeps its duration, so even a
    // very short clip may be moved.
    if (start < 0 || (edit != Edit::move && !(duration > frameTolerance)))
        return std::nullopt;
    // The cached rows are preferred when given; without them the track itself is checked.
    if (rows ? !isPlacementValid(partnerEdge.segmentID, start, duration, rows->of(found.track->segments))
             : !isPlacementValid(partnerEdge.segmentID, start, duration, *found.track))
        return std::nullopt;
    return prediction(std::move(action), partnerEdge.segmentID, partnerEdge.trackID, start, duration, std::nullopt,
                      actionLabel);
}

// Proposes the new speed of the edited clip to video and audio clips that were aligned with its
// dragged edge. It gives up early unless exactly one edge moved and the speed changed noticeably
// within the supported range.
QList<TabCompletePrediction> predictRetime(const QList<QUuid> &affectedSegmentIDs,
                                           const QList<TrackRowModel> &tracksBefore,
                                           const QList<TrackRowModel> &tracksAfter, const QString &actionLabel,
                                           ClipEdgeRows *givenRows)
{
    const QSet<QUuid> movedSet(affectedSegmentIDs.cbegin(), affectedSegmentIDs.cend());
    ClipEdgeRows ownRows;
    ClipEdgeRows &rows = givenRows ? *givenRows : ownRows;
    const EditedSegments edited(rows, movedSet, tracksBefore, tracksAfter);
    const std::optional<FoundSegment> oldFound = EditedSegments::first(affectedSegmentIDs, edited.firstBefore);
    const std::optional<FoundSegment> newFound = EditedSegments::first(affectedSegmentIDs, edited.firstAfter);
    if (!oldFound || !newFound || !newFound->segment->isVideoOrAudio())
        return {};
    const SegmentModel *oldSegment = oldFound->segment;
    const SegmentModel *newSegment = newFound->segment;
    const QList<SegmentEdge> &moving = edited.edgesBefore;
    const QList<MovedEdge> moved = movedEdges(moving, movedSet, edited.edgesAfter);
    // A retime drags one edge and holds the other. Two moved edges mean a shift or several clips,
    // and then no single trim side could be named for the partners.
    if (moved.size() != 1)
        return {};
    const SegmentEdge &dragged = moved.first().before;
    const TimelineTrimEdge edge = dragged.kind == EdgeKind::start ? TimelineTrimEdge::left : TimelineTrimEdge::right;

    // Small speed changes are taken for a slip of the hand.
    const double newSpeed = std::max(newSegment->speed, frameTolerance);
    const double scaled = oldSegment->speed * 0.03;
    // The threshold is 3% of the old speed but at least 0.01. From speed 1 it is 0.03, so 1.02 is
    // ignored and 1.05 counts; from 0.2 the 3% would be 0.006 and 0.01 applies.
    const double threshold = scaled <= 0.01 ? 0.01 : scaled;
    if (!(std::abs(newSpeed - oldSegment->speed) > threshold) || newSpeed < slowestPredictedSpeed
        || newSpeed > fastestPredictedSpeed)
        return {};

    const TrackDistances distances(tracksAfter, newFound->track);
    // The realignment check is switched off, as nothing below reads it; the index in each pair is
    // always 0, since one edge moved.
    const QList<std::pair<qsizetype, SegmentEdge>> meeting =
        EdgeMeetings(rows, moved, tracksBefore, tracksAfter, movedSet, false).meeting;
    const PartnerLookup partners(rows, segmentsOf(meeting), tracksBefore, tracksAfter);
    QList<RetimeCandidate> candidates;
    for (const auto &[index, partnerEdge] : meeting) {
        if (!partnerStayed(partnerEdge, partners.edgesAfter.value(partnerEdge.segmentID)))
            continue;
        const std::optional<FoundSegment> partner = partners.segment(partnerEdge.segmentID);
        if (!partner || !partner->segment->isVideoOrAudio())
            continue;
        // As with partner edits, an overlay does not impose its change on a full-frame clip.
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
    // Without a stored source end it is derived from what the clip plays: length 4 at speed 2
    // covers 8 of source. The floor keeps a zero or negative speed from turning the span
    // backwards.
    const double sourceEnd = segment.sourceEnd.value_or(segment.sourceStart + segment.duration * std::max(segment.speed, 0.000001));
    const double span = sourceEnd - segment.sourceStart;
    // Written as negated comparisons so that a NaN span or speed is refused too.
    if (!(span > frameTolerance) || !(speed >= slowestPredictedSpeed && speed <= fastestPredictedSpeed))
        return std::nullopt;
    // The same source is played at the new speed, so a span of 8 lasts 2 at speed 4 and 16 at
    // speed 0.5.
    const double duration = span / speed;
    if (!(duration > frameTolerance))
        return std::nullopt;
    // A left-edge retime keeps the end where it is.
    const double start = edge == TimelineTrimEdge::right
                             ? segment.targetStart
                             : segment.targetStart + std::max(segment.duration, 0.0) - duration;
    // Slowing from the left edge can push the start below zero: a clip at 1 with length 4
    // stretched to 8 would begin at -3 and is refused.
    if (!(start >= 0) || !isPlacementValid(segmentID, start, duration, *found->track))
        return std::nullopt;
    return prediction(PredictedTimelineAction{PredictedTimelineAction::RetimeSegment{segmentID, edge, start, duration}},
                      segmentID, found->track->id, start, duration, speed, actionLabel);
}

} // namespace quorvel::TabCompletePredictionLogic
