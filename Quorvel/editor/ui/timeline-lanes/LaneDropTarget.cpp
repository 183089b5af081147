/*
 * Turns assets dragged over the lanes into a plan of clips with a row, start and length, previews
 * it, and creates the clips on the drop. Enter and move events resolve the pointer afresh and
 * store the plan in m_assetDropContext, which the drop then carries out. The plan is an insertion
 * on the storyline, a fill of free room on another row, or a trackless placement when neither
 * fits. Only the storyline case displaces the layers of existing clips, so the other outcomes
 * refresh the story overlays to put them back.
 */
#include "Quorvel/editor/ui/timeline-lanes/LaneDropTarget.h"

#include "Quorvel/editor/ui/timeline-lanes/LaneContentView.h"
#include "Quorvel/editor/ui/timeline-lanes/LanePlacement.h"
#include "Quorvel/editor/ui/timeline-lanes/TimelineLaneLayout.h"

#include "Quorvel/editor/ui/timeline-lanes/TimelineLaneStyle.h"
#include "Quorvel/editor/ui/timeline/TimelineHost.h"
#include "platform/layers/LayerTransaction.h"

#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace quorvel {

using layers::LayerTransaction;
namespace Layout = TimelineLaneLayout;

namespace {

// Slack for rounding when times are compared: a clip at 2.9999995 still counts as starting at 3.
constexpr double assetDropTimeTolerance = 0.000001;
// Room or material shorter than this gets no clip on an ordinary row.
constexpr double assetDropShortestPiece = 0.1;
constexpr double assetDropTailAfterRipple = 1.5;

// The switch has no default, so a compiler can warn when a new kind is added without a decision
// here. Subtitles and captions are left out of every drop.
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

QList<AssetModel> placeableAssets(QList<AssetModel> assets)
{
    assets.removeIf([](const AssetModel &asset) { return !isPlaceableAssetType(asset.type); });
    return assets;
}

// Two frames, clamped to 0.01 … 0.1 s: how close to a storyline clip's end a drop snaps to it.
double spineSnapThreshold(double framesPerSecond)
{
    // At 30 fps this gives about 0.067 s, at 10 fps 0.2 is cut to 0.1, at 240 fps it is raised to
    // 0.01, and a rate of 1 or less ends at 0.1.
    return std::clamp(framesPerSecond > 1 ? 2 / framesPerSecond : 2.0, 0.01, 0.1);
}

} // namespace

// ---- The view's drag events ------------------------------------------------------------------------

void LaneDropTarget::dragEntered(QDragEnterEvent &event)
{
    const Qt::DropAction action = updateAssetDrop(*event.mimeData(), event.position());
    if (action == Qt::CopyAction) {
        event.setDropAction(Qt::CopyAction);
        event.accept();
    } else {
        // Entered all the same, so the moves that follow may still find a place.
        event.setDropAction(Qt::IgnoreAction);
        event.accept();
    }
}

void LaneDropTarget::dragMoved(QDragMoveEvent &event)
{
    // Each move is answered on its own: ignoring one refuses that position only, and a later move
    // can be accepted again.
    const Qt::DropAction action = updateAssetDrop(*event.mimeData(), event.position());
    event.setDropAction(action);
    if (action == Qt::CopyAction)
        event.accept();
    else
        event.ignore();
}

void LaneDropTarget::dragLeft(QDragLeaveEvent &event)
{
    clearAssetDropState();
    event.accept();
}

void LaneDropTarget::dropped(QDropEvent &event)
{
    // The place of the last move holds; a drop with no move before it resolves its own.
    if (!assetDropContext())
        updateAssetDrop(*event.mimeData(), event.position());
    if (performAssetDrop()) {
        event.setDropAction(Qt::CopyAction);
        event.accept();
    } else {
        event.ignore();
    }
    clearAssetDropState();
}

// ---- Resolving the drop ------------------------------------------------------------------------------

