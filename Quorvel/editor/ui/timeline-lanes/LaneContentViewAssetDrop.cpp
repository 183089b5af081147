/*
 * Takes assets dragged over the lanes, works out where they would land and creates the clips on
 * the drop. Each enter or move resolves the pointer's place into a drop context, a list of assets
 * with row, start and length, and shows a preview of it; the drop then carries out the stored
 * context through the lane editor. A place is found in one of three ways: on the storyline, where
 * later clips make room, in a free span of another row, or without a row. Until the drop, only
 * layers and the duration override change, never the snapshot, and clearing the state refreshes
 * the story layers.
 */
#include "Quorvel/editor/ui/timeline-lanes/LaneContentView.h"

#include "Quorvel/editor/ui/timeline-lanes/TimelineLaneStyle.h"
#include "Quorvel/editor/ui/timeline/TimelineHost.h"
#include "platform/layers/LayerTransaction.h"

#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>

#include <algorithm>
#include <cmath>

namespace quorvel {

using layers::LayerTransaction;

namespace {

// All three are in seconds: the slack for comparing times, the shortest clip a drop may make in a
// free span, and the room kept after the last pushed clip.
constexpr double assetDropTimeTolerance = 0.000001;
constexpr double assetDropShortestPiece = 0.1;
constexpr double assetDropTailAfterRipple = 1.5;

// Subtitles and captions are refused, and so is any value the switch does not list.
bool isPlaceableAssetType(AssetModelType type)
{
    switch (type) {
    case AssetModelType::video:
    case AssetModelType::audio:
    case AssetModelType::image:
    case AssetModelType::text:
    case AssetModelType::sticker:
        return true;
    case AssetModelType::subtitle:
    case AssetModelType::caption:
        break;
    }
    return false;
}

// Filters its own copy in place, so the caller's list stays whole and the order of the drag is
// kept.
QList<AssetModel> placeableAssets(QList<AssetModel> assets)
{
    assets.removeIf([](const AssetModel &asset) { return !isPlaceableAssetType(asset.type); });
    return assets;
}

// Two frames, clamped to 0.01 … 0.1 s: how close to a storyline clip's end a drop snaps to it.
double spineSnapThreshold(double framesPerSecond)
{
    // At 30 frames per second this gives 2 / 30 ≈ 0.067 s; at 10 the 0.2 s is cut to 0.1, and at
    // 240 the 0.008 s is raised to 0.01. A rate of 1 or less, including 0, ends at 0.1 without a
    // division.
    return std::clamp(framesPerSecond > 1 ? 2 / framesPerSecond : 2.0, 0.01, 0.1);
}

} // namespace

// ---- Drag destination ------------------------------------------------------------------------------

void LaneContentView::dragEnterEvent(QDragEnterEvent *event)
{
    const Qt::DropAction action = updateAssetDrop(*event->mimeData(), event->position());
    if (action == Qt::CopyAction) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        // Entered all the same, so the moves that follow may still find a place.
        event->setDropAction(Qt::IgnoreAction);
        event->accept();
    }
}

// Resolves the place afresh on each move, so an ignored move does not prevent a later one from
// being accepted.
void LaneContentView::dragMoveEvent(QDragMoveEvent *event)
{
    const Qt::DropAction action = updateAssetDrop(*event->mimeData(), event->position());
    event->setDropAction(action);
    if (action == Qt::CopyAction)
        event->accept();
    else
        event->ignore();
}

void LaneContentView::dragLeaveEvent(QDragLeaveEvent *event)
{
    clearAssetDropState();
    event->accept();
}

void LaneContentView::dropEvent(QDropEvent *event)
{
    // The place of the last move holds; a drop with no move before it resolves its own.
    if (!m_assetDropContext)
        updateAssetDrop(*event->mimeData(), event->position());
    // When no place could be resolved there is no context, so this returns false and the drag's
    // source learns that nothing was taken.
    if (performAssetDrop()) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
    clearAssetDropState();
}

// ---- Resolving the drop ------------------------------------------------------------------------------

Qt::DropAction LaneContentView::updateAssetDrop(const QMimeData &mime, const QPointF &point)
{
    // Either the context is replaced by a freshly resolved one, or it is cleared together with its
    // preview. A stale context must not remain, since the drop would carry it out.
    const std::optional<QList<AssetDragPayload::Item>> items = AssetDragPayload::read(mime);
    if (!items) {
        clearAssetDropState();
        return Qt::IgnoreAction;
    }
    std::optional<AssetDropContext> context = resolveAssetDropContext(point, *items);
    if (!context) {
        clearAssetDropState();
        return Qt::IgnoreAction;
    }
    m_assetDropContext = std::move(context);
    return Qt::CopyAction;
}

