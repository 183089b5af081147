#include "Quorvel/editor/ui/timeline-lanes/LaneContentView.h"

#include "Quorvel/editor/ui/timeline-lanes/LaneHitZones.h"
#include "Quorvel/editor/ui/timeline-lanes/TimelineLaneLayout.h"
#include "Quorvel/editor/ui/timeline-lanes/TimelineLaneStyle.h"
#include "platform/layers/LayerTransaction.h"

#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QCursor>
#include <QMouseEvent>
#include <QWheelEvent>

#include <cmath>

namespace quorvel {

using layers::LayerTransaction;
namespace Layout = TimelineLaneLayout;

namespace {

// One notch of a Control-wheel zooms as far as a pinch of 0.1.
constexpr double wheelNotchMagnification = 0.1;

} // namespace

bool LaneContentView::isBlockedByYAMLSync() const
{
    return m_laneEditor && m_laneEditor->isApplyingAgentYAML();
}

// ---- Mouse-down ------------------------------------------------------------------------------------

void LaneContentView::mousePressEvent(QMouseEvent *event)
{
    const QPointF point = event->position();
    if (event->button() == Qt::RightButton) {
        event->accept();
        return rightMousePress(point);
    }
    if (event->button() != Qt::LeftButton)
        return layers::LayerHostWidget::mousePressEvent(event);
    event->accept();
    leftMousePress(point, event->modifiers(), 1);
}

void LaneContentView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Where a press came first it already started this click's gesture (a second start would
    // reset it): the double click only turns that gesture's release into an inspector request.
    event->accept();
    if (event->button() != Qt::LeftButton || isBlockedByYAMLSync())
        return;
    const std::optional<SegmentDragState> &segmentDrag = m_clipDragGesture.state();
    const std::optional<TrackDragState> &trackDrag = m_trackDragGesture.state();
    if (segmentDrag && !segmentDrag->isActive)
        m_inspectorIntent.record(TimelineInspectorActivationTarget::segmentBody(segmentDrag->segmentID), false, 2);
    else if (trackDrag && !trackDrag->isActive)
        m_inspectorIntent.record(TimelineInspectorActivationTarget::trackSidebar(trackDrag->trackID), false, 2);
    else if (!runningGesture())
        leftMousePress(event->position(), event->modifiers(), 2); // no press came before it: this is the press
}

void LaneContentView::leftMousePress(const QPointF &point, Qt::KeyboardModifiers modifiers, int clickCount)
{
    m_trimReadout.hideHoverEdgeHighlight();
    if (m_tabCompletePreview.prediction() && m_laneEditor)
        m_laneEditor->dismissPrediction();
    m_inspectorIntent.forget();
    if (isBlockedByYAMLSync())
        return;
    setFocus(Qt::MouseFocusReason);

    if (m_snapshot.pixelsPerSecond > 0
        && std::abs(point.x() - xForTime(m_playhead.seconds())) <= Layout::playheadHitTolerance)
        return m_playheadGesture.beginPlayheadGrab(point);
    if (const std::optional<QUuid> control = m_trackSidebar.trackSidebarControlHit(point)) {
        if (m_laneEditor)
            m_laneEditor->toggleTrackVisibility(*control);
        return;
    }
    // Command is the Control key here; the Mac's Control-click is the Meta key's.
    if (const std::optional<QUuid> sidebar = m_trackSidebar.trackSidebarHit(point)) {
        if (modifiers.testFlag(Qt::MetaModifier)) {
            for (const TimelineTrackSnapshot &track : m_snapshot.tracks)
                if (track.id == *sidebar)
                    return m_contextMenus.showTrackContextMenu(track, point);
            return;
        }
        bool wasSelected = false;
        for (const TimelineTrackSnapshot &track : m_snapshot.tracks)
            if (track.id == *sidebar)
                wasSelected = track.isSelected;
        if (m_laneEditor)
            m_laneEditor->selectTrack(*sidebar);
        m_trackDragGesture.beginTrackDrag(*sidebar, point);
        m_inspectorIntent.record(TimelineInspectorActivationTarget::trackSidebar(*sidebar), wasSelected, clickCount);
        return;
    }
    if (std::optional<SegmentHit> hit = m_hits.segmentHit(point)) {
        if (!hit->segmentLayer)
            hit->segmentLayer = m_layers.giveLayerToClip(hit->track.id, hit->segment);
        if (hit->zone == SegmentHitZone::body) {
            if (modifiers.testFlag(Qt::ControlModifier)) {
                if (m_laneEditor)
                    m_laneEditor->toggleSegmentSelection(hit->segment.id);
                return;
            }
            m_clipDragGesture.beginSegmentDrag(*hit, point);
            m_inspectorIntent.record(TimelineInspectorActivationTarget::segmentBody(hit->segment.id), hit->segment.isSelected,
                                  clickCount);
            return;
        }
        return handleSegmentMouseDown(*hit, hit->segment.isSelected, point);
    }
    if (const std::optional<StoryGapHit> gap = m_storyOverlays.storyGapHit(point)) {
        m_storyOverlays.handleStorylineEdgeClick(gap->gap);
        if (const SegmentHitZone zone = LaneHitZones::edgeZone(gap->rect, gap->localPoint.x()); zone != SegmentHitZone::body)
            m_gapTrimGesture.beginGapTrim(gap->gap, zone, point);
        return;
    }
    if (!m_hits.trackSnapshot(point) && !m_hits.isInEmptyLaneAreaBelowTracks(point))
        return; // the spacing between rows and the sidebar column below them
    if (modifiers & Qt::AltModifier)
        return m_marqueeGesture.beginMarqueeSelection(point, false, false);
    if (TimelineLaneStyle::isMagneticTimelineReskinEnabled())
        return m_marqueeGesture.beginMarqueeSelection(point, modifiers.testFlag(Qt::ControlModifier), true);
    if (m_hits.hasSelectedSegments() && m_laneEditor)
        m_laneEditor->clearSelection();
    m_playheadGesture.beginLaneSeek(point);
}

