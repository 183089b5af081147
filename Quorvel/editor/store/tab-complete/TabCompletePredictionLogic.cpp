/*
 * Compares track snapshots from before and after an edit, and answers the questions that
 * predictions rest on: which edges moved, how two segments line up in time and on the canvas, and
 * whether a segment fits at a place. Segments are first flattened into start and end edges, which
 * the movement and alignment tests then compare within one frame's tolerance. Placement can be
 * tested on a track itself or on clip rows that are cached per segment list, and the cache relies
 * on Qt's shared list storage to stay correct.
 */
#include "Quorvel/editor/store/tab-complete/TabCompletePredictionLogic.h"

#include <cmath>
#include <utility>

namespace quorvel::TabCompletePredictionLogic {

namespace {

// Scales from 0.8 up to 0.95 fall between the two limits: without a preset, such a segment is
// neither full frame nor an overlay.
constexpr double kFullFrameScale = 0.95;
constexpr double kFullFrameOffset = 0.05;
constexpr double kOverlayScale = 0.8;

bool isTextType(AssetModelType type)
{
    return type == AssetModelType::text || type == AssetModelType::caption || type == AssetModelType::subtitle;
}

bool isVisualType(AssetModelType type)
{
    return type == AssetModelType::video || type == AssetModelType::image;
}

// The segment's end as the predictions read it: start plus the stored duration.
double endOf(const SegmentModel &segment)
{
    return segment.targetStart + segment.duration;
}

} // namespace

QList<SegmentEdge> segmentEdges(const QList<TrackRowModel> &tracks)
{
    QList<SegmentEdge> result;
    qsizetype count = 0;
    for (const TrackRowModel &track : tracks)
        count += track.segments.size();
    result.reserve(2 * count);
    for (const TrackRowModel &track : tracks)
        for (const SegmentModel &segment : track.segments) {
            result.append({segment.id, track.id, EdgeKind::start, segment.targetStart});
            result.append({segment.id, track.id, EdgeKind::end, endOf(segment)});
        }
    return result;
}

QList<MovedEdge> movedEdges(const QList<SegmentEdge> &before, const QSet<QUuid> &movedSegmentIDs,
                            const QList<SegmentEdge> &after)
{
    QList<MovedEdge> moved;
    for (const SegmentEdge &old : before) {
        if (!movedSegmentIDs.contains(old.segmentID))
            continue;
        // Edges pair up by segment and kind, not by track, so a segment that changed tracks is
        // still compared. One that is gone afterwards yields nothing.
        for (const SegmentEdge &edge : after) {
            if (edge.segmentID != old.segmentID || edge.kind != old.kind)
                continue;
            // A shift of exactly one tolerance does not count as moved; the delta is positive when
            // the edge went later.
            if (std::abs(edge.time - old.time) > frameTolerance)
                moved.append({old, edge, edge.time - old.time});
            break; // only the first match counts
        }
    }
    return moved;
}

QList<SegmentEdge> edges(const QList<SegmentEdge> &all, const QSet<QUuid> &belongingTo)
{
    QList<SegmentEdge> result;
    for (const SegmentEdge &edge : all)
        if (belongingTo.contains(edge.segmentID))
            result.append(edge);
    return result;
}

AlignmentRelationship alignmentRelationship(const QUuid &partnerSegmentID, const SegmentEdge &partnerEdge,
                                            const SegmentEdge &movedEdge, const QList<SegmentEdge> &all,
                                            const QSet<QUuid> &movedSegmentIDs)
{
    // Both edge sets come from the same list, so partner and moved segments are compared within
    // one snapshot.
    QList<SegmentEdge> partnerEdges;
    for (const SegmentEdge &edge : all)
        if (edge.segmentID == partnerSegmentID)
            partnerEdges.append(edge);
    return alignmentBetween(partnerEdges, partnerEdge, movedEdge, edges(all, movedSegmentIDs));
}

// Counts the partner's edges that meet some moving edge. A partner at 2 to 5 is stacked on a moved
// clip at 2 to 5, and also when one moved clip ends at 2 and another starts at 5.
AlignmentRelationship alignmentBetween(const QList<SegmentEdge> &partnerEdges, const SegmentEdge &partnerEdge,
                                       const SegmentEdge &movedEdge, const QList<SegmentEdge> &movingEdges)
{
    int shared = 0;
    for (const SegmentEdge &edge : partnerEdges) {
        for (const SegmentEdge &other : movingEdges)
            if (std::abs(other.time - edge.time) <= frameTolerance) {
                ++shared;
                // Without this, two moving edges at the same time would count one partner edge
                // twice and make it look stacked.
                break;
            }
    }
    // Sharing both edges with the moved segments outranks how the two compared edges meet.
    if (shared > 1)
        return AlignmentRelationship::stacked;
    // An end meeting a start is a seam, as with clips at 2 to 5 and 5 to 8; two starts or two ends
    // are anchored.
    return partnerEdge.kind != movedEdge.kind ? AlignmentRelationship::seam : AlignmentRelationship::anchored;
}

bool isFullFrame(const SegmentModel &segment)
{
    // A preset settles the question alone; the transform is read only when there is none.
    if (segment.layoutPreset)
        return *segment.layoutPreset == VideoLayoutPreset::full;
    const SegmentTransformModel &t = segment.transform;
    // Written so that a value that is not a number fails.
    return t.scaleX >= kFullFrameScale && t.scaleY >= kFullFrameScale && std::abs(t.transformX) < kFullFrameOffset
           && std::abs(t.transformY) < kFullFrameOffset;
}

bool isOverlayLayout(const SegmentModel &segment)
{
    // Any preset but full makes an overlay. Otherwise the scale decides, and one axis below the
    // limit is enough.
    if (segment.layoutPreset && *segment.layoutPreset != VideoLayoutPreset::full)
        return true;
    return segment.transform.scaleX < kOverlayScale || segment.transform.scaleY < kOverlayScale;
}

bool isComplementaryLayout(VideoLayoutPreset a, VideoLayoutPreset b)
{
    using P = VideoLayoutPreset;
    // The two pairs of halves and every pair of different quadrants. Each pair is listed once, as
    // the loop tries both orders; a preset never complements itself.
    static const std::pair<P, P> pairs[] = {
        {P::topHalf, P::bottomHalf},          {P::leftHalf, P::rightHalf},          {P::topLeftQuad, P::topRightQuad},
        {P::topLeftQuad, P::bottomLeftQuad},  {P::topRightQuad, P::bottomRightQuad}, {P::bottomLeftQuad, P::bottomRightQuad},
        {P::topLeftQuad, P::bottomRightQuad}, {P::topRightQuad, P::bottomLeftQuad},
    };
    for (const auto &[x, y] : pairs)
        if ((a == x && b == y) || (a == y && b == x))
            return true;
    return false;
}

// The order of the tests decides when several apply: a small caption over a full-frame video is
// textOnVideo, not overlayOnBase.
SpatialAffinity spatialAffinity(const SegmentModel &a, const SegmentModel &b)
{
    if (a.layoutPreset && b.layoutPreset && isComplementaryLayout(*a.layoutPreset, *b.layoutPreset))
        return SpatialAffinity::complementaryLayout;
    if ((isTextType(a.type) && isVisualType(b.type)) || (isTextType(b.type) && isVisualType(a.type)))
        return SpatialAffinity::textOnVideo;
    if ((isOverlayLayout(a) && isFullFrame(b)) || (isOverlayLayout(b) && isFullFrame(a)))
        return SpatialAffinity::overlayOnBase;
    // Two full-frame segments are fullOnFull only if both are video or image; the rest is neutral.
    if (isFullFrame(a) && isFullFrame(b))
        return isVisualType(a.type) && isVisualType(b.type) ? SpatialAffinity::fullOnFull : SpatialAffinity::neutral;
    return SpatialAffinity::neutral;
}

bool isPlacementValid(const QUuid &segmentID, double start, double duration, const TrackRowModel &track)
{
    // The negated comparisons also reject a start or duration that is not a number.
    if (!(start >= 0) || !(duration > frameTolerance))
        return false;
    // The segment's own old place is skipped, so it may shift across it. Overlap has no tolerance:
    // beside a clip at 2 to 4, a start of 4 is valid and 3.99 is not.
    for (const SegmentModel &segment : track.segments)
        if (segment.id != segmentID && endOf(segment) > start && segment.targetStart < start + duration)
            return false;
    return true;
}

bool isPlacementValid(const QUuid &segmentID, double start, double duration, const QList<ClipEdges> &clips)
{
    if (!(start >= 0) || !(duration > frameTolerance))
        return false;
    for (const ClipEdges &clip : clips)
        if (clip.id != segmentID && clip.end > start && clip.start < start + duration)
            return false;
    return true;
}

QList<ClipEdges> ClipEdgeRows::of(const QList<SegmentModel> &segments)
{
    // The key is the list's storage address and size, so lists that share storage share a row
    // without their segments being compared.
    const Key key = keyOf(segments);
    if (const auto found = m_rows.constFind(key); found != m_rows.cend())
        return found->clips;
    QList<ClipEdges> clips;
    clips.reserve(segments.size());
    for (const SegmentModel &segment : segments)
        clips.append({segment.id, segment.targetStart, endOf(segment)});
    // The row's copy of the list keeps that storage shared, so a later write through another list
    // detaches to new storage and gets a new key. Without the copy, a row could go stale.
    m_rows.insert(key, Row{segments, clips});
    return clips;
}

void ClipEdgeRows::keepOnly(const QList<TrackRowModel> &tracks)
{
    QHash<Key, Row> kept;
    // Only rows already gathered are carried over; a list not read yet gets its row when of() is
    // next called.
    for (const TrackRowModel &track : tracks)
        if (const auto found = m_rows.constFind(keyOf(track.segments)); found != m_rows.cend())
            kept.insert(found.key(), *found);
    m_rows = std::move(kept);
}

bool gapExistedBefore(const QUuid &previousID, const QUuid &nextID, const QList<SegmentModel> &oldSegments)
{
    const SegmentModel *previous = nullptr;
    const SegmentModel *next = nullptr;
    for (const SegmentModel &segment : oldSegments) {
        if (!previous && segment.id == previousID)
            previous = &segment;
        if (!next && segment.id == nextID)
            next = &segment;
    }
    // A neighbour that was not on the old track means there was no such gap before.
    if (!previous || !next)
        return false;
    const double gapStart = endOf(*previous);
    // A segment that stood in the gap means the edit made it.
    for (const SegmentModel &segment : oldSegments)
        if (segment.id != previousID && segment.id != nextID && segment.targetStart >= gapStart - frameTolerance
            && endOf(segment) <= next->targetStart + frameTolerance)
            return false;
    // With neighbours ending at 4 and starting at 6, the gap of 2 seconds counts, unless a segment
    // at 4 to 6 was found between them above.
    return next->targetStart - gapStart > frameTolerance;
}

std::optional<FoundSegment> findSegment(const QUuid &segmentID, const QList<TrackRowModel> &tracks)
{
    for (const TrackRowModel &track : tracks)
        for (const SegmentModel &segment : track.segments)
            if (segment.id == segmentID)
                return FoundSegment{&track, &segment};
    return std::nullopt;
}

std::optional<SegmentModel> firstAffectedSegment(const QList<QUuid> &segmentIDs, const QList<TrackRowModel> &tracks)
{
    // The order of the ids decides, not that of the tracks, and ids found on no track are passed
    // over.
    for (const QUuid &id : segmentIDs)
        if (const std::optional<FoundSegment> found = findSegment(id, tracks))
            return *found->segment;
    return std::nullopt;
}

} // namespace quorvel::TabCompletePredictionLogic
