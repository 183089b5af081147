/*
 * Turns the lanes' pointer events into calls on six gesture objects, each of which knows from its
 * own state whether it runs. A press tests what lies under the point in a fixed order and stops at
 * the first match; later moves go to the first running gesture in a list, and a release ends what
 * runs. The inspector intent is shared with most of the gestures: a press clears it, then a press
 * on a sidebar row or a clip body fills it again. Aborting, forgetting and redrawing also pass
 * through here, since the gestures do not call one another.
 */
#include "Quorvel/editor/ui/timeline-lanes/gestures/LaneGestures.h"

#include "Quorvel/editor/ui/timeline-lanes/LaneContentView.h"
#include "Quorvel/editor/ui/timeline-lanes/LaneHitZones.h"
#include "Quorvel/editor/ui/timeline-lanes/TimelineLaneLayout.h"
#include "Quorvel/editor/ui/timeline-lanes/TimelineLaneStyle.h"
#include "Quorvel/editor/ui/timeline/TimelineHost.h"
#include "platform/layers/LayerTransaction.h"

#include <QCursor>

#include <cmath>

namespace quorvel {

namespace Layout = TimelineLaneLayout;

// m_inspectorIntent is declared before the gestures in the class, so it is already constructed
// when they take their reference to it. Members initialise in declaration order, whatever the
// order of this list.
LaneGestures::LaneGestures(LaneContentView &view, LaneTrimReadout &trimReadout, LaneSnapping &snapping,
                           LaneScroller &scroller, LaneDropTarget &dropTarget, LaneDragSeam &dragSeam, LanePlayhead &playhead)
    : m_view(view), m_trimReadout(trimReadout), m_snapping(snapping), m_playhead(playhead), m_inspectorIntent(view),
      m_trimGesture(view, trimReadout, snapping, m_inspectorIntent, scroller),
      m_gapTrimGesture(view, trimReadout, m_inspectorIntent, scroller),
      m_clipDragGesture(view, dropTarget, snapping, m_inspectorIntent, dragSeam), m_trackDragGesture(view, m_inspectorIntent),
      m_marqueeGesture(view, playhead), m_playheadGesture(view, playhead, snapping, scroller)
{
}

// ---- Pointer events ------------------------------------------------------------------------------

void LaneGestures::press(const QPointF &point, Qt::KeyboardModifiers modifiers, int clickCount)
{
    // These resets come before the sync check, so even a press that is then refused clears the
    // hover highlight, the pending prediction and the last inspector request.
    m_trimReadout.hideHoverEdgeHighlight();
    if (m_view.tabCompletePreview().prediction() && m_view.laneEditor())
        m_view.laneEditor()->dismissPrediction();
    m_inspectorIntent.forget();
    if (m_view.isBlockedByYAMLSync())
        return;
    m_view.setFocus(Qt::MouseFocusReason);

    // The playhead is tested first, so it can be grabbed where it crosses a clip or a sidebar. The
    // tolerance counts on both sides of its x, limits included, and without a positive scale the
    // test is skipped.
    if (m_view.snapshot().pixelsPerSecond > 0
        && std::abs(point.x() - m_view.xForTime(m_playhead.seconds())) <= Layout::playheadHitTolerance)
        return m_playheadGesture.beginPlayheadGrab(point);
    // The control is tested before its row: a click on it toggles visibility and neither selects
    // the row nor starts a track drag.
    if (const std::optional<QUuid> control = m_view.trackSidebar().trackSidebarControlHit(point)) {
        if (m_view.laneEditor())
            m_view.laneEditor()->toggleTrackVisibility(*control);
        return;
    }
    // Command is the Control key here; the Mac's Control-click is the Meta key's.
    if (const std::optional<QUuid> sidebar = m_view.trackSidebar().trackSidebarHit(point)) {
        if (modifiers.testFlag(Qt::MetaModifier)) {
            for (const TimelineTrackSnapshot &track : m_view.snapshot().tracks)
                if (track.id == *sidebar)
                    return m_view.contextMenus().showTrackContextMenu(track, point);
            // A row missing from the snapshot shows no menu, and the press still ends here without
            // selecting or dragging.
            return;
        }
        // Read before selectTrack runs, because the inspector request needs to know whether the
        // row was selected before this press.
        bool wasSelected = false;
        for (const TimelineTrackSnapshot &track : m_view.snapshot().tracks)
            if (track.id == *sidebar)
                wasSelected = track.isSelected;
        if (m_view.laneEditor())
            m_view.laneEditor()->selectTrack(*sidebar);
        m_trackDragGesture.beginTrackDrag(*sidebar, point);
        m_inspectorIntent.record(TimelineInspectorActivationTarget::trackSidebar(*sidebar), wasSelected, clickCount);
        return;
    }
    if (std::optional<SegmentHit> hit = m_view.hits().segmentHit(point)) {
        // A hit may come without a layer. One is requested before the hit is passed on, so the
        // drag or trim gets the result along with it.
        if (!hit->segmentLayer)
            hit->segmentLayer = m_view.layers().giveLayerToClip(hit->track.id, hit->segment);
        if (hit->zone == SegmentHitZone::body) {
            // A Control press on a body only toggles the selection. No drag starts and no
            // inspector request is recorded, so the release has nothing to act on.
            if (modifiers.testFlag(Qt::ControlModifier)) {
                if (m_view.laneEditor())
                    m_view.laneEditor()->toggleSegmentSelection(hit->segment.id);
                return;
            }
            m_clipDragGesture.beginSegmentDrag(*hit, point);
            m_inspectorIntent.record(TimelineInspectorActivationTarget::segmentBody(hit->segment.id), hit->segment.isSelected,
                                     clickCount);
            return;
        }
        // An edge press ignores modifiers and click count, so Control on an edge still trims.
        return handleSegmentMouseDown(*hit, hit->segment.isSelected, point);
    }
    if (const std::optional<StoryGapHit> gap = m_view.storyOverlays().storyGapHit(point)) {
        // Runs for a press anywhere in the gap; a trim starts only when the press is also in one
        // of its edge zones.
        m_view.storyOverlays().handleStorylineEdgeClick(gap->gap);
        if (const SegmentHitZone zone = LaneHitZones::edgeZone(gap->rect, gap->localPoint.x()); zone != SegmentHitZone::body)
            m_gapTrimGesture.beginGapTrim(gap->gap, zone, point);
        return;
    }
    if (!m_view.hits().trackSnapshot(point) && !m_view.hits().isInEmptyLaneAreaBelowTracks(point))
        return; // the spacing between rows and the sidebar column below them
    // Tested before the magnetic look, so Alt with Control still gets the marquee with both flags
    // false.
    if (modifiers & Qt::AltModifier)
        return m_marqueeGesture.beginMarqueeSelection(point, false, false);
    if (TimelineLaneStyle::isMagneticTimelineReskinEnabled())
        return m_marqueeGesture.beginMarqueeSelection(point, modifiers.testFlag(Qt::ControlModifier), true);
    // Reached only without the magnetic look: a press on empty lane drops an existing selection,
    // then starts a seek.
    if (m_view.hits().hasSelectedSegments() && m_view.laneEditor())
        m_view.laneEditor()->clearSelection();
    m_playheadGesture.beginLaneSeek(point);
}

void LaneGestures::doubleClick(const QPointF &point, Qt::KeyboardModifiers modifiers)
{
    if (m_view.isBlockedByYAMLSync())
        return;
    // A drag that is not yet active was armed by the press but has not started to move. One that
    // is already moving must not become an inspector request, and a running trim or marquee makes
    // the double click do nothing.
    const std::optional<SegmentDragState> &segmentDrag = m_clipDragGesture.state();
    const std::optional<TrackDragState> &trackDrag = m_trackDragGesture.state();
    if (segmentDrag && !segmentDrag->isActive)
        m_inspectorIntent.record(TimelineInspectorActivationTarget::segmentBody(segmentDrag->segmentID), false, 2);
    else if (trackDrag && !trackDrag->isActive)
        m_inspectorIntent.record(TimelineInspectorActivationTarget::trackSidebar(trackDrag->trackID), false, 2);
    else if (!runningGesture())
        press(point, modifiers, 2); // no press came before it: this is the press
}

void LaneGestures::handleSegmentMouseDown(const SegmentHit &hit, bool wasSelected, const QPointF &point)
{
    // press sends only edge hits here; this branch serves other callers that pass a body hit.
    if (hit.zone == SegmentHitZone::body)
        return m_clipDragGesture.beginSegmentDrag(hit, point);
    // The clip drag has to go first: runningGesture finds a clip drag before a trim, so a leftover
    // one would take the moves meant for the trim.
    dropSegmentDrag();
    m_trimGesture.beginTrim(hit, wasSelected, point);
}

void LaneGestures::move(const QPointF &point, Qt::MouseButtons buttons)
{
    LaneGesture *gesture = runningGesture();
    // Plain hovering is handled before the sync check, so the cursor, highlight and tooltip keep
    // working while edits are blocked.
    if (!gesture && !buttons.testFlag(Qt::LeftButton)) {
        updateCursor(point);
        m_trimReadout.updateHoverEdgeHighlight(point);
        return m_view.trackSidebar().updateTooltip(point);
    }
    // If a sync begins in mid-gesture, a drag or trim is aborted. A marquee or playhead drag is
    // not ended here; it just gets no moves while the block lasts.
    if (m_view.isBlockedByYAMLSync()) {
        if (isEditGestureRunning())
            m_view.abortActiveInteractions();
        return;
    }
    // No gesture with the button down happens after a press that started none, such as a Control
    // press on a clip.
    if (!gesture)
        updateCursor(point);
    else
        gesture->move(point);
    // The pointer was taken before the step and stays valid even if the step ended the gesture,
    // because the gestures are members of this object.
    if (gesture == &m_trackDragGesture || gesture == &m_clipDragGesture)
        return;
    m_trimReadout.updateHoverEdgeHighlight(point); // hidden while a trim runs
}

void LaneGestures::release(const QPointF &point)
{
    if (m_marqueeGesture.isRunning() || m_playheadGesture.isRunning()) {
        // Both are checked in turn, not as alternatives, because a marquee and a playhead drag can
        // run together and each needs its release.
        if (m_marqueeGesture.isRunning())
            m_marqueeGesture.release(point);
        if (m_playheadGesture.isRunning())
            m_playheadGesture.release(point);
        m_inspectorIntent.forget();
        return updateCursor(point);
    }
    // One of these runs at a time; each reports its edit and the inspector request itself.
    for (LaneGesture *gesture : std::initializer_list<LaneGesture *>{&m_trackDragGesture, &m_gapTrimGesture,
                                                                     &m_trimGesture, &m_clipDragGesture})
        if (gesture->isRunning())
            return gesture->release(point);
    // Nothing was running, for example after a click on a sidebar control, so any request left is
    // dropped.
    m_inspectorIntent.forget();
    updateCursor(point);
}

void LaneGestures::updateCursor(const QPointF &point)
{
    // While a clip moves, what lies under the pointer must not change the cursor.
    if (m_clipDragGesture.state() && m_clipDragGesture.state()->isActive)
        return;
    const auto resizeFor = [this](SegmentHitZone zone) {
        // The shape is compared as well as the zone, so the resize cursor returns if something
        // else replaced it while the zone stayed the same. The zone is stored after the
        // comparison, which needs the old value.
        if (m_view.currentCursorZone() != zone || m_view.cursor().shape() != Qt::SizeHorCursor)
            m_view.setCursor(Qt::SizeHorCursor);
        m_view.setCurrentCursorZone(zone);
    };
    // A running trim keeps the resize cursor of its own edge, even when the pointer has left that
    // edge.
    if (m_trimGesture.state())
        return resizeFor(m_trimGesture.state()->edge);
    if (m_gapTrimGesture.state())
        return resizeFor(m_gapTrimGesture.state()->edge);
    if (m_view.trackSidebar().trackSidebarControlHit(point)) {
        // Here body also stands for no resize edge at all.
        m_view.setCurrentCursorZone(SegmentHitZone::body);
        return m_view.setCursor(Qt::PointingHandCursor);
    }
    if (const std::optional<SegmentHit> hit = m_view.hits().segmentHit(point)) {
        if (hit->zone != SegmentHitZone::body)
            return resizeFor(hit->zone);
        m_view.setCurrentCursorZone(SegmentHitZone::body);
        return m_view.setCursor(Qt::OpenHandCursor);
    }
    // The middle of a gap falls through to the arrow, since only its edges can be dragged.
    if (const std::optional<StoryGapHit> gap = m_view.storyOverlays().storyGapHit(point)) {
        const SegmentHitZone zone = LaneHitZones::edgeZone(gap->rect, gap->localPoint.x());
        if (zone != SegmentHitZone::body)
            return resizeFor(zone);
    }
    m_view.setCurrentCursorZone(SegmentHitZone::body);
    m_view.setCursor(Qt::ArrowCursor);
}

// ---- What runs ---------------------------------------------------------------------------------

LaneGesture *LaneGestures::runningGesture()
{
    // A marquee and a playhead drag may run together (a marquee click seeks): the marquee routes.
    for (LaneGesture *gesture : std::initializer_list<LaneGesture *>{&m_marqueeGesture, &m_playheadGesture,
                                                                     &m_trackDragGesture, &m_clipDragGesture,
                                                                     &m_trimGesture, &m_gapTrimGesture})
        if (gesture->isRunning())
            return gesture;
    return nullptr;
}

LaneGestures::GestureActivities LaneGestures::gestureActivities() const
{
    // Trims count from the press, but clip and track drags only once they move. A pressed, unmoved
    // clip gives 0; once it moves, the value is 4 (1 << 2). A marquee is not reported.
    GestureActivities activities;
    activities.setFlag(GestureActivity::trim, m_trimGesture.state().has_value());
    activities.setFlag(GestureActivity::gapTrim, m_gapTrimGesture.state().has_value());
    activities.setFlag(GestureActivity::clipDrag, m_clipDragGesture.state() && m_clipDragGesture.state()->isActive);
    activities.setFlag(GestureActivity::trackDrag, m_trackDragGesture.state() && m_trackDragGesture.state()->isActive);
    activities.setFlag(GestureActivity::playheadDrag, m_playheadGesture.isDraggingPlayhead());
    return activities;
}

bool LaneGestures::isEditGestureRunning() const
{
    // Unlike gestureActivities, this counts a clip or track drag from its press, so a sync block
    // also aborts one that has not moved yet.
    return m_clipDragGesture.isRunning() || m_trimGesture.isRunning() || m_trackDragGesture.isRunning()
           || m_gapTrimGesture.isRunning();
}

void LaneGestures::publishInteractionState()
{
    const bool active = (m_trackDragGesture.state() && m_trackDragGesture.state()->isActive)
                        || (m_clipDragGesture.state() && m_clipDragGesture.state()->isActive) || m_trimGesture.isRunning()
                        || m_gapTrimGesture.isRunning() || m_playheadGesture.isDraggingPlayhead();
    TimelineHost *coordinator = m_view.boundCoordinator();
    if (!coordinator)
        return;
    // The host is told only of a change, so calling this repeatedly during a drag does not repeat
    // the same value.
    if (coordinator->hasActiveTimelineInteraction() != active)
        coordinator->setHasActiveTimelineInteraction(active);
}

// ---- Ending and handing over ---------------------------------------------------------------------

void LaneGestures::seekTo(const QPointF &point)
{
    // The step runs as a drag's would and can leave a guide, a snap and a previous time behind, so
    // the three clearing calls must follow it.
    m_playheadGesture.updatePlayheadDrag(point, false);
    m_snapping.clearSnapGuide();
    m_playhead.unsnap();
    m_playheadGesture.forgetPreviousTime();
}

void LaneGestures::dropSegmentDrag()
{
    m_clipDragGesture.dropSegmentDrag();
}

void LaneGestures::endSegmentTrim()
{
    m_trimGesture.endSegmentTrim();
}

void LaneGestures::redrawRunningTrims()
{
    // The state is copied, so the preview calls all work from the same values even if one of them
    // changes the gesture's state.
    if (const std::optional<SegmentTrimState> trim = m_trimGesture.state()) {
        m_trimGesture.applyTrimPreview(*trim);
        m_trimGesture.updateRipplePreview(*trim);
        m_view.storyOverlays().update();
        publishInteractionState();
    }
    if (const std::optional<GapTrimState> gap = m_gapTrimGesture.state()) {
        // The shift is the change in length: a gap of 2.0 s now at 1.5 s passes -0.5.
        m_gapTrimGesture.layoutSegmentFrames(*gap, gap->currentDuration - gap->originalGapDuration);
        m_gapTrimGesture.updateGapTrimEdgeIndicator(*gap);
    }
}

bool LaneGestures::abortAll()
{
    m_inspectorIntent.forget();
    m_playhead.unsnap();
    // The playhead gesture only loses its lane-seek mark here. It is not in the list below and
    // does not count towards the result.
    m_playheadGesture.setSeekingFromLane(false);

    // The marquee first (it restores the selection look), the track drag last (its rows take the
    // frames the clips' gestures left).
    bool foundGesture = false;
    for (LaneGesture *gesture : std::initializer_list<LaneGesture *>{&m_marqueeGesture, &m_clipDragGesture, &m_trimGesture,
                                                                     &m_gapTrimGesture}) {
        // Idle gestures are skipped, so the result is true only if something was really running.
        if (!gesture->isRunning())
            continue;
        foundGesture = true;
        gesture->abort();
    }
    // The trims' readout fades out (their own endings hide it), as after a release.
    if (foundGesture) {
        const layers::LayerTransaction transaction;
        m_snapping.hideSnapGuide();
    }
    if (m_trackDragGesture.isRunning()) {
        foundGesture = true;
        m_trackDragGesture.abort();
    }
    return foundGesture;
}

void LaneGestures::forgetAll()
{
    m_inspectorIntent.forget();
    m_trackDragGesture.forget();
    publishInteractionState();
    dropSegmentDrag();
    endSegmentTrim();
    m_playheadGesture.abort();
    // Lives to the end of the function, so the indicator is removed inside the transaction.
    const layers::LayerTransaction transaction;
    m_gapTrimGesture.removeEdgeIndicator();
}

} // namespace quorvel
