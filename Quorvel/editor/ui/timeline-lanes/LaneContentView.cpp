/*
 * Turns snapshots, size changes and gesture demands into layout passes, and keeps the state that
 * the units share. A new snapshot is stored and a pass marked as needed; the pass itself runs
 * later, from the paint or a layout request, so several changes in one turn cost one layout. The
 * exception is a gesture that lengthens the lanes, which lays the rows out at once. Ending a
 * gesture, resetting or unbinding also drops the duration override, which would otherwise hold the
 * lanes longer than the timeline needs.
 */
#include "Quorvel/editor/ui/timeline-lanes/LaneContentView.h"

#include "Quorvel/editor/store/timeline-rules/TimelineSnapping.h"
#include "Quorvel/editor/ui/timeline-lanes/TimelineLaneLayout.h"
#include "Quorvel/editor/ui/timeline-lanes/TimelineLaneStyle.h"
#include "Quorvel/editor/ui/timeline/TimelineHost.h"
#include "platform/layers/LayerTransaction.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QNativeGestureEvent>
#include <QScreen>
#include <QScrollBar>
#include <QWindow>

#include <cmath>

namespace quorvel {

using layers::LayerTransaction;
namespace Layout = TimelineLaneLayout;

LaneContentView::LaneContentView(QWidget *parent)
    : layers::LayerHostWidget(parent), m_contentInsets(0, 0, 0, 0),
      m_laneTailPadding(Layout::laneTailPadding)
{
    backingLayer()->setBackgroundColor(Layout::laneBackgroundColor);
    // Qt then erases nothing before a paint, so the backing layer's background colour has to cover
    // whatever no other layer draws.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::ClickFocus); // takes key events once clicked
    setAcceptDrops(true);
    setMouseTracking(true); // the cursor follows what lies under the pointer
    setContextMenuPolicy(Qt::PreventContextMenu); // the right press opens the lanes' own menus
}

LaneContentView::~LaneContentView() = default;

void LaneContentView::setMediaProviders(TimelineFilmstripProvider *filmstrips, TimelineAudioVisualizerProvider *audio)
{
    m_layers.setMediaProviders(filmstrips, audio);
    markForLayout();
}

void LaneContentView::setBoundCoordinator(TimelineHost *coordinator)
{
    m_boundCoordinatorForBlocking = coordinator;
}

TimelineHost *LaneContentView::boundCoordinator() const
{
    return m_boundCoordinatorForBlocking.data();
}

// The window handle is null until the native window exists; until then the primary screen's ratio
// stands in, and 2 where there is no screen either.
double LaneContentView::backingScale() const
{
    if (const QWindow *handle = window()->windowHandle())
        return handle->devicePixelRatio();
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        return screen->devicePixelRatio();
    return 2;
}

// With no left inset, a sidebar of 100 and 50 pixels per second, 3 s lies at 0 + 100 + 150 = 250.
double LaneContentView::xForTime(double seconds) const
{
    return m_contentInsets.left() + m_snapshot.sidebarWidth + seconds * m_snapshot.pixelsPerSecond;
}

void LaneContentView::markForLayout()
{
    // Both halves are needed: the flag makes the next pass do work, and update() brings the paint
    // event that runs it.
    m_layoutPass.setNeedsLayout();
    update();
}

bool LaneContentView::event(QEvent *event)
{
    if (event->type() == QEvent::LayoutRequest) {
        // Runs a pending pass now instead of waiting for the paint; with nothing marked there is
        // nothing to do.
        m_layoutPass.layoutIfNeeded();
        return true;
    }
    if (event->type() == QEvent::NativeGesture) {
        const auto *gesture = static_cast<QNativeGestureEvent *>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            m_scroller.magnify(gesture->value(), gesture->position());
            return true;
        }
    }
    // Tab would move the focus on before the key handler sees it; the lanes take it first.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Tab) {
        keyPressEvent(static_cast<QKeyEvent *>(event));
        if (event->isAccepted())
            return true;
    }
    return layers::LayerHostWidget::event(event);
}

// A resize that arrives while the pass is running does not mark another one, or a pass that
// changes the view's size would keep asking for itself.
void LaneContentView::resizeEvent(QResizeEvent *event)
{
    layers::LayerHostWidget::resizeEvent(event);
    if (!m_layoutPass.isLayingOut())
        m_layoutPass.setNeedsLayout();
}

void LaneContentView::paintEvent(QPaintEvent *event)
{
    // The layers must have their new frames before the base class paints them.
    m_layoutPass.layoutIfNeeded();
    layers::LayerHostWidget::paintEvent(event);
}

// ---- Snapshot hand-over --------------------------------------------------------------------

void LaneContentView::apply(const TimelineSnapshot &snapshot, bool animated)
{
    // A finished gesture asks for its override to go with the next snapshot, so the lanes do not
    // shrink before the edit arrives. A trim, clip drag or track drag still running keeps the
    // override and leaves the request standing for a later snapshot.
    if (m_commons.clearInteractionDurationOverrideOnNextSnapshot && !m_gestures.trimGesture().state()
        && !m_gestures.clipDragGesture().state() && !m_gestures.trackDragGesture().state()) {
        m_commons.interactionDurationOverride = 0;
        m_commons.clearInteractionDurationOverrideOnNextSnapshot = false;
    }
    if (m_layoutPass.showsTheSameAs(m_snapshot, snapshot))
        return;
    // This and the reorder animation's preparation come before the assignment, while m_snapshot
    // still holds what is on screen.
    m_scroller.armPendingCommitScrollCompensation();
    m_layoutPass.reorderAnimation().prepare(snapshot, animated);
    m_snapshot = snapshot;
    // Built anew over the new snapshot, so a clip drag that is still running keeps its claims.
    m_liveshot = m_gestures.clipDragGesture().liveshotOver(m_snapshot);
    m_layers.installLayerStackIfNeeded();
    m_layers.layerStack().setContentsScale(backingScale());
    markForLayout();
}

