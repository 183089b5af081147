/*
 * Turns a press, pointer moves and a release over the lanes into a set of selected clips. The
 * press stores the state with the selection to keep; moves recompute the band, its hits, the
 * overlay and the clip looks; the release hands the last computed set to the lane editor. The
 * stored state marks a running gesture: without it, moves, release and abort return at once. Until
 * release only layers change, so an abort has just their appearance to put back.
 */
#include "Quorvel/editor/ui/timeline-lanes/gestures/MarqueeGesture.h"

#include "Quorvel/editor/ui/timeline-lanes/LaneContentView.h"
#include "Quorvel/editor/ui/timeline-lanes/TimelineLaneLayout.h"
#include "Quorvel/editor/ui/timeline-lanes/TimelineLaneStyle.h"
#include "platform/layers/LayerTransaction.h"
#include "shared/ui-kit/SystemColors.h"

namespace quorvel {

using layers::LayerTransaction;
namespace Layout = TimelineLaneLayout;

void MarqueeGesture::move(const QPointF &point)
{
    updateMarqueeSelection(point);
}

void MarqueeGesture::release(const QPointF &)
{
    finishMarqueeSelection();
}

void MarqueeGesture::abort()
{
    if (!m_state)
        return;
    // Clip looks change only once the band is active, so a press that never travelled has none to
    // restore.
    if (m_state->isActive)
        view().layers().restoreSelectionAppearance();
    if (m_overlayLayer) {
        m_overlayLayer->removeFromSuperlayer();
        m_overlayLayer.reset();
    }
    m_state.reset();
}

void MarqueeGesture::beginMarqueeSelection(const QPointF &point, bool extending, bool seeksPlayheadOnClick)
{
    view().gestures().stopPlayheadGesture();
    m_playhead.unsnap();
    view().gestures().dropSegmentDrag();
    view().gestures().endSegmentTrim();

    // Stays empty unless the press extends the selection. It is fixed here, so later moves add to
    // what was selected at the press, not to their own preview.
    QSet<QUuid> baseline;
    if (extending)
        for (const TimelineTrackSnapshot &track : snapshot().tracks)
            for (const TimelineSegmentSnapshot &segment : track.segments)
                if (segment.isSelected)
                    baseline.insert(segment.id);
    m_state = MarqueeSelectionState{point, point, false, baseline, baseline, seeksPlayheadOnClick};
}

void MarqueeGesture::updateMarqueeSelection(const QPointF &point)
{
    if (!m_state)
        return;
    MarqueeSelectionState marquee = *m_state;
    const QPointF travel = point - marquee.anchor;
    // Activation is sticky: bringing the pointer back to the anchor shrinks the band but does not
    // turn the gesture into a click again.
    const bool active = marquee.isActive || std::hypot(travel.x(), travel.y()) >= Layout::segmentDragActivationThreshold;
    if (active) {
        // Travel up or left is negative, so the corner takes the smaller coordinates: anchor (100,
        // 50) and point (40, 80) give left 40, top 50, width 60, height 30.
        const QRectF band(std::min(point.x(), marquee.anchor.x()), std::min(point.y(), marquee.anchor.y()),
                          std::abs(travel.x()), std::abs(travel.y()));
        // Hits are computed afresh from the whole band, so a clip the band leaves drops out again
        // unless the baseline holds it.
        marquee.pendingIDs = segmentIDs(band) | marquee.baselineIDs;
        updateMarqueeOverlay(band);
        applyMarqueePreviewSelection(marquee.pendingIDs);
    }
    marquee.current = point;
    marquee.isActive = active;
    m_state = marquee;
}

QSet<QUuid> MarqueeGesture::segmentIDs(const QRectF &rect) const
{
    // Touching counts: edges are inclusive, so a band of zero height still catches a clip.
    const auto touches = [](const QRectF &a, const QRectF &b) {
        return a.left() <= b.right() && b.left() <= a.right() && a.top() <= b.bottom() && b.top() <= a.bottom();
    };
    QSet<QUuid> ids;
    for (const TimelineTrackSnapshot &track : snapshot().tracks) {
        const auto frame = trackFrames().constFind(track.id);
        const auto context = view().layers().trackContexts().constFind(track.id);
        if (frame == trackFrames().cend() || context == view().layers().trackContexts().cend() || !touches(*frame, rect))
            continue;
        for (const TimelineSegmentSnapshot &segment : track.segments) {
            if (segment.isRecordingOverlay)
                continue;
            // A clip away from the view has no layer: it is where the lanes would place it.
            const std::shared_ptr<SegmentLayer> layer = context->segmentLayers.value(segment.id);
            const QRectF lane = context->lane->bounds();
            const QRectF placed = layer ? layer->frame() : view().layers().segmentLaneFrame(segment, lane.width(), lane.height());
            // Clip frames are relative to their lane, while the band is in view coordinates. With
            // a row at left 0, top 60 and a sidebar 120 wide, a clip at lane x 30 is tested at x
            // 150, moved down by 60.
            const QRectF shown = placed.translated(frame->left() + snapshot().sidebarWidth, frame->top());
            if (touches(shown, rect))
                ids.insert(segment.id);
        }
    }
    return ids;
}

void MarqueeGesture::updateMarqueeOverlay(const QRectF &rect)
{
    if (!m_overlayLayer) {
        QColor selected = SystemColors::selectedContentBackground();
        m_overlayLayer = layers::ShapeLayer::make();
        m_overlayLayer->setName(QStringLiteral("MarqueeSelectionOverlay"));
        selected.setAlphaF(0.18);
        m_overlayLayer->setFillColor(selected);
        selected.setAlphaF(0.8);
        m_overlayLayer->setStrokeColor(selected);
        m_overlayLayer->setLineWidth(1);
        m_overlayLayer->setZPosition(600);
        m_overlayLayer->setFrame(QRectF(QPointF(0, 0), QSizeF(view().size())));
        view().layers().layerStack().interactionOverlayLayer->addSublayer(m_overlayLayer);
    }
    const LayerTransaction transaction;
    m_overlayLayer->setFrame(QRectF(QPointF(0, 0), QSizeF(view().size())));
    QPainterPath path;
    path.addRect(rect);
    m_overlayLayer->setPath(path);
}

void MarqueeGesture::applyMarqueePreviewSelection(const QSet<QUuid> &ids)
{
    const LayerTransaction transaction;
    // Visits clips outside the set as well, so those the band has left lose the selected look.
    view().layers().forEachSegmentLayer([&](const TimelineSegmentSnapshot &segment, SegmentLayer &layer) {
        view().layers().applySelectionLook(layer, ids.contains(segment.id));
    });
}

void MarqueeGesture::finishMarqueeSelection()
{
    if (!m_state)
        return;
    const MarqueeSelectionState marquee = *m_state;
    if (marquee.isActive) {
        if (view().laneEditor())
            view().laneEditor()->selectSegments(marquee.pendingIDs);
    } else {
        if (view().laneEditor())
            view().laneEditor()->clearSelection();
        if (marquee.seeksPlayheadOnClick) {
            // Seeks to where the press landed, not to the release point, which may lie a little
            // away.
            view().gestures().seekTo(marquee.anchor);
        }
    }
    if (m_overlayLayer) {
        m_overlayLayer->removeFromSuperlayer();
        m_overlayLayer.reset();
    }
    m_state.reset();
}

} // namespace quorvel
