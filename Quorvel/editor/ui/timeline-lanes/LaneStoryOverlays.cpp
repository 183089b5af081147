#include "Quorvel/editor/ui/timeline-lanes/LaneStoryOverlays.h"

#include "Quorvel/editor/ui/timeline-lanes/LaneContentView.h"
#include "Quorvel/editor/ui/timeline-lanes/TimelineLaneLayout.h"
#include "Quorvel/editor/ui/timeline-lanes/TimelineLaneStyle.h"
#include "platform/layers/LayerTransaction.h"
#include "shared/timeline-model/ClipIDSet.h"
#include "shared/ui-kit/SystemColors.h"

#include <algorithm>
#include <cmath>

namespace quorvel {

namespace Layout = TimelineLaneLayout;
using layers::LayerTransaction;

namespace {

QColor storyWhite(double alpha)
{
    return QColor::fromRgbF(1, 1, 1, float(alpha));
}

// The control accent, as the hovered trim edge shows it.
const QColor storyAccentColor = SystemColors::accent();
const QColor storySelectedGapBorderColor = QColor::fromRgbF(0.93f, 0.71f, 0.26f, 1.0f);
constexpr double storyTimeTolerance = 1e-9;

template <typename Map>
void removeStoryLayers(Map &shown)
{
    layers::Layer::removeFromSuperlayers({shown.cbegin(), shown.cend()});
    shown.clear();
}

// The clips whose anchors a row's pass drew a line for.
template <class Pass> QSet<QUuid> linedIDs(const Pass &pass)
{
    QSet<QUuid> ids;
    for (qsizetype i = 0; i < pass.anchors.size(); ++i)
        if (pass.drawnAt[i])
            ids.insert(pass.anchors[i].segmentID);
    return ids;
}

const TimelineTrackSnapshot *storyTrack(const QList<TimelineTrackSnapshot> &tracks, const QUuid &id)
{
    for (const TimelineTrackSnapshot &track : tracks)
        if (track.id == id)
            return &track;
    return nullptr;
}

} // namespace

void LaneStoryOverlays::updateConnectedEmphasis()
{
    const TimelineSnapshot &snapshot = m_view.snapshot();
    m_connectedEmphasisSegmentIDs.clear();
    if (!TimelineLaneStyle::isMagneticTimelineReskinEnabled())
        return;
    const TimelineStoryProjection &projection = snapshot.storyProjection; // built from its tracks
    if (!projection.primaryTrackID)
        return;
    const TimelineTrackSnapshot *primary = storyTrack(snapshot.tracks, *projection.primaryTrackID);
    if (!primary)
        return;
    QList<std::pair<double, double>> ranges;
    for (const TimelineSegmentSnapshot &segment : primary->segments)
        if (segment.isSelected)
            ranges.append({segment.start, segment.start + segment.duration});
    if (ranges.isEmpty())
        return;
    for (const TimelineTrackSnapshot &track : snapshot.tracks) {
        if (track.id == primary->id)
            continue;
        for (const TimelineSegmentSnapshot &segment : track.segments) {
            const double m = segment.start + storyTimeTolerance;
            for (const auto &[start, end] : ranges)
                if (start <= m && m <= end && m != end) {
                    m_connectedEmphasisSegmentIDs.insert(segment.id);
                    break;
                }
        }
    }
}

TimelineStoryProjection LaneStoryOverlays::liveStoryProjection() const
{
    // Without a claimed clip the liveshot projects its base, whose story is built with it; with
    // one, the projection is made once for each place of the claims.
    return m_view.liveshot().projected().storyProjection;
}

QList<TimelineStoryGap> LaneStoryOverlays::currentStoryGaps() const
{
    if (!TimelineLaneStyle::isMagneticTimelineReskinEnabled() || !(m_view.snapshot().pixelsPerSecond > 0))
        return {};
    const TimelineStoryProjection projection = liveStoryProjection();
    if (!projection.primaryTrackID)
        return {};
    return projection.gaps;
}

bool LaneStoryOverlays::AnchorPass::hasSameMeasures(const AnchorPass &other) const
{
    return primaryTrackID == other.primaryTrackID && connectedFrame == other.connectedFrame
           && primaryFrame == other.primaryFrame
           && sidebarWidth == other.sidebarWidth && pixelsPerSecond == other.pixelsPerSecond && emphasis == other.emphasis
           && window == other.window;
}

void LaneStoryOverlays::removeStoryAnchors(const AnchorLineChanges &changes)
{
    // Taken out of the overlay in one pass: a zoom out of a long timeline gives up thousands.
    std::vector<layers::Layer::Ptr> leaving;
    for (const QUuid &id : changes.leaving)
        if (!changes.drawn.contains(id))
            if (const std::shared_ptr<layers::ShapeLayer> line = m_storyAnchorLayers.take(id))
                leaving.push_back(line);
    layers::Layer::removeFromSuperlayers(leaving);
}

void LaneStoryOverlays::updateStoryAnchorLayers()
{
    const TimelineSnapshot &snapshot = m_view.snapshot();
    const QHash<QUuid, TrackRenderContext> &contexts = m_view.layers().trackContexts();
    const QHash<QUuid, QRectF> &frames = m_view.layoutPass().trackFrames();
    const auto removeLines = [this] {
        removeStoryLayers(m_storyAnchorLayers);
        m_anchorPasses.clear();
    };
    if (!TimelineLaneStyle::isMagneticTimelineReskinEnabled() || !(snapshot.pixelsPerSecond > 0))
        return removeLines();
    const TimelineStoryProjection projection = liveStoryProjection();
    if (!projection.primaryTrackID)
        return removeLines();
    // A line follows its clip's layer, the row's frame and the primary row's: a row whose anchors
    // and measures are those it was drawn from, and whose layers nobody changed since, keeps its
    // lines. A dragged clip's layer may sit in another row: its own change mark tells.
    QHash<QUuid, AnchorPass> passes;
    AnchorLineChanges changes;
    for (const TimelineStoryConnection &connection : projection.connections) {
        const LaneRowLayout *row = m_view.layoutPass().rowLayout(connection.trackID);
        AnchorPass pass{connection.anchors,
                        row ? row->segments : QList<TimelineSegmentSnapshot>(),
                        projection.primaryTrackID,
                        frames.value(connection.trackID),
                        frames.value(*projection.primaryTrackID),
                        snapshot.sidebarWidth,
                        snapshot.pixelsPerSecond,
                        m_connectedEmphasisSegmentIDs,
                        m_view.layoutPass().clipWindow(),
                        {}};
        const auto last = m_anchorPasses.constFind(connection.trackID);
        const AnchorPass *before = last != m_anchorPasses.cend() ? &*last : nullptr;
        const bool sameMeasures = before && before->hasSameMeasures(pass);
        const auto context = contexts.constFind(connection.trackID);
        const bool rowUnchanged = context != contexts.cend() && context->lane->lastChange() <= m_anchorPassEndChange;
        if (sameMeasures && rowUnchanged && sharesStorage(before->anchors, pass.anchors)) {
            passes.insert(connection.trackID, *before);
            continue;
        }
        if (before && !sameMeasures) {
            // Drawn again whole: the old lines are taken up again or go.
            drawStoryAnchors(pass, nullptr, changes);
            changes.leaving |= linedIDs(*before);
        } else {
            drawStoryAnchors(pass, before, changes);
        }
        passes.insert(connection.trackID, std::move(pass));
    }
    for (auto last = m_anchorPasses.cbegin(); last != m_anchorPasses.cend(); ++last) {
        if (passes.contains(last.key()))
            continue;
        changes.leaving |= linedIDs(*last);
    }
    removeStoryAnchors(changes);
    m_anchorPasses = std::move(passes);
    m_anchorPassEndChange = layers::Layer::changeCount();
}

void LaneStoryOverlays::drawStoryAnchors(AnchorPass &pass, const AnchorPass *before, AnchorLineChanges &changes)
{
    const QHash<QUuid, TrackRenderContext> &contexts = m_view.layers().trackContexts();
    // With `before` (the same measures): an anchor equal to the one at its place then keeps its
    // line; the lines of anchors at places that changed go unless drawn again.
    const QList<TimelineStoryAnchor> &anchors = pass.anchors;
    QList<bool> equalAt(anchors.size(), false);
    if (before) {
        bool comparedByTheRowPass = false;
        // The anchors are the row's clips at their starts, in the row's order: where the row's
        // pass found a clip equal to the one at its place before, its anchor is equal too.
        const LaneRowLayout *row = anchors.isEmpty() ? nullptr : m_view.layoutPass().rowLayout(anchors.first().connectedTrackID);
        if (row && sharesStorage(row->segments, pass.rowSegments)
            && sharesStorage(row->comparedWith, before->rowSegments) && row->equalAt.size() == anchors.size()
            && pass.rowSegments.size() == anchors.size() && before->rowSegments.size() == before->anchors.size()) {
            equalAt = row->equalAt;
            comparedByTheRowPass = true;
        } else {
            bool *const equal = equalAt.data();
            const qsizetype compared = std::min(anchors.size(), before->anchors.size());
            for (qsizetype i = 0; i < compared; ++i)
                equal[i] = before->anchors[i] == anchors[i];
        }
        // An equal anchor whose clip layer was changed since the lines were drawn (moved by a
        // gesture, or laid out again) is drawn again. A row nobody changed has none; nor has a
        // row the pass compared clip by clip (it left the equal clips' layers as they were, and
        // a row changed from outside is laid out whole, without that comparison).
        const auto context = anchors.isEmpty() ? contexts.cend() : contexts.constFind(anchors.first().connectedTrackID);
        if (!m_view.liveshot().claimedSegments.isEmpty() || context == contexts.cend()
            || (!comparedByTheRowPass && context->lane->lastChange() > m_anchorPassEndChange)) {
            bool *const equal = equalAt.data();
            const bool windowed = !pass.window.isUnbounded();
            for (qsizetype i = 0; i < anchors.size(); ++i) {
                // Outside the window an equal anchor had no line and gets none: no layer to read.
                if (!equal[i] || (windowed && !pass.window.meets(anchors[i].connectionTime * pass.pixelsPerSecond, 0)))
                    continue;
                const auto home = context != contexts.cend() ? context->segmentLayers.constFind(anchors[i].segmentID)
                                                                    : QHash<QUuid, std::shared_ptr<SegmentLayer>>::const_iterator();
                if (context != contexts.cend() && home != context->segmentLayers.cend())
                    equal[i] = (*home)->lastChange() <= m_anchorPassEndChange;
                else if (const auto location = m_view.layers().segmentLayerLocation(anchors[i].segmentID, anchors[i].connectedTrackID))
                    equal[i] = location->first->lastChange() <= m_anchorPassEndChange;
            }
        }
    }
    const bool *const equal = std::as_const(equalAt).data();
    if (before)
        for (qsizetype i = 0; i < before->anchors.size(); ++i)
            if (before->drawnAt[i] && !(i < anchors.size() && equal[i]))
                changes.leaving.insert(before->anchors[i].segmentID);
    pass.drawnAt.resize(anchors.size());
    bool *const drawnAt = pass.drawnAt.data();
    const bool windowed = !pass.window.isUnbounded();
    // Clips drawn in their row's runs, too close together to tell apart, have no layer and so no
    // line: the anchors follow the row's clips in order when the row's pass laid out the same list.
    const LaneRowLayout *row = anchors.isEmpty() ? nullptr : m_view.layoutPass().rowLayout(anchors.first().connectedTrackID);
    const LaneRowLayout *runs =
        row && sharesStorage(row->segments, pass.rowSegments) && row->inRun.size() == anchors.size() ? row : nullptr;
    for (qsizetype i = 0; i < anchors.size(); ++i) {
        const TimelineStoryAnchor &anchor = anchors[i];
        if (equal[i]) {
            drawnAt[i] = before->drawnAt[i];
            continue;
        }
        if (runs && runs->inRun[i] && runs->segments[i].id == anchor.segmentID) {
            drawnAt[i] = false;
            continue;
        }
        // A line starts at its clip's start: one outside the window has no clip layer to follow.
        if (windowed && !pass.window.meets(anchor.connectionTime * pass.pixelsPerSecond, 0)) {
            drawnAt[i] = false;
            continue;
        }
        drawnAt[i] = drawStoryAnchor(anchor);
        if (drawnAt[i])
            changes.drawn.insert(anchor.segmentID);
    }
}

bool LaneStoryOverlays::drawStoryAnchor(const TimelineStoryAnchor &anchor)
{
    const QHash<QUuid, QRectF> &frames = m_view.layoutPass().trackFrames();
    const double r = Layout::storyAnchorKnobRadius;
    const auto location = m_view.layers().segmentLayerLocation(anchor.segmentID, anchor.connectedTrackID);
    if (!location)
        return false;
    const auto connected = frames.constFind(location->second);
    const auto primary = frames.constFind(anchor.primaryTrackID);
    if (connected == frames.cend() || primary == frames.cend() || *connected == *primary)
        return false;
    const double laneStart = connected->left() + m_view.snapshot().sidebarWidth;
    const double x = laneStart + location->first->frame().left();
    if (x < laneStart || x > connected->right())
        return false;
    const bool above = connected->center().y() < primary->center().y();
    const double y1 = above ? connected->bottom() : connected->top();
    const double y2 = above ? primary->top() : primary->bottom();
    const double length = std::abs(y2 - y1);
    if (length <= 1)
        return false;
    std::shared_ptr<layers::ShapeLayer> &line = m_storyAnchorLayers[anchor.segmentID];
    if (!line) {
        line = layers::ShapeLayer::make();
        line->setContentsScale(m_view.backingScale());
        line->setGeometryFlipped(true);
        line->setZPosition(Layout::storyAnchorZPosition);
        line->setLineDashPattern({3, 3});
    }
    const bool emphasised = m_connectedEmphasisSegmentIDs.contains(anchor.segmentID);
    line->setLineWidth(emphasised ? 1.5 : Layout::storyAnchorLineWidth);
    line->setStrokeColor(storyWhite(emphasised ? 0.55 : 0.26));
    line->setFillColor(storyWhite(emphasised ? 0.7 : 0.34));
    line->setFrame(QRectF(x - r, std::min(y1, y2), 2 * r, length));
    QPainterPath path;
    path.moveTo(r, 0);
    path.lineTo(r, length);
    path.addEllipse(QRectF(0, above ? 0 : std::max(length - 2 * r, 0.0), 2 * r, 2 * r));
    line->setPath(path);
    line->setHidden(false);
    if (line->superlayer() != m_view.layers().layerStack().interactionOverlayLayer.get())
        m_view.layers().layerStack().interactionOverlayLayer->addSublayer(line);
    return true;
}

std::optional<QRectF> LaneStoryOverlays::storyGapLaneRect(const TimelineStoryGap &gap, const TrackRenderContext &row) const
{
    const double pps = m_view.snapshot().pixelsPerSecond;
    if (!gap.rightSegmentID || !m_view.layoutPass().clipWindow().meets(gap.startTime * pps, gap.duration * pps))
        return std::nullopt;
    // A clip beside the gap may lie outside the window, without a layer: its edge is then where
    // the gap's time puts it, as far from the view as the window reaches.
    double left = 0;
    bool besideLayers = true;
    if (gap.leftSegmentID) {
        if (const auto layer = row.segmentLayers.value(*gap.leftSegmentID))
            left = layer->frame().right();
        else if (!m_view.layoutPass().clipWindow().isUnbounded())
            left = gap.startTime * pps, besideLayers = false;
        else
            return std::nullopt;
    }
    double right = (gap.startTime + gap.duration) * pps;
    if (const auto layer = row.segmentLayers.value(*gap.rightSegmentID))
        right = layer->frame().left();
    else if (m_view.layoutPass().clipWindow().isUnbounded())
        return std::nullopt;
    else
        besideLayers = false;
    if (!(right - left > 0))
        return std::nullopt;
    // Beside a clip without a layer of its own, a gap narrower than the gaps a row's runs of close
    // clips merge over lies under a run: no block to see or press, and none for each of the
    // thousands a whole long timeline shows. Between two drawn clips it is drawn, however narrow.
    if (!besideLayers && right - left < LaneClipRunLayer::mergeGap)
        return std::nullopt;
    return QRectF(left, 0, right - left, row.lane ? row.lane->bounds().height() : 0);
}

bool LaneStoryOverlays::GapPass::isSameAs(const GapPass &other) const
{
    return sharesStorage(gaps, other.gaps) && selectedEdge == other.selectedEdge && cornerRadius == other.cornerRadius
           && laneHeight == other.laneHeight && trackStamp == other.trackStamp;
}

void LaneStoryOverlays::updateStoryGapLayers()
{
    const TimelineSnapshot &snapshot = m_view.snapshot();
    const QHash<QUuid, TrackRenderContext> &contexts = m_view.layers().trackContexts();
    const QList<TimelineStoryGap> gaps = currentStoryGaps();
    const auto context = gaps.isEmpty() ? contexts.cend() : contexts.constFind(gaps.first().primaryTrackID);
    if (context == contexts.cend() || !(context->lane->bounds().height() > 0)) {
        removeStoryLayers(m_storyGapLayers);
        m_gapPass.reset();
        return;
    }
    const double laneHeight = context->lane->bounds().height();
    // The blocks are drawn again only when the gaps, the selected edge or the primary row's clip
    // layers changed (laid out again, or moved by a gesture since the blocks were drawn).
    const LaneRowLayout *stamp = m_view.layoutPass().rowLayout(gaps.first().primaryTrackID);
    GapPass pass{gaps,
                 snapshot.selectedStorylineEdge,
                 snapshot.segmentCornerRadius,
                 laneHeight,
                 stamp ? stamp->stamp : 0};
    if (m_gapPass && m_gapPass->isSameAs(pass) && context->lane->lastChange() <= m_gapPassEndChange)
        return;
    m_gapPass = std::move(pass);
    QHash<StoryGapLayerKey, layers::Layer::Ptr> drawn;
    for (const TimelineStoryGap &gap : gaps) {
        const std::optional<QRectF> rect = storyGapLaneRect(gap, *context);
        if (!rect)
            continue;
        const double left = rect->left(), width = rect->width();
        const StoryGapLayerKey key{gap.leftSegmentID, gap.rightSegmentID};
        layers::Layer::Ptr block = m_storyGapLayers.take(key);
        if (!block) {
            block = layers::Layer::make();
            block->setName(QStringLiteral("TimelineStoryGap"));
            block->setContentsScale(m_view.backingScale());
            block->setZPosition(Layout::storyGapZPosition);
            block->setBackgroundColor(QColor::fromRgbF(0.3f, 0.3f, 0.3f, 1.0f));
        }
        block->setCornerRadius(std::min(snapshot.segmentCornerRadius, Layout::reskinSegmentCornerRadiusCap));
        TimelineStorylineEdge edge;
        if (gap.leftSegmentID)
            edge = {TimelineStorylineEdge::Side::internalBoundary, gap.startTime, gap.leftSegmentID, gap.rightSegmentID};
        else
            edge = {TimelineStorylineEdge::Side::leading, gap.startTime + gap.duration, std::nullopt, gap.rightSegmentID};
        const bool selected = snapshot.selectedStorylineEdge && *snapshot.selectedStorylineEdge == edge;
        block->setBorderWidth(selected ? Layout::selectedStoryGapBorderWidth : Layout::storyGapBorderWidth);
        block->setBorderColor(selected ? storySelectedGapBorderColor : storyWhite(0.25));
        block->setFrame(QRectF(left, 0, width, laneHeight));
        if (block->superlayer() != context->lane.get())
            context->lane->addSublayer(block);
        drawn.insert(key, block);
    }
    removeStoryLayers(m_storyGapLayers);
    m_storyGapLayers = drawn;
    m_gapPassEndChange = layers::Layer::changeCount();
}

void LaneStoryOverlays::updateSelectedEdgeHighlight()
{
    const TimelineSnapshot &snapshot = m_view.snapshot();
    const QHash<QUuid, TrackRenderContext> &contexts = m_view.layers().trackContexts();
    const QHash<QUuid, QRectF> &frames = m_view.layoutPass().trackFrames();
    const auto removeBar = [this] {
        if (m_selectedEdgeHighlightLayer)
            m_selectedEdgeHighlightLayer->removeFromSuperlayer();
        m_selectedEdgeHighlightLayer.reset();
    };
    const std::optional<TimelineStorylineEdge> &edge = snapshot.selectedStorylineEdge;
    if (!edge || !(snapshot.pixelsPerSecond > 0))
        return removeBar();
    const std::optional<QUuid> reference = edge->rightSegmentID ? edge->rightSegmentID : edge->leftSegmentID;
    if (!reference)
        return removeBar();
    const TimelineTrackSnapshot *track = nullptr;
    for (const TimelineTrackSnapshot &candidate : snapshot.tracks)
        if (std::any_of(candidate.segments.cbegin(), candidate.segments.cend(),
                        [&](const TimelineSegmentSnapshot &segment) { return segment.id == *reference; })) {
            track = &candidate;
            break;
        }
    const auto trackFrame = track ? frames.constFind(track->id) : frames.cend();
    if (!track || trackFrame == frames.cend())
        return removeBar();
    double laneX = edge->boundaryTime * snapshot.pixelsPerSecond;
    if (const auto context = contexts.constFind(track->id); context != contexts.cend()) {
        const bool leading = edge->side == TimelineStorylineEdge::Side::leading;
        const std::optional<QUuid> &clip = leading ? edge->rightSegmentID : edge->leftSegmentID;
        if (const auto layer = clip ? context->segmentLayers.value(*clip) : nullptr)
            laneX = leading ? layer->frame().left() : layer->frame().right();
    }
    if (laneX < 0)
        return removeBar();
    if (!m_selectedEdgeHighlightLayer) {
        m_selectedEdgeHighlightLayer = layers::ShapeLayer::make();
        m_selectedEdgeHighlightLayer->setGeometryFlipped(true);
        m_selectedEdgeHighlightLayer->setZPosition(Layout::selectedEdgeHighlightZPosition);
    }
    const double w = Layout::selectedEdgeHighlightWidth;
    m_selectedEdgeHighlightLayer->setContentsScale(m_view.backingScale());
    m_selectedEdgeHighlightLayer->setFillColor(storyAccentColor);
    m_selectedEdgeHighlightLayer->setFrame(
        QRectF(trackFrame->left() + snapshot.sidebarWidth + laneX - w / 2, trackFrame->top(), w, trackFrame->height()));
    QPainterPath path;
    path.addRect(QRectF(0, 0, w, trackFrame->height()));
    m_selectedEdgeHighlightLayer->setPath(path);
    m_selectedEdgeHighlightLayer->setHidden(false);
    if (m_selectedEdgeHighlightLayer->superlayer() != m_view.layers().layerStack().interactionOverlayLayer.get())
        m_view.layers().layerStack().interactionOverlayLayer->addSublayer(m_selectedEdgeHighlightLayer);
}

void LaneStoryOverlays::refresh()
{
    const QHash<QUuid, TrackRenderContext> &contexts = m_view.layers().trackContexts();
    // Without a scale there is no place to put a clip back to, nor a storyline to draw.
    const double pps = m_view.snapshot().pixelsPerSecond;
    if (!(pps > 0))
        return;
    const LayerTransaction transaction;
    // Every clip back at the time the (projected) timeline gives it; previews only moved x. A row
    // has layers for the clips in view alone: each layer's clip is found once in the row's list
    // and found again only when the list changed or the layer is new.
    QHash<QUuid, RowPlaces> kept;
    for (const TimelineTrackSnapshot &track : m_view.liveshot().projectedSnapshot()) {
        const auto context = contexts.constFind(track.id);
        if (context == contexts.cend() || context->segmentLayers.isEmpty())
            continue;
        RowPlaces row = m_rowPlaces.take(track.id);
        const auto layers = context->segmentLayers.asKeyValueRange();
        if (!sharesStorage(row.segments, track.segments)
            || std::any_of(layers.begin(), layers.end(), [&](const auto &layer) { return !row.places.contains(layer.first); })) {
            row.segments = track.segments;
            row.places.clear();
            for (auto layer = context->segmentLayers.cbegin(); layer != context->segmentLayers.cend(); ++layer)
                row.places.insert(layer.key(), -1);
            const ClipIDSet layered(row.places.keys());
            for (qsizetype i = 0; i < track.segments.size(); ++i)
                if (layered.contains(track.segments[i].id))
                    row.places[track.segments[i].id] = i;
        }
        for (auto layer = context->segmentLayers.cbegin(); layer != context->segmentLayers.cend(); ++layer) {
            const qsizetype place = row.places.value(layer.key(), -1);
            if (place < 0 || !layer.value())
                continue;
            QRectF frame = layer.value()->frame();
            frame.moveLeft(pps * track.segments[place].start);
            layer.value()->setFrame(frame);
        }
        kept.insert(track.id, std::move(row));
    }
    m_rowPlaces = std::move(kept);
    update();
}

void LaneStoryOverlays::update()
{
    updateStoryAnchorLayers();
    updateStoryGapLayers();
    updateSelectedEdgeHighlight();
}

void LaneStoryOverlays::removeAll()
{
    m_rowPlaces.clear();
    removeStoryLayers(m_storyAnchorLayers);
    m_anchorPasses.clear();
    removeStoryLayers(m_storyGapLayers);
    m_gapPass.reset();
    if (m_selectedEdgeHighlightLayer)
        m_selectedEdgeHighlightLayer->removeFromSuperlayer();
    m_selectedEdgeHighlightLayer.reset();
}

// ---- Hits and storyline edges ------------------------------------------------------------------

std::optional<StoryGapHit> LaneStoryOverlays::storyGapHit(const QPointF &point) const
{
    const QHash<QUuid, TrackRenderContext> &contexts = m_view.layers().trackContexts();
    const QHash<QUuid, QRectF> &frames = m_view.layoutPass().trackFrames();
    const QList<TimelineStoryGap> gaps = currentStoryGaps();
    if (gaps.isEmpty())
        return std::nullopt;
    const TimelineSnapshot &snapshot = m_view.snapshot();
    const QUuid primaryID = gaps.first().primaryTrackID;
    const auto context = contexts.constFind(primaryID);
    const auto frame = frames.constFind(primaryID);
    // Half-open: a point on the row's right or bottom edge belongs to the next one.
    if (context == contexts.cend() || frame == frames.cend() || point.x() < frame->left()
        || point.x() >= frame->right() || point.y() < frame->top() || point.y() >= frame->bottom())
        return std::nullopt;
    if (m_view.trackSidebar().stripHolds(*frame, point.x()))
        return std::nullopt;
    const QPointF local(point.x() - frame->left() - snapshot.sidebarWidth, point.y() - frame->top());
    if (local.x() < 0 || local.y() < 0)
        return std::nullopt;
    for (const TimelineStoryGap &gap : gaps) {
        const std::optional<QRectF> found = storyGapLaneRect(gap, *context);
        if (!found)
            continue;
        const QRectF rect = *found;
        if (local.x() >= rect.left() && local.x() < rect.right() && local.y() >= rect.top() && local.y() < rect.bottom())
            return StoryGapHit{gap, rect, local};
    }
    return std::nullopt;
}

void LaneStoryOverlays::handleStorylineEdgeClick(const TimelineStoryGap &gap)
{
    LaneEditor *editor = m_view.laneEditor();
    if (!TimelineLaneStyle::isMagneticTimelineReskinEnabled() || !editor)
        return;
    TimelineStorylineEdge edge;
    if (!gap.leftSegmentID) {
        edge.side = TimelineStorylineEdge::Side::leading;
        edge.boundaryTime = gap.startTime + gap.duration;
    } else {
        edge.side = TimelineStorylineEdge::Side::internalBoundary;
        edge.boundaryTime = gap.startTime;
        edge.leftSegmentID = gap.leftSegmentID;
    }
    edge.rightSegmentID = gap.rightSegmentID;
    editor->selectStorylineEdge(edge);
}

bool LaneStoryOverlays::selectStorylineEdge(const QUuid &segmentID, bool trailing)
{
    LaneEditor *editor = m_view.laneEditor();
    if (!TimelineLaneStyle::isMagneticTimelineReskinEnabled() || !editor)
        return false;
    const TimelineSnapshot &snapshot = m_view.snapshot();
    const double fps = std::isfinite(snapshot.framesPerSecond) ? std::round(snapshot.framesPerSecond) : 0;
    const std::optional<TimelineStorylineEdge> edge = storylineEdge(segmentID, trailing, snapshot.tracks, int(fps));
    if (!edge)
        return false;
    editor->selectStorylineEdge(*edge);
    return true;
}

std::optional<double> LaneStoryOverlays::storylineEdgeX(const TimelineStorylineEdge &edge,
                                                        const TrackRenderContext *context) const
{
    if (!context)
        return std::nullopt;
    const bool leading = edge.side == TimelineStorylineEdge::Side::leading;
    const std::optional<QUuid> &id = leading ? edge.rightSegmentID : edge.leftSegmentID;
    if (!id)
        return std::nullopt;
    const std::shared_ptr<SegmentLayer> layer = context->segmentLayers.value(*id);
    if (!layer)
        return std::nullopt;
    return leading ? layer->frame().left() : layer->frame().right();
}

} // namespace quorvel