// Chooses the kind of drop and shows its preview as a side effect. A row that cannot take the
// material, because no asset matches its type or it has no room at the pointer, falls back to a
// drop without a row.
std::optional<AssetDropContext> LaneContentView::resolveAssetDropContext(const QPointF &point,
                                                                         const QList<AssetDragPayload::Item> &items)
{
    TimelineHost *coordinator = m_boundCoordinatorForBlocking.data();
    if (!coordinator || !m_laneEditor || m_laneEditor->isApplyingAgentYAML())
        return std::nullopt;
    const std::optional<TimelineTrackSnapshot> track = trackSnapshot(point);
    if (!track)
        return makeTracklessDropContext(items, point);
    // A row of the snapshot that has no frame yet takes no drop, as the preview would have nowhere
    // to go.
    const auto frame = m_trackFrames.constFind(track->id);
    if (frame == m_trackFrames.cend())
        return std::nullopt;
    const QList<AssetModel> assets = placeableAssets(resolveDroppedAssets(items, assetModelTypeFromRaw(track->type)));
    if (assets.isEmpty())
        return makeTracklessDropContext(items, point);
    const double time = pointerTime(point);

    AssetDropContext context;
    context.trackID = track->id;
    if (isSpineTrack(track->id)) {
        // On the storyline the material goes in at the end of the clip the pointer is over.
        double end = 0;
        bool found = false;
        // Finds the latest end among the clips that start before the pointer. With clips at 0–4 s
        // and 4–9 s and the pointer at 6 s, the end is 9. The clips need not be sorted for this.
        for (const TimelineSegmentSnapshot &segment : track->segments)
            if (segment.start < time && (!found || segment.start + segment.duration > end)) {
                end = segment.start + segment.duration;
                found = true;
            }
        const double later = std::max(time, end);
        // Past the last clip the material stays at the pointer, unless the gap is small enough to
        // close: at 30 frames per second, 9.03 s after an end at 9 snaps to 9, while 10 stays 10.
        // With no clip before the pointer the end is 0, so a place near the start snaps to 0.
        double start = (later - end > 0 && later - end <= spineSnapThreshold(m_snapshot.framesPerSecond)) ? end : later;
        double total = 0;
        for (const AssetModel &asset : assets) {
            const double length = defaultDropDuration(asset);
            // Assets follow one another at full length; nothing is cut here, because the clips
            // after them are pushed along.
            context.items.append({asset, track->id, start, length});
            start += length;
            total += length;
        }
        // Comes before the new ripple: a clip pushed by the last hover that now lies ahead of the
        // drop would otherwise stay displaced.
        refreshStoryLayers();
        updateDropPreview(*frame, context.items.first().start, total);
        applyRipplePreview(track->id, context.items.first().start, total);
        return context;
    }

    const std::optional<FreeSpan> span = freeSpan(*track, time);
    if (!span)
        return makeTracklessDropContext(items, point);
    // The pointer may lie before the span, in which case the material begins where the span does.
    const double from = std::max(time, span->start);
    double total = 0;
    for (const AssetModel &asset : assets)
        total += defaultDropDuration(asset);
    // The room is shared out in drag order. Two assets of 3 s in a span of 5 s become 3 s and 2 s;
    // in a span of 3.05 s the second is left out, as 0.05 s is below the shortest piece.
    double capacity = std::min(total, span->end - from);
    if (capacity < assetDropShortestPiece)
        return makeTracklessDropContext(items, point);
    double start = from;
    for (const AssetModel &asset : assets) {
        const double length = std::min(capacity, defaultDropDuration(asset));
        if (length < assetDropShortestPiece)
            break;
        context.items.append({asset, track->id, start, length});
        start += length;
        capacity -= length;
        if (capacity < assetDropShortestPiece)
            break;
    }
    if (context.items.isEmpty())
        return makeTracklessDropContext(items, point);
    refreshStoryLayers(); // clips an earlier hover over the storyline pushed go back
    updateDropPreview(*frame, from, start - from);
    return context;
}

// Looks each dragged item up by key among the editor's assets, keeping the drag's order and
// repeats. Without a track type every kind passes, which the drop without a row relies on.
QList<AssetModel> LaneContentView::resolveDroppedAssets(const QList<AssetDragPayload::Item> &items,
                                                        std::optional<AssetModelType> trackType) const
{
    if (!m_laneEditor)
        return {};
    const QList<AssetModel> stored = m_laneEditor->assets();
    QList<AssetModel> assets;
    for (const AssetDragPayload::Item &item : items) {
        const auto found = std::find_if(stored.cbegin(), stored.cend(),
                                        [&](const AssetModel &asset) { return asset.assetKey == item.assetKey; });
        if (found == stored.cend() || found->type != item.assetType || (trackType && found->type != *trackType))
            continue; // unknown, or not the kind the drag declared
        assets.append(*found);
    }
    return assets;
}

// With no tracks the whole view takes the drop. Otherwise the sidebar strip at the visible left
// edge is left out: scrolled to 300 with a sidebar of 120 and no inset, the point must lie at 420
// or beyond.
bool LaneContentView::isInTracklessDropZone(const QPointF &point) const
{
    if (!TimelineLaneStyle::isMagneticTimelineReskinEnabled() || !rect().contains(point.toPoint()))
        return false;
    return m_snapshot.tracks.isEmpty()
           || point.x() >= std::max(visibleRect().left(), m_contentInsets.left()) + m_snapshot.sidebarWidth;
}