// ---- Interaction state -------------------------------------------------------------------------

void LaneContentView::abortActiveInteractions()
{
    // With no gesture running nothing below is touched, so the call costs little and may be
    // repeated.
    if (!m_gestures.abortAll())
        return;
    m_dropTarget.hideDropPreview();
    m_commons.cursorZone = SegmentHitZone::body;
    unsetCursor();
    if (m_commons.interactionDurationOverride > 0 || m_commons.clearInteractionDurationOverrideOnNextSnapshot) {
        m_commons.interactionDurationOverride = 0;
        m_commons.clearInteractionDurationOverrideOnNextSnapshot = false;
        markForLayout();
    }
}

// The gestures are stopped and the pointers dropped before the overlays go, so nothing started by
// the old host lives on. The shown snapshot stays as it is.
void LaneContentView::tearDownBindings()
{
    m_gestures.stopPlayheadGesture();
    m_playhead.unsnap();
    m_laneEditor = nullptr;
    m_scroller.forgetBinding();
    m_tabCompletePreview.clearPrediction();
    m_gestures.forgetAll();
    m_playhead.unsnap();
    m_layoutPass.forgetVisibleTrackIDs();
    m_dropTarget.forgetAssetDrop();
    {
        const LayerTransaction transaction;
        m_dropTarget.hideDropPreview();
        m_snapping.hideSnapGuide();
        m_storyOverlays.removeAll();
        m_trimReadout.hideHoverEdgeHighlight();
    }
    m_boundCoordinatorForBlocking.clear();
    m_commons.cursorZone = SegmentHitZone::body;
    m_commons.interactionDurationOverride = 0;
    m_commons.clearInteractionDurationOverrideOnNextSnapshot = false;
    m_scroller.forgetCommitScrollCompensation();
    // The clips stay, their lines and gap blocks went: the next pass draws those again, also when
    // the next coordinator's first snapshot is the one shown.
    m_layoutPass.setNeedsLayout();
}

void LaneContentView::visibleRectDidChange()
{
    // The editor hears of each scroll, including those the scroller made itself; only the relayout
    // below is skipped for the latter.
    if (m_laneEditor)
        m_laneEditor->observeScrollOffset(m_scroller.visibleRect().x());
    if (m_scroller.takeProgrammaticVisibleRectChange())
        return;
    m_liveshot = m_gestures.clipDragGesture().liveshotOver(m_snapshot);
    markForLayout();
}

// Works out the pixels per second that fit, then expresses them as a zoom level over the editor's
// base scale: a fit of 20 over a base of 100 gives 0.2, held between the minimum and maximum zoom.
// It returns false without touching zoom or scroll when there is no host, editor, scroll area or
// positive duration, base or fit.
bool LaneContentView::fitToFullTimeline()
{
    TimelineHost *coordinator = m_boundCoordinatorForBlocking.data();
    if (!coordinator || !m_laneEditor)
        return false;
    m_scroller.forgetZoomAnchor();
    const double duration = m_layoutPass.contentDuration();
    if (!(duration > 0))
        return false;
    LaneEditor &editor = *m_laneEditor;
    const double base = editor.basePixelsPerSecond();
    const QScrollArea *scrollArea = m_scroller.enclosingScrollArea();
    if (!(base > 0) || !scrollArea)
        return false;
    const double fit = TimelineHelpers::fitPixelsPerSecond(duration, scrollArea->viewport()->width(),
                                          m_contentInsets.left() + m_contentInsets.right(), m_snapshot.sidebarWidth);
    if (!(fit > 0))
        return false;
    const double zoom = std::min(std::max(fit / base, Layout::minimumZoomLevel), Layout::maximumZoomLevel);
    if (std::abs(zoom - editor.zoomLevel()) > 0.0001) {
        editor.setZoomLevel(zoom);
        // Applied at once rather than awaited from the host, so the view has the new scale before
        // the scroll goes back to the start.
        apply(coordinator->buildSnapshot(coordinator->trackSnapshots()), false);
    }
    m_scroller.resetHorizontalScroll();
    return true;
}

// Negative durations count as 0, and infinities and NaN are ignored. With an override of 12, a
// wish for 10 changes nothing, while 15 raises it and lays the rows out immediately, so the
// gesture has the room within the same event.
void LaneContentView::extendInteractionDuration(double duration)
{
    if (!std::isfinite(duration))
        return;
    const double wanted = std::max(duration, 0.0);
    if (m_commons.interactionDurationOverride + 1e-6 >= wanted)
        return;
    m_commons.interactionDurationOverride = wanted;
    m_layoutPass.layoutTrackLayers(wanted);
}

void LaneContentView::resetInteractionDurationOverride()
{
    // Nothing held and nothing pending means no needless layout.
    if (!(m_commons.interactionDurationOverride > 0) && !m_commons.clearInteractionDurationOverrideOnNextSnapshot)
        return;
    m_commons.interactionDurationOverride = 0;
    m_commons.clearInteractionDurationOverrideOnNextSnapshot = false;
    markForLayout();
}

} // namespace quorvel
