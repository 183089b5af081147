/*
 * Lets the user drag one edge of a gap between two clips, previews the new length on the clip
 * layers, and asks the editor for a single resize on release. The press fills m_state, and each
 * move recomputes the gap from the press point, redraws the clips, HUD and edge marker, then
 * stores the state back. Release and abort both empty m_state, so a later move or release finds
 * nothing to do. Clip positions are derived from the snapshot's starts plus a shift, which is why
 * laying out with a shift of 0 undoes the preview.
 */
#include "Quorvel/editor/ui/timeline-lanes/gestures/GapTrimGesture.h"

#include "Quorvel/editor/ui/timeline-lanes/LaneContentView.h"
#include "Quorvel/editor/ui/timeline-lanes/TimelineLaneLayout.h"
#include "Quorvel/editor/ui/timeline-lanes/TimelineLaneLogging.h"
#include "Quorvel/editor/ui/timeline-lanes/TimelineLaneStyle.h"
#include "platform/layers/LayerTransaction.h"

#include <cmath>

namespace quorvel {

using layers::LayerTransaction;
namespace Layout = TimelineLaneLayout;

void GapTrimGesture::move(const QPointF &point)
{
    if (!m_state)
        return;
    GapTrimState gapTrim = *m_state;
    updateGapTrim(gapTrim, point.x());
    m_state = gapTrim;
    view().gestures().publishInteractionState();
}

// The pointer position does not change the length here: the commit uses the duration stored by the
// last move, and the point just refreshes the cursor.
void GapTrimGesture::release(const QPointF &point)
{
    commitGapTrim(point);
}

void GapTrimGesture::abort()
{
    if (!m_state)
        return;
    // Copied out because the log line below still needs the id after m_state is emptied.
    const std::optional<QUuid> right = m_state->rightSegmentID;
    layoutSegmentFrames(*m_state, 0); // every clip back at its snapshot place
    m_readout.hideSpeedTrimHUD();
    if (m_edgeIndicatorLayer) {
        m_edgeIndicatorLayer->removeFromSuperlayer();
        m_edgeIndicatorLayer.reset();
    }
    m_state.reset();
    view().layoutPass().setNeedsLayout();
    view().gestures().publishInteractionState();
    if (timelineUIDebugEnabled())
        logTimelineUI({QStringLiteral("[Timeline][gap-trim-abort] right clip"),
                       right ? right->toString(QUuid::WithoutBraces).toUpper() : QStringLiteral("nil"),
                       QStringLiteral("aborted during YAML sync")});
}

// Drops the edge indicator (an unbinding: the rows it stood on go).
void GapTrimGesture::removeEdgeIndicator()
{
    if (m_edgeIndicatorLayer)
        m_edgeIndicatorLayer->removeFromSuperlayer();
    m_edgeIndicatorLayer.reset();
}

// Outside the magnetic look no state is set, so the moves and the release that follow return
// early.
void GapTrimGesture::beginGapTrim(const TimelineStoryGap &gap, SegmentHitZone zone, const QPointF &point)
{
    if (!TimelineLaneStyle::isMagneticTimelineReskinEnabled())
        return;
    GapTrimState gapTrim;
    gapTrim.leftSegmentID = gap.leftSegmentID;
    gapTrim.rightSegmentID = gap.rightSegmentID;
    gapTrim.primaryTrackID = gap.primaryTrackID;
    gapTrim.edge = zone;
    gapTrim.originalGapDuration = gap.duration;
    // The gap's end at the press stays fixed for the whole drag. It is the dividing line that
    // decides which clips shift: a gap from 4 s to 6 s gives 6.
    gapTrim.rightClipStart = gap.startTime + gap.duration;
    gapTrim.initialLocation = point;
    gapTrim.currentDuration = gap.duration;
    m_state = gapTrim;
    view().gestures().publishInteractionState();
    view().setCurrentCursorZone(zone);
    view().setCursor(Qt::SizeHorCursor);
    updateGapTrimHUD(gapTrim);
    m_readout.showSpeedTrimHUD();
    updateGapTrimEdgeIndicator(gapTrim);
}

void GapTrimGesture::updateGapTrim(GapTrimState &gapTrim, double x)
{
    const double pps = snapshot().pixelsPerSecond;
    if (!(pps > 0) || gapTrim.edge == SegmentHitZone::body)
        return;
    // Measured from the press point rather than the previous move, so clamping loses nothing:
    // after overshooting, the gap reopens once the pointer comes back past the zero point.
    const double delta = (x - gapTrim.initialLocation.x()) / pps;
    // Dragging the left edge leftwards widens the gap, dragging the right edge leftwards narrows
    // it. At 100 pixels per second, 50 pixels to the left turns a 2 s gap into 2.5 s or 1.5 s.
    const double raw = gapTrim.edge == SegmentHitZone::trimLeft ? gapTrim.originalGapDuration - delta
                                                                : gapTrim.originalGapDuration + delta;
    gapTrim.currentDuration = std::max(raw, 0.0);
    // Tested on the unclamped value, so merely reaching zero does not count as pinned; the pointer
    // must go past it by more than the frame tolerance.
    gapTrim.isPinnedAtLimit = raw < -frameTolerance(snapshot().framesPerSecond);
    layoutSegmentFrames(gapTrim, gapTrim.currentDuration - gapTrim.originalGapDuration);
    updateGapTrimHUD(gapTrim);
    updateGapTrimEdgeIndicator(gapTrim);
    view().setCurrentCursorZone(gapTrim.edge);
    view().setCursor(Qt::SizeHorCursor);
}

void GapTrimGesture::updateGapTrimHUD(const GapTrimState &gapTrim)
{
    const auto frame = trackFrames().constFind(gapTrim.primaryTrackID);
    const double pps = snapshot().pixelsPerSecond;
    if (frame == trackFrames().cend() || !(pps > 0))
        return;
    // A left-edge drag moves the gap's start, a right-edge drag keeps it. For a 4 s to 6 s gap
    // widened to 2.5 s, the start is 3.5 s or 4 s, and the HUD is centred at 4.75 s or 5.25 s.
    const double start = gapTrim.rightClipStart
                         - (gapTrim.edge == SegmentHitZone::trimLeft ? gapTrim.currentDuration : gapTrim.originalGapDuration);
    const double centre = frame->left() + snapshot().sidebarWidth + pps * (start + gapTrim.currentDuration / 2);
    // The text shows the change against the original length, not the length itself.
    m_readout.placeHUD(QStringLiteral("Gap ") + m_readout.timecodeString(gapTrim.currentDuration - gapTrim.originalGapDuration), Qt::white,
             centre, frame->top(), true);
}

// Shifts clips on one side of the gap by `delta` seconds, whichever row they are on. Starts come
// from the snapshot, not from the layers' current frames, so repeated calls do not add up.
void GapTrimGesture::layoutSegmentFrames(const GapTrimState &gapTrim, double delta)
{
    const double pps = snapshot().pixelsPerSecond;
    if (!(pps > 0))
        return;
    const auto shifted = [&](double start) {
        // The small tolerance counts a clip that starts at the dividing line, give or take
        // rounding, as right of the gap.
        if (gapTrim.edge == SegmentHitZone::trimLeft && start + 1e-6 < gapTrim.rightClipStart)
            return start - delta;
        if (gapTrim.edge == SegmentHitZone::trimRight && start + 1e-6 >= gapTrim.rightClipStart)
            return start + delta;
        return start;
    };
    {
        const LayerTransaction transaction;
        view().layers().forEachSegmentLayer([&](const TimelineSegmentSnapshot &segment, SegmentLayer &layer) {
            QRectF frame = layer.frame();
            frame.moveLeft(shifted(segment.start) * pps);
            layer.setFrame(frame);
        });
    }
    const double end = view().layers().latestDrawnEnd([&](const TimelineSegmentSnapshot &segment) { return shifted(segment.start); });
    // Widening can push clips past the drawn end, so the interaction duration grows with them;
    // narrowing leaves it alone.
    if (delta > 0 && end > 0 && std::isfinite(end + 1.5))
        view().extendInteractionDuration(end + 1.5);
    const LayerTransaction transaction;
    view().storyOverlays().update();
}

void GapTrimGesture::updateGapTrimEdgeIndicator(const GapTrimState &gapTrim)
{
    const auto frame = trackFrames().constFind(gapTrim.primaryTrackID);
    if (!TimelineLaneStyle::isMagneticTimelineReskinEnabled() || frame == trackFrames().cend()) {
        if (m_edgeIndicatorLayer) {
            m_edgeIndicatorLayer->removeFromSuperlayer();
            m_edgeIndicatorLayer.reset();
        }
        return;
    }
    const double pps = snapshot().pixelsPerSecond;
    if (!(pps > 0) || gapTrim.edge == SegmentHitZone::body)
        return;
    const bool leading = gapTrim.edge == SegmentHitZone::trimLeft;
    const double time = leading ? gapTrim.rightClipStart - gapTrim.currentDuration
                                : gapTrim.rightClipStart - gapTrim.originalGapDuration + gapTrim.currentDuration;
    if (!m_edgeIndicatorLayer) {
        m_edgeIndicatorLayer = layers::ShapeLayer::make();
        m_edgeIndicatorLayer->setName(QStringLiteral("GapTrimEdgeIndicator"));
        m_edgeIndicatorLayer->setZPosition(Layout::trimIndicatorZPosition);
        m_edgeIndicatorLayer->setContentsScale(view().backingScale());
    }
    m_edgeIndicatorLayer->setFillColor(gapTrim.isPinnedAtLimit ? Layout::trimLimitPinnedColor : Layout::trimLimitColor);
    const double x = frame->left() + snapshot().sidebarWidth + pps * time;
    const double half = Layout::trimIndicatorBarThickness / 2;
    // The frame overlaps the edge by half the bar's thickness and extends into the gap from either
    // side.
    const double left = leading ? x - half : x + half - Layout::trimIndicatorWidth;
    const LayerTransaction transaction;
    m_edgeIndicatorLayer->setFrame(QRectF(left, frame->top(), Layout::trimIndicatorWidth, frame->height()));
    m_edgeIndicatorLayer->setPath(m_readout.trimBracketPath(leading, frame->height(), Layout::trimIndicatorWidth));
    if (m_edgeIndicatorLayer->superlayer() != view().layers().layerStack().interactionOverlayLayer.get())
        view().layers().layerStack().interactionOverlayLayer->addSublayer(m_edgeIndicatorLayer);
    m_edgeIndicatorLayer->setHidden(false);
}

void GapTrimGesture::commitGapTrim(const QPointF &point)
{
    if (!m_state)
        return;
    // A copy, since m_state is emptied before the interaction state is published and the editor is
    // called.
    const GapTrimState gapTrim = *m_state;
    m_state.reset();
    view().gestures().publishInteractionState();
    view().setCurrentCursorZone(SegmentHitZone::body);
    m_readout.hideSpeedTrimHUD();
    if (m_edgeIndicatorLayer) {
        m_edgeIndicatorLayer->removeFromSuperlayer();
        m_edgeIndicatorLayer.reset();
    }
    LaneEditor *editor = view().laneEditor();
    // A press with practically no change in length makes no edit and takes the restoring branch,
    // as does a missing editor.
    if (std::abs(gapTrim.currentDuration - gapTrim.originalGapDuration) > 0.0001 && editor) {
        const bool applied = editor->resizeStoryGap(gapTrim.leftSegmentID, gapTrim.rightSegmentID,
                                                    gapTrim.currentDuration, QStringLiteral("Resize Gap"));
        if (applied) {
            // The clips stay where the preview put them, and the duration override is kept until
            // the next snapshot.
            view().setClearInteractionDurationOverrideOnNextSnapshot(true);
            // The left-edge preview held the clips after the gap still, so the change in pixels
            // goes to the scroller: 2 s to 2.5 s at 100 pixels per second passes 50, and narrowing
            // passes a negative value.
            if (gapTrim.edge == SegmentHitZone::trimLeft)
                m_scroller.addPendingCommitScrollCompensation((gapTrim.currentDuration - gapTrim.originalGapDuration) * snapshot().pixelsPerSecond);
        } else {
            // The editor refused the resize, so the clips return to their snapshot places.
            layoutSegmentFrames(gapTrim, 0);
            view().resetInteractionDurationOverride();
        }
    } else {
        layoutSegmentFrames(gapTrim, 0);
        view().resetInteractionDurationOverride();
    }
    view().gestures().updateCursor(point);
    m_inspectorIntent.forget();
}

} // namespace quorvel