void LaneContentView::handleSegmentMouseDown(const SegmentHit &hit, bool wasSelected, const QPointF &point)
{
    if (hit.zone == SegmentHitZone::body)
        return m_clipDragGesture.beginSegmentDrag(hit, point);
    dropSegmentDrag();
    m_trimGesture.beginTrim(hit, wasSelected, point);
}

void LaneContentView::rightMousePress(const QPointF &point)
{
    if (isBlockedByYAMLSync())
        return;
    if (const std::optional<SegmentHit> hit = m_hits.segmentHit(point))
        return m_contextMenus.showSegmentContextMenu(*hit, point);
    if (const std::optional<StoryGapHit> gap = m_storyOverlays.storyGapHit(point))
        return m_contextMenus.showStoryGapContextMenu(gap->gap, point);
    if (const std::optional<QUuid> sidebar = m_trackSidebar.trackSidebarHit(point)) {
        for (const TimelineTrackSnapshot &track : m_snapshot.tracks)
            if (track.id == *sidebar)
                return m_contextMenus.showTrackContextMenu(track, point);
        return;
    }
    if (const std::optional<TimelineTrackSnapshot> track = m_hits.trackSnapshot(point))
        m_contextMenus.showTrackContextMenu(*track, point);
}

// ---- Drags and releases ---------------------------------------------------------------------------------

LaneGesture *LaneContentView::runningGesture()
{
    // A marquee and a playhead drag may run together (a marquee click seeks): the marquee routes.
    for (LaneGesture *gesture : std::initializer_list<LaneGesture *>{&m_marqueeGesture, &m_playheadGesture,
                                                                     &m_trackDragGesture, &m_clipDragGesture,
                                                                     &m_trimGesture, &m_gapTrimGesture})
        if (gesture->isRunning())
            return gesture;
    return nullptr;
}

LaneContentView::GestureActivities LaneContentView::gestureActivities() const
{
    GestureActivities activities;
    activities.setFlag(GestureActivity::trim, m_trimGesture.state().has_value());
    activities.setFlag(GestureActivity::gapTrim, m_gapTrimGesture.state().has_value());
    activities.setFlag(GestureActivity::clipDrag, m_clipDragGesture.state() && m_clipDragGesture.state()->isActive);
    activities.setFlag(GestureActivity::trackDrag, m_trackDragGesture.state() && m_trackDragGesture.state()->isActive);
    activities.setFlag(GestureActivity::playheadDrag, m_playheadGesture.isDraggingPlayhead());
    return activities;
}

bool LaneContentView::isEditGestureRunning() const
{
    return m_clipDragGesture.isRunning() || m_trimGesture.isRunning() || m_trackDragGesture.isRunning()
           || m_gapTrimGesture.isRunning();
}

void LaneContentView::mouseMoveEvent(QMouseEvent *event)
{
    const QPointF point = event->position();
    event->accept();
    LaneGesture *gesture = runningGesture();
    if (!gesture && !event->buttons().testFlag(Qt::LeftButton)) {
        updateCursor(point);
        m_trimReadout.updateHoverEdgeHighlight(point);
        return m_trackSidebar.updateTooltip(point);
    }
    if (isBlockedByYAMLSync()) {
        if (isEditGestureRunning())
            abortActiveInteractions();
        return;
    }
    if (!gesture)
        updateCursor(point);
    else
        gesture->move(point);
    if (gesture == &m_trackDragGesture || gesture == &m_clipDragGesture)
        return;
    m_trimReadout.updateHoverEdgeHighlight(point); // hidden while a trim runs
}

void LaneContentView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return layers::LayerHostWidget::mouseReleaseEvent(event);
    event->accept();
    const QPointF point = event->position();
    if (m_marqueeGesture.isRunning() || m_playheadGesture.isRunning()) {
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
    m_inspectorIntent.forget();
    updateCursor(point);
}