Qt::DropAction LaneDropTarget::updateAssetDrop(const QMimeData &mime, const QPointF &point)
{
    // An unreadable payload or a position without a place also clears the earlier plan, so a drop
    // cannot land where the pointer was before.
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

std::optional<AssetDropContext> LaneDropTarget::resolveAssetDropContext(const QPointF &point,
                                                                         const QList<AssetDragPayload::Item> &items)
{
    // Without a coordinator or an editor, or while the agent's YAML is being applied, there is no
    // plan at all, not even a trackless one.
    TimelineHost *coordinator = m_view.boundCoordinator();
    if (!coordinator || !m_view.laneEditor() || m_view.laneEditor()->isApplyingAgentYAML())
        return std::nullopt;
    const std::optional<TimelineTrackSnapshot> track = m_view.hits().trackSnapshot(point);
    if (!track)
        return makeTracklessDropContext(items, point);
    const auto frame = m_view.layoutPass().trackFrames().constFind(track->id);
    if (frame == m_view.layoutPass().trackFrames().cend())
        return std::nullopt;
    // Only assets of the row's own kind stay. Video and audio dropped together on a video row
    // place just the video; the trackless fallback is used only when nothing matches.
    const QList<AssetModel> assets = placeableAssets(resolveDroppedAssets(items, assetModelTypeFromRaw(track->type)));
    if (assets.isEmpty())
        return makeTracklessDropContext(items, point);
    const double time = m_view.hits().pointerTime(point);

    AssetDropContext context;
    context.trackID = track->id;
    // `end` is the latest end among clips starting before the pointer. With clips at 0–4 and 4–9,
    // a pointer at 2 inserts at 4. At 30 fps a pointer at 9.05 snaps to 9, while one at 9.5 stays
    // there and leaves a gap. With no clip before the pointer, `end` is 0, so a drop close to the
    // beginning snaps to 0.
    if (m_view.hits().isSpineTrack(track->id)) {
        // On the storyline the material goes in at the end of the clip the pointer is over.
        double end = 0;
        bool found = false;
        for (const TimelineSegmentSnapshot &segment : track->segments)
            if (segment.start < time && (!found || segment.start + segment.duration > end)) {
                end = segment.start + segment.duration;
                found = true;
            }
        const double later = std::max(time, end);
        double start = (later - end > 0 && later - end <= spineSnapThreshold(m_view.snapshot().framesPerSecond)) ? end : later;
        double total = 0;
        for (const AssetModel &asset : assets) {
            const double length = defaultDropDuration(asset);
            context.items.append({asset, track->id, start, length});
            start += length;
            total += length;
        }
        // The refresh has to precede the ripple: applyRipplePreview sets only clips at or after
        // the new start, so clips pushed by an earlier move and now before it would stay
        // displaced.
        m_view.storyOverlays().refresh();
        updateDropPreview(*frame, context.items.first().start, total);
        applyRipplePreview(track->id, context.items.first().start, total);
        return context;
    }

    const std::optional<LanePlacement::FreeSpan> span = LanePlacement::freeSpan(*track, time);
    if (!span)
        return makeTracklessDropContext(items, point);
    // The free span may begin after the pointer, and the clips then start with the span.
    const double from = std::max(time, span->start);
    double total = 0;
    for (const AssetModel &asset : assets)
        total += defaultDropDuration(asset);
    // Fills the span in drag order and cuts what does not fit. With room from 3 to 8, the pointer
    // at 4 and assets of 3 s and 2.5 s, the capacity is min(5.5, 4) = 4: the first takes 4–7, the
    // second is cut to 7–8, and a third would be left out.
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
    // Reached when the first asset is itself too short, such as 0.05 s followed by one of 3 s: the
    // total passes the capacity check, but the loop stops at once.
    if (context.items.isEmpty())
        return makeTracklessDropContext(items, point);
    m_view.storyOverlays().refresh(); // clips an earlier hover over the storyline pushed go back
    updateDropPreview(*frame, from, start - from);
    return context;
}

// Looks the dragged items up in the editor's assets, keeping drag order and repeats. Without a
// `trackType` every kind passes, which the trackless placement relies on.
QList<AssetModel> LaneDropTarget::resolveDroppedAssets(const QList<AssetDragPayload::Item> &items,
                                                        std::optional<AssetModelType> trackType) const
{
    if (!m_view.laneEditor())
        return {};
    const QList<AssetModel> stored = m_view.laneEditor()->assets();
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

// The sidebar's strip is measured from the visible left edge, so it moves with scrolling: scrolled
// to 300 with an inset of 10 and a sidebar 80 wide, the zone starts at 380. With no tracks there
// is no strip to avoid and the whole view counts.
bool LaneDropTarget::isInTracklessDropZone(const QPointF &point) const
{
    if (!TimelineLaneStyle::isMagneticTimelineReskinEnabled() || !m_view.rect().contains(point.toPoint()))
        return false;
    return m_view.snapshot().tracks.isEmpty()
           || point.x() >= std::max(m_view.scroller().visibleRect().left(), m_view.contentInsets().left()) + m_view.snapshot().sidebarWidth;
}

// The fallback when no row is under the pointer or the row cannot take the material. It checks the
// zone itself, so callers may return its result directly, and it resolves the items again without
// a kind, bringing back assets the row had filtered out.
std::optional<AssetDropContext> LaneDropTarget::makeTracklessDropContext(const QList<AssetDragPayload::Item> &items,
                                                                          const QPointF &point)
{
    if (!isInTracklessDropZone(point))
        return std::nullopt;
    const QList<AssetModel> assets = placeableAssets(resolveDroppedAssets(items, std::nullopt));
    if (assets.isEmpty())
        return std::nullopt;
    hideDropPreview(); // the store picks the rows; nothing to mark
    m_view.storyOverlays().refresh();
    AssetDropContext context;
    double start = m_view.hits().pointerTime(point);
    const std::optional<QUuid> spine = m_view.snapshot().storyProjection.primaryTrackID;
    // Clips follow one another in time even when they ask for different rows: a 3 s video at 5
    // puts a following text at 8.
    for (const AssetModel &asset : assets) {
        const bool visual = asset.type == AssetModelType::video || asset.type == AssetModelType::image;
        // Video and images ask for the storyline when there is one. Anything else gets a fresh id
        // that names no existing row, a separate one for each asset.
        const QUuid requested = visual && spine ? *spine : QUuid::createUuid();
        const double length = defaultDropDuration(asset);
        context.items.append({asset, requested, start, length});
        start += length;
    }
    context.trackID = context.items.first().requestedTrackID;
    return context;
}

// Shows the push an insertion would cause by moving layers only; the snapshot keeps its times.
// With clips at 4–9 and 9–11, inserting 3 s at 4 gives an overlap of 3 and draws them from 7 and
// 12. A gap absorbs the insertion first: 1 s at 9.5 before a clip at 12 moves nothing.
void LaneDropTarget::applyRipplePreview(const QUuid &trackID, double start, double duration)
{
    const double pps = m_view.snapshot().pixelsPerSecond;
    const auto found = std::find_if(m_view.snapshot().tracks.cbegin(), m_view.snapshot().tracks.cend(),
                                    [&](const TimelineTrackSnapshot &track) { return track.id == trackID; });
    const auto context = m_view.layers().trackContexts().constFind(trackID);
    if (!(pps > 0) || found == m_view.snapshot().tracks.cend() || context == m_view.layers().trackContexts().cend())
        return;
    std::optional<double> first;
    // Searches for the earliest clip at or after the insertion without relying on the segments
    // being sorted.
    for (const TimelineSegmentSnapshot &segment : found->segments)
        if (segment.start >= start - assetDropTimeTolerance && (!first || segment.start < *first))
            first = segment.start;
    if (!first)
        return;
    const double overlap = start + duration - *first;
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
            // Positions come from the snapshot's start, not the layer's present place, so repeated
            // previews do not accumulate. Every later clip moves by the same amount, which keeps
            // the gaps between them.
            frame.moveLeft(pps * (segment.start + overlap));
            layer->setFrame(frame);
            far = std::max(far, segment.start + overlap + segment.duration);
        }
    }
    const double extent = std::max(m_view.snapshot().projectDuration, far + assetDropTailAfterRipple);
    // The temporary length is only ever raised here, so the lanes do not shrink back as the
    // pointer moves. In the example above the last clip ends at 14, so the lanes reach 15.5 unless
    // the project is longer.
    if (std::isfinite(extent) && m_view.interactionDurationOverride() + assetDropTimeTolerance < std::max(extent, 0.0)) {
        m_view.setInteractionDurationOverride(std::max(extent, 0.0));
        m_view.layoutPass().layoutTrackLayers(m_view.interactionDurationOverride());
    }
    const LayerTransaction transaction;
    m_view.storyOverlays().update();
}

