/*
 * Edits a working copy of the tracks and the selection. The field setters hand a lambda to
 * updateSegment, so an unknown id changes nothing. addSegment prepares a copy of one track and
 * writes it back through upsertTrack, while deleteSegments changes the tracks in place. Neither of
 * them updates a selected storyline edge, whose stored time and clip ids can then be out of date,
 * so revalidateEdgeSelection has to run after the edits to derive the edge again or clear it.
 */
#include "Quorvel/editor/store/state/EditorTransaction.h"

#include "Quorvel/editor/store/timeline-rules/TrackNormalization.h"
#include "shared/timeline-model/TimelineHelpers.h"
#include "shared/config/FeatureFlags.h"
#include "shared/process/LoggingService.h"

#include <cmath>

namespace quorvel {

namespace {

void debugLog(const QString &line)
{
    if (FeatureFlags::Developer::isDebugLoggingEnabled(FeatureFlags::Developer::Logging::Category::projectState))
        LoggingService::write(LoggingService::LogLevel::info, QStringLiteral("EditorTransaction"), line);
}

// The pointer aims into the searched track list, so it holds only until that list or its segments
// change. Null means not found.
struct TransactionLocated {
    const SegmentModel *segment = nullptr;
    QUuid trackID;
};

// An absent id gives the same empty result as an id that no track holds, so a caller that must
// tell the two apart has to look at the id as well.
TransactionLocated findSegment(const QList<TrackRowModel> &tracks, const std::optional<QUuid> &id)
{
    if (!id)
        return {};
    for (const TrackRowModel &track : tracks)
        for (const SegmentModel &segment : track.segments)
            if (segment.id == *id)
                return {&segment, track.id};
    return {};
}

// Half a frame at the draft's rate; rates under 2 count as 1.
double halfFrame(qint64 draftFPS)
{
    // At 30 frames per second this is 0.5 / 30, about 0.0167 s. At a rate of 0 or 1 it is 0.5 s,
    // so the division never meets a zero.
    return 0.5 / (draftFPS >= 2 ? double(draftFPS) : 1.0);
}

} // namespace

void EditorTransaction::setSegmentTransform(const SegmentTransformModel &transform, const QUuid &segmentID)
{
    updateSegment(segmentID, [&](SegmentModel &segment) { segment.transform = transform; });
}

void EditorTransaction::setSegmentVolume(double volume, const QUuid &segmentID)
{
    constexpr double defaultVolumeTolerance = 0.000001;
    updateSegment(segmentID, [&](SegmentModel &segment) {
        // Full volume has a single stored form: 1 and 1.0000005 both become absent, while 0.99 is
        // kept. There is no clamping, so other values are stored as given.
        segment.volume = std::abs(volume - 1) < defaultVolumeTolerance ? std::nullopt : std::optional<double>(volume);
    });
}

void EditorTransaction::setSegmentFeatureZoom(std::optional<double> zoomDuration, std::optional<ZoomVelocity> zoomVelocity,
                                              const std::optional<SegmentCropRect> &zoomRectStart,
                                              const std::optional<SegmentCropRect> &zoomRectEnd,
                                              std::optional<double> zoomLevelStart, std::optional<double> zoomLevelEnd,
                                              const QUuid &segmentID)
{
    updateSegment(segmentID, [&](SegmentModel &segment) {
        segment.zoomDuration = zoomDuration;
        segment.zoomVelocity = zoomVelocity;
        // One rect is enough to choose the rect zoom. With only a start rect, the end rect stays
        // absent and both levels are dropped, even when they were passed.
        const bool rectBased = zoomRectStart || zoomRectEnd;
        segment.zoomRectStart = rectBased ? zoomRectStart : std::nullopt;
        segment.zoomRectEnd = rectBased ? zoomRectEnd : std::nullopt;
        segment.zoomLevelStart = rectBased ? std::nullopt : zoomLevelStart;
        segment.zoomLevelEnd = rectBased ? std::nullopt : zoomLevelEnd;
    });
}

void EditorTransaction::setSegmentVideoLayout(VideoLayoutPreset preset, VideoFitMode fitMode, const QUuid &segmentID)
{
    updateSegment(segmentID, [&](SegmentModel &segment) {
        // Going back to the default clears an earlier choice, so a segment reset this way equals
        // one that never had a layout or fit mode set.
        segment.layoutPreset = preset == VideoLayoutPreset::full ? std::nullopt : std::optional(preset);
        segment.fitMode = fitMode == VideoFitMode::fill ? std::nullopt : std::optional(fitMode);
    });
}

void EditorTransaction::setSegmentTextAlignment(const std::optional<SegmentTextAlignment> &alignment, const QUuid &segmentID)
{
    updateSegment(segmentID, [&](SegmentModel &segment) { segment.textAlignment = alignment; });
}

void EditorTransaction::setSegmentText(const std::optional<QString> &text, const QUuid &segmentID)
{
    updateSegment(segmentID, [&](SegmentModel &segment) { segment.text = text; });
}

// Replaces the text and the transcript together, so an absent caption removes the one held.
// setSegmentText changes the text alone and leaves the caption as it is.
void EditorTransaction::setSegmentCaption(const std::optional<QString> &text,
                                          const std::optional<CaptionTranscriptModel> &caption, const QUuid &segmentID)
{
    updateSegment(segmentID, [&](SegmentModel &segment) {
        segment.text = text;
        segment.caption = caption;
    });
}

void EditorTransaction::setSegmentFilters(const QList<VideoFilterModel> &filters, const QUuid &segmentID)
{
    updateSegment(segmentID, [&](SegmentModel &segment) { segment.filters = filters; });
}

void EditorTransaction::setSegmentClipEffects(const QList<ClipEffectModel> &effects, const QUuid &segmentID)
{
    updateSegment(segmentID, [&](SegmentModel &segment) { segment.clipEffects = effects; });
}

void EditorTransaction::setSegmentChromaKey(const std::optional<ChromaKeyConfig> &config, const QUuid &segmentID)
{
    updateSegment(segmentID, [&](SegmentModel &segment) { segment.chromaKeyConfig = config; });
}

void EditorTransaction::setSegmentBeautyFilters(const QList<BeautyFilterModel> &filters, const QUuid &segmentID)
{
    updateSegment(segmentID, [&](SegmentModel &segment) { segment.beautyFilters = filters; });
}

void EditorTransaction::setSegmentFont(const std::optional<QString> &name, std::optional<double> size,
                                       const std::optional<QString> &colorHex, const QUuid &segmentID)
{
    updateSegment(segmentID, [&](SegmentModel &segment) {
        // The whole group is overwritten: an absent argument clears its field and does not keep
        // the old value. To change only the size, pass the present name and colour along with it.
        // The background, border and glow setters work the same way.
        segment.fontName = name;
        segment.fontSize = size;
        segment.fontColorHex = colorHex;
    });
}

void EditorTransaction::setSegmentBackground(const std::optional<QString> &colorHex, std::optional<double> alpha,
                                             std::optional<double> padScale, const QUuid &segmentID)
{
    updateSegment(segmentID, [&](SegmentModel &segment) {
        segment.backgroundColorHex = colorHex;
        segment.backgroundAlpha = alpha;
        segment.backgroundBoxPadScale = padScale;
    });
}

void EditorTransaction::setSegmentBorder(const std::optional<QString> &colorHex, std::optional<double> alpha,
                                         std::optional<double> width, const QUuid &segmentID)
{
    updateSegment(segmentID, [&](SegmentModel &segment) {
        segment.borderColorHex = colorHex;
        segment.borderAlpha = alpha;
        segment.borderWidth = width;
    });
}

void EditorTransaction::setSegmentGlow(const std::optional<QString> &colorHex, std::optional<double> alpha,
                                       std::optional<double> radius, const QUuid &segmentID)
{
    updateSegment(segmentID, [&](SegmentModel &segment) {
        segment.glowColorHex = colorHex;
        segment.glowAlpha = alpha;
        segment.glowRadius = radius;
    });
}

void EditorTransaction::setSegmentTransition(const std::optional<QString> &name, std::optional<double> duration,
                                             const QUuid &segmentID)
{
    updateSegment(segmentID, [&](SegmentModel &segment) {
        // A name without a duration, or the reverse, also removes a transition that was already
        // there. A duration of zero still counts as given.
        if (name && duration)
            segment.transition = SegmentTransitionModel{*name, *duration};
        else
            segment.transition.reset();
    });
}

void EditorTransaction::addSegment(const SegmentModel &segment, const QUuid &trackID)
{
    const auto found = std::find_if(tracks.cbegin(), tracks.cend(), [&](const TrackRowModel &row) { return row.id == trackID; });
    if (found == tracks.cend()) {
        debugLog(QStringLiteral("[EditorTransaction.addSegment] ⚠️ Track not found: ")
                 + trackID.toString(QUuid::WithoutBraces).toUpper());
        return;
    }
    // The work is done on a copy, so the return on a type mismatch leaves the track list
    // untouched. Only upsertTrack at the end writes the copy back.
    TrackRowModel track = *found;
    QSet<QString> names;
    // Names in use among tracks of the segment's type, passed on as taken for the case that the
    // untyped track needs a new name.
    for (const TrackRowModel &row : tracks)
        if (row.type == segment.type)
            names.insert(row.trackName);
    if (adoptTypeIfUntyped(track, segment.type, names, tracks)) {
        // The request compares the copy with the list that still holds the untyped row, so it must
        // be made before upsertTrack replaces that row and sorts the list.
        if (const auto request = autoReorderRequest(track, tracks))
            requestTrackAutoReorderAnimation(*request);
    } else if (track.type != segment.type) {
        // The type can be dereferenced here, because adoptTypeIfUntyped returns false only for a
        // track that has one.
        debugLog(QStringLiteral("[EditorTransaction.addSegment] ⚠️ Track type mismatch: track=%1, segment=%2")
                     .arg(toRaw(*track.type), toRaw(segment.type)));
        return;
    }
    const TimelineHelpers::Slot slot = TimelineHelpers::placementSlot(track, segment.targetStart, segment.duration);
    std::optional<SegmentModel> previous;
    // Of the clips that start before the slot, this takes the one that ends last, not the one that
    // starts last: with clips at 0 to 5 and 2 to 3 and a slot at 6, it is the first. It stays
    // empty when no clip starts earlier.
    for (const SegmentModel &candidate : track.segments)
        if (candidate.targetStart < slot.start && (!previous || candidate.targetEnd() > previous->targetEnd()))
            previous = candidate;
    const double fps = draftFPS < 2 ? 1.0 : double(draftFPS);
    SegmentModel placed = segment;
    // Taken from the copy, since adopting a type may just have renamed the track.
    placed.trackName = track.trackName;
    placed.targetStart = TimelineHelpers::snapToSegmentEnd(previous, slot.start, fps);
    // The length comes from the slot, not from the segment passed in, and a negative one becomes
    // zero.
    placed.duration = std::max(slot.duration, 0.0);
    track.segments.append(placed);
    // The new clip was appended at the end whatever its start, so the order by start has to be
    // restored before the track is stored.
    TrackNormalization::sortByStart(track.segments);
    upsertTrack(track);
}

void EditorTransaction::deleteSegments(const QList<QUuid> &segmentIDs)
{
    if (segmentIDs.isEmpty())
        return;
    const QSet<QUuid> doomed(segmentIDs.cbegin(), segmentIDs.cend());
    for (TrackRowModel &track : tracks) {
        const qsizetype removed =
            track.segments.removeIf([&](const SegmentModel &segment) { return doomed.contains(segment.id); });
        if (removed > 0)
            debugLog(QStringLiteral("[EditorTransaction.deleteSegments] Removed %1 segment(s) from track '%2'")
                         .arg(removed)
                         .arg(track.trackName));
    }
    // Only a segment selection is cleared here. An edge naming a deleted clip stays selected until
    // revalidateEdgeSelection runs.
    if (selection && selection->kind == TimelineSelection::Kind::segment && doomed.contains(selection->id))
        selection.reset();
}

void EditorTransaction::revalidateEdgeSelection(const QSet<QUuid> &affected)
{
    if (!selection || selection->kind != TimelineSelection::Kind::edge)
        return;
    TimelineStorylineEdge edge = selection->edge;
    const bool leftAffected = edge.leftSegmentID && affected.contains(*edge.leftSegmentID);
    const bool rightAffected = edge.rightSegmentID && affected.contains(*edge.rightSegmentID);
    const TransactionLocated left = findSegment(tracks, edge.leftSegmentID);
    const TransactionLocated right = findSegment(tracks, edge.rightSegmentID);
    // An id that is set but not found means the clip is gone. An absent id is no loss, as an edge
    // at the end of the storyline has a clip on one side only.
    if ((edge.leftSegmentID && !left.segment) || (edge.rightSegmentID && !right.segment)) {
        selection.reset();
        return;
    }
    // With both clips still there and neither declared affected, the stored boundary time is kept
    // without comparing it with the tracks.
    if (!leftAffected && !rightAffected)
        return;
    const double tolerance = halfFrame(draftFPS);
    // At 30 frames per second an overlap of 0.01 s passes as rounding and one of 0.02 s clears the
    // selection. A gap of any size passes.
    if (left.segment && right.segment
        && (left.trackID != right.trackID || left.segment->targetEnd() > right.segment->targetStart + tolerance)) {
        selection.reset();
        return;
    }
    using Side = TimelineStorylineEdge::Side;
    // The switch below dereferences the right clip for leading and internal edges and the left
    // clip for trailing ones, so an edge without the clip it needs must be dropped first. An
    // internal edge may lack its left clip.
    if ((edge.side != Side::trailing && !right.segment) || (edge.side == Side::trailing && !left.segment)) {
        selection.reset();
        return;
    }
    switch (edge.side) {
    case Side::leading:
        edge.boundaryTime = right.segment->targetStart;
        break;
    case Side::trailing:
        edge.boundaryTime = left.segment->targetEnd();
        break;
    case Side::internalBoundary:
        // Across a real gap the boundary is the left clip's end: an end at 4.0 and a start at 4.5
        // give 4.0. Within the tolerance the right clip's start counts: at 30 frames per second,
        // 4.0 and 4.01 give 4.01. Without a left clip it is also the right clip's start.
        edge.boundaryTime = left.segment && right.segment->targetStart - left.segment->targetEnd() > tolerance
                                ? left.segment->targetEnd()
                                : right.segment->targetStart;
        break;
    }
    selection = TimelineSelection::storylineEdge(edge);
}

} // namespace quorvel