void LaneContentView::updateCursor(const QPointF &point)
{
    if (m_clipDragGesture.state() && m_clipDragGesture.state()->isActive)
        return;
    const auto resizeFor = [this](SegmentHitZone zone) {
        if (m_commons.cursorZone != zone || cursor().shape() != Qt::SizeHorCursor)
            setCursor(Qt::SizeHorCursor);
        m_commons.cursorZone = zone;
    };
    if (m_trimGesture.state())
        return resizeFor(m_trimGesture.state()->edge);
    if (m_gapTrimGesture.state())
        return resizeFor(m_gapTrimGesture.state()->edge);
    if (m_trackSidebar.trackSidebarControlHit(point)) {
        m_commons.cursorZone = SegmentHitZone::body;
        return setCursor(Qt::PointingHandCursor);
    }
    if (const std::optional<SegmentHit> hit = m_hits.segmentHit(point)) {
        if (hit->zone != SegmentHitZone::body)
            return resizeFor(hit->zone);
        m_commons.cursorZone = SegmentHitZone::body;
        return setCursor(Qt::OpenHandCursor);
    }
    if (const std::optional<StoryGapHit> gap = m_storyOverlays.storyGapHit(point)) {
        const SegmentHitZone zone = LaneHitZones::edgeZone(gap->rect, gap->localPoint.x());
        if (zone != SegmentHitZone::body)
            return resizeFor(zone);
    }
    m_commons.cursorZone = SegmentHitZone::body;
    setCursor(Qt::ArrowCursor);
}

// ---- Keys, pinch, hover ----------------------------------------------------------------------------------

void LaneContentView::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (key == Qt::Key_Tab && m_laneEditor && m_laneEditor->isTabCompletePredictionEnabled()) {
        event->accept();
        return m_tabCompletePreview.handleTabKey();
    }
    if (key == Qt::Key_Escape && m_tabCompletePreview.prediction()) {
        event->accept();
        if (m_laneEditor)
            m_laneEditor->dismissPrediction();
        return;
    }
    if (key == Qt::Key_Backspace || key == Qt::Key_Delete) {
        event->accept();
        if (m_laneEditor)
            m_laneEditor->deleteSelection();
        return;
    }
    if (key == Qt::Key_A && modifiers == Qt::ControlModifier) {
        event->accept();
        if (m_laneEditor)
            m_laneEditor->selectAllSegments();
        return;
    }
    layers::LayerHostWidget::keyPressEvent(event);
}

void LaneContentView::magnify(double magnification, const QPointF &point)
{
    if (isBlockedByYAMLSync())
        return;
    if (isEditGestureRunning() || m_playheadGesture.isDraggingPlayhead())
        return; // a pinch never changes the scale under a running drag
    if (!m_laneEditor || !std::isfinite(magnification))
        return;
    m_scroller.setZoomLevel((1 + magnification) * m_laneEditor->zoomLevel(), point.x());
}

void LaneContentView::wheelEvent(QWheelEvent *event)
{
    // Where no touchpad sends pinches, Control and the wheel zoom instead.
    if (!event->modifiers().testFlag(Qt::ControlModifier))
        return layers::LayerHostWidget::wheelEvent(event);
    event->accept();
    magnify(event->angleDelta().y() / 120.0 * wheelNotchMagnification, event->position());
}

void LaneContentView::leaveEvent(QEvent *event)
{
    m_commons.cursorZone = SegmentHitZone::body;
    setCursor(Qt::ArrowCursor);
    m_trackSidebar.hideTooltip();
    m_trimReadout.hideHoverEdgeHighlight();
    layers::LayerHostWidget::leaveEvent(event);
}

// ---- Drops of dragged material ------------------------------------------------------------------------------

void LaneContentView::dragEnterEvent(QDragEnterEvent *event)
{
    const Qt::DropAction action = m_dropTarget.updateAssetDrop(*event->mimeData(), event->position());
    if (action == Qt::CopyAction) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        // Entered all the same, so the moves that follow may still find a place.
        event->setDropAction(Qt::IgnoreAction);
        event->accept();
    }
}

void LaneContentView::dragMoveEvent(QDragMoveEvent *event)
{
    const Qt::DropAction action = m_dropTarget.updateAssetDrop(*event->mimeData(), event->position());
    event->setDropAction(action);
    if (action == Qt::CopyAction)
        event->accept();
    else
        event->ignore();
}

void LaneContentView::dragLeaveEvent(QDragLeaveEvent *event)
{
    m_dropTarget.clearAssetDropState();
    event->accept();
}

void LaneContentView::dropEvent(QDropEvent *event)
{
    // The place of the last move holds; a drop with no move before it resolves its own.
    if (!m_dropTarget.assetDropContext())
        m_dropTarget.updateAssetDrop(*event->mimeData(), event->position());
    if (m_dropTarget.performAssetDrop()) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
    m_dropTarget.clearAssetDropState();
}

} // namespace quorvel