// May be called repeatedly or with no drag under way: the plan is simply reset, and hiding does
// nothing before a preview layer exists.
void LaneDropTarget::clearAssetDropState()
{
    m_assetDropContext.reset();
    hideDropPreview();
    m_view.storyOverlays().refresh();
}

bool LaneDropTarget::performAssetDrop()
{
    // A drop that meets the agent's YAML applying is refused quietly, as its hover was: the
    // drag's own answer says so, and the editor stays as it was (playback included).
    if (!m_assetDropContext || !m_view.laneEditor() || m_view.laneEditor()->isApplyingAgentYAML()
        || m_assetDropContext->items.isEmpty()) {
        clearAssetDropState();
        return false;
    }
    // Works on a copy, so the items being iterated stay valid even if creating a clip leads to the
    // stored plan being replaced or cleared.
    const AssetDropContext context = *m_assetDropContext;
    for (const AssetDropContext::ResolvedItem &item : context.items) {
        // An application begun meanwhile keeps the rest out; what was placed before it stays.
        if (!m_view.laneEditor() || m_view.laneEditor()->isApplyingAgentYAML())
            continue;
        m_view.laneEditor()->createSegment(item.asset, item.requestedTrackID, item.duration, item.start);
    }
    clearAssetDropState();
    // True means the plan was carried out as far as possible, including when an application that
    // began meanwhile kept some items out.
    return true;
}