std::optional<AssetDropContext> LaneContentView::makeTracklessDropContext(const QList<AssetDragPayload::Item> &items,
                                                                          const QPointF &point)
{
    if (!isInTracklessDropZone(point))
        return std::nullopt;
    const QList<AssetModel> assets = placeableAssets(resolveDroppedAssets(items, std::nullopt));
    if (assets.isEmpty())
        return std::nullopt;
    hideDropPreview(); // the store picks the rows; nothing to mark
    refreshStoryLayers();
    AssetDropContext context;
    double start = pointerTime(point);
    const std::optional<QUuid> spine = m_snapshot.storyProjection.primaryTrackID;
    for (const AssetModel &asset : assets) {
        const bool visual = asset.type == AssetModelType::video || asset.type == AssetModelType::image;
        // Videos and images ask for the storyline's track when there is one. Anything else gets a
        // fresh ID of its own, which matches no existing row.
        const QUuid requested = visual && spine ? *spine : QUuid::createUuid();
        const double length = defaultDropDuration(asset);
        context.items.append({asset, requested, start, length});
        start += length;
    }
    context.trackID = context.items.first().requestedTrackID;
    return context;
}

// Shows the later clips making room by moving their layers only. Material of 3 s dropped at 9 s
// before a clip at 10 s overlaps it by 2 s, so each clip starting from 9 s on moves 2 s right; the
// free second in front is used up first.
void LaneContentView::applyRipplePreview(const QUuid &trackID, double start, double duration)
{
    const double pps = m_snapshot.pixelsPerSecond;
    const auto found = std::find_if(m_snapshot.tracks.cbegin(), m_snapshot.tracks.cend(),
                                    [&](const TimelineTrackSnapshot &track) { return track.id == trackID; });
    const auto context = m_trackContexts.constFind(trackID);
    if (!(pps > 0) || found == m_snapshot.tracks.cend() || context == m_trackContexts.cend())
        return;
    std::optional<double> first;
    for (const TimelineSegmentSnapshot &segment : found->segments)
        if (segment.start >= start - assetDropTimeTolerance && (!first || segment.start < *first))
            first = segment.start;
    if (!first)
        return;
    const double overlap = start + duration - *first;
    // The material fits in the gap before the next clip, so nothing has to move.
    if (overlap <= assetDropTimeTolerance)
        return;
    double far = start + duration;
    {
        const LayerTransaction transaction;
        for (const TimelineSegmentSnapshot &segment : found->segments) {
            if (segment.start < start - assetDropTimeTolerance)
                continue;
            const std::shared_ptr<SegmentLayer> layer = context->segmentLayers.value(segment.id);
            if (!layer)
                continue;
            QRectF frame = layer->frame();
            // Reckoned from the snapshot's start, not from the layer's present place, so repeated
            // hovers do not add up.
            frame.moveLeft(pps * (segment.start + overlap));
            layer->setFrame(frame);
            far = std::max(far, segment.start + overlap + segment.duration);
        }
    }
    const double extent = std::max(m_snapshot.projectDuration, far + assetDropTailAfterRipple);
    // The lanes grow to hold the pushed clips and the tail but do not shrink while the pointer
    // moves back and forth.
    if (std::isfinite(extent) && m_commons.interactionDurationOverride + assetDropTimeTolerance < std::max(extent, 0.0)) {
        m_commons.interactionDurationOverride = std::max(extent, 0.0);
        layoutTrackLayers(m_commons.interactionDurationOverride);
    }
    // These go last, since they follow clips that have just moved and rows that may have grown.
    const LayerTransaction transaction;
    updateStoryAnchorLayers();
    updateStoryGapLayers();
    updateSelectedEdgeHighlight();
}

void LaneContentView::clearAssetDropState()
{
    m_assetDropContext.reset();
    hideDropPreview();
    refreshStoryLayers();
}

// Returns true if at least one clip was created; an item the editor refuses is skipped and the
// others are still tried. The state is cleared on either outcome.
bool LaneContentView::performAssetDrop()
{
    if (!m_assetDropContext || !m_laneEditor || m_assetDropContext->items.isEmpty()) {
        clearAssetDropState();
        return false;
    }
    // A copy, so the loop keeps its list even if the member is reset while the edits run. The
    // editor pointer is checked again for each item for the same reason: unbinding sets it to
    // null.
    const AssetDropContext context = *m_assetDropContext;
    bool placed = false;
    for (const AssetDropContext::ResolvedItem &item : context.items) {
        // Refused while an agent's YAML applies: what is left waits for another drop.
        if (!m_laneEditor || !m_laneEditor->createSegment(item.asset, item.requestedTrackID, item.duration, item.start))
            continue;
        placed = true;
    }
    clearAssetDropState();
    return placed;
}

} // namespace quorvel