// ---- Where material would land -------------------------------------------------------------------

double LaneDropTarget::defaultDropDuration(const AssetModel &asset) const
{
    // An asset's own duration wins. The rest get a length that depends on the zoom, so that the
    // new clip is wide enough to see and grab.
    if (asset.duration > 0)
        return asset.duration;
    // The floor of 1 avoids a division by zero and keeps the 120-pixel term from exceeding 120 s.
    const double pps = std::max(m_view.snapshot().pixelsPerSecond, 1.0);
    const double frame = m_view.snapshot().framesPerSecond > 1 ? 1 / m_view.snapshot().framesPerSecond : 1;
    double typeMinimum = 2;
    switch (asset.type) {
    case AssetModelType::text:
    case AssetModelType::subtitle:
    case AssetModelType::caption:
        typeMinimum = 2.5;
        break;
    case AssetModelType::video:
    case AssetModelType::audio:
        typeMinimum = 1;
        break;
    case AssetModelType::image:
    case AssetModelType::sticker:
        typeMinimum = 2;
        break;
    }
    // For an image at 30 fps, 40 pixels per second and a minimum width of 24, the candidates are
    // 2, 0.033, 0.6 and 3, so it lasts 3 s. At 100 pixels per second the last becomes 1.2 and the
    // 2 s minimum wins.
    return std::max({typeMinimum, frame, m_view.snapshot().minSegmentWidth / pps, 120 / pps});
}

std::shared_ptr<layers::ShapeLayer> LaneDropTarget::ensureDropPreviewLayer()
{
    // One layer serves all drags. It is created hidden on first use, and updateDropPreview gives
    // it a frame and path before showing it.
    if (m_dropPreviewLayer)
        return m_dropPreviewLayer;
    auto layer = layers::ShapeLayer::make();
    layer->setName(QStringLiteral("DropPreviewLayer"));
    layer->setFillColor(TimelineLaneStyle::whiteOverlayColor(0.055, 0.1));
    layer->setStrokeColor(QColor::fromRgbF(1, 1, 1, 0.6));
    layer->setLineWidth(2);
    layer->setLineDashPattern({6, 4});
    layer->setGeometryFlipped(true);
    layer->setHidden(true);
    layer->setCornerRadius(m_view.snapshot().segmentCornerRadius);
    layer->setContentsScale(m_view.backingScale());
    m_view.layers().layerStack().interactionOverlayLayer->addSublayer(layer);
    m_dropPreviewLayer = layer;
    return layer;
}

void LaneDropTarget::updateDropPreview(const QRectF &trackFrame, double start, double duration)
{
    const double pps = m_view.snapshot().pixelsPerSecond;
    // Written as a negated comparison so that NaN is refused along with zero and negative scales.
    if (!(pps > 0))
        return;
    const std::shared_ptr<layers::ShapeLayer> layer = ensureDropPreviewLayer();
    // Capping the inset at half the row height keeps the preview's height from going negative on
    // very low rows.
    const double inset = std::min(Layout::previewVerticalInset, trackFrame.height() / 2);
    // With a row starting at 10, a sidebar of 80 and 50 pixels per second, a 3 s clip at 4 is
    // drawn from x = 290 and is 150 wide. Very short clips are widened to the minimum segment
    // width.
    const QRectF frame(trackFrame.left() + m_view.snapshot().sidebarWidth + pps * start, trackFrame.top() + inset,
                       std::max(m_view.snapshot().minSegmentWidth, pps * duration), trackFrame.height() - 2 * inset);
    const double radius = m_view.snapshot().segmentCornerRadius;
    const LayerTransaction transaction;
    layer->setFrame(frame);
    layer->setCornerRadius(radius);
    QPainterPath path;
    // The path is in the layer's own coordinates, so it starts at the origin while the frame
    // carries the position.
    path.addRoundedRect(QRectF(QPointF(0, 0), frame.size()), radius, radius);
    layer->setPath(path);
    layer->setHidden(false);
}

// Empties and hides the layer but keeps it for the next preview.
void LaneDropTarget::hideDropPreview()
{
    if (!m_dropPreviewLayer)
        return;
    const LayerTransaction transaction;
    m_dropPreviewLayer->setHidden(true);
    m_dropPreviewLayer->setPath({});
    m_dropPreviewLayer->setFrame({});
}

} // namespace quorvel
