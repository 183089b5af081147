#pragma once

#include "Quorvel/editor/ui/timeline/AssetDragPayload.h"
#include "Quorvel/editor/ui/timeline-lanes/LaneClipWindow.h"
#include "Quorvel/editor/ui/timeline-lanes/LaneContextMenus.h"
#include "Quorvel/editor/ui/timeline-lanes/LaneDragSeam.h"
#include "Quorvel/editor/ui/timeline-lanes/LaneDropTarget.h"
#include "Quorvel/editor/ui/timeline-lanes/LaneEditor.h"
#include "Quorvel/editor/ui/timeline-lanes/LaneHitTesting.h"
#include "Quorvel/editor/ui/timeline-lanes/LaneInteractionState.h"
#include "Quorvel/editor/ui/timeline-lanes/LaneLayers.h"
#include "Quorvel/editor/ui/timeline-lanes/LaneLayoutPass.h"
#include "Quorvel/editor/ui/timeline-lanes/LaneMetrics.h"
#include "Quorvel/editor/ui/timeline-lanes/LanePlayhead.h"
#include "Quorvel/editor/ui/timeline-lanes/LaneScroller.h"
#include "Quorvel/editor/ui/timeline-lanes/LaneSnapping.h"
#include "Quorvel/editor/ui/timeline-lanes/LaneStoryOverlays.h"
#include "Quorvel/editor/ui/timeline-lanes/LaneTabCompletePreview.h"
#include "Quorvel/editor/ui/timeline-lanes/LaneTrackSidebar.h"
#include "Quorvel/editor/ui/timeline-lanes/LaneTrimReadout.h"
#include "Quorvel/editor/ui/timeline-lanes/gestures/LaneGestures.h"
#include "Quorvel/editor/ui/timeline/TimelineHost.h"
#include "Quorvel/editor/ui/timeline/TimelineLiveshot.h"
#include "Quorvel/editor/ui/timeline/TimelineSnapHysteresis.h"
#include "Quorvel/editor/ui/timeline/TracklessDragInterpreter.h"
#include "platform/layers/LayerHostWidget.h"
#include "platform/layers/TextLayer.h"
#include "platform/layers/ShapeLayer.h"

#include <QHash>
#include <QList>
#include <QMargins>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QUuid>
#include <QVariant>

#include <chrono>
#include <functional>
#include <optional>

class QMimeData;

namespace quorvel {

class TimelineAudioVisualizerProvider;
class TimelineFilmstripProvider;

// The document view of the timeline's scroll area: one row of layers per track and one layer per
// clip, laid out from the host's snapshot, with the playhead above them. It never edits the
// timeline: every edit leaves through its editor (LaneEditor), and the edited timeline comes back
// as a new snapshot. The view's coordinates are y-down; a time t lies at x = left inset +
// sidebar width + t × pixels per second. Main thread only.
//
// The view holds the shown snapshot, the editor it asks and what the gestures share, hands each
// input event to the unit it is for, and is the hub of the units that do the work, each reached
// through an accessor and holding its own state: layoutPass() (the pass and what it leaves for
// the next one), layers() (the layer stack, the rows' and clips' layers, their looks and pools),
// hits() (what lies under a point), gestures() (the pointer gestures and their routing),
// contextMenus(), dropTarget(), scroller() (zoom, pinch and scroll), playhead(), snapping(),
// trimReadout(), storyOverlays(), dragSeam(), trackSidebar() and tabCompletePreview().
class LaneContentView : public layers::LayerHostWidget {
    Q_OBJECT

public:
    explicit LaneContentView(QWidget *parent = nullptr);
    ~LaneContentView() override;

    // ---- Host operations --------------------------------------------------------------------
    // Stores a snapshot that differs from the shown one and marks the view for layout; an equal
    // snapshot costs the comparison only.
    void apply(const TimelineSnapshot &snapshot, bool animated);
    // Ends every drag, trim, gap trim and marquee without an edit (a YAML apply begins).
    void abortActiveInteractions();
    // Drops the old host's handlers and every interaction state (unbinding).
    void tearDownBindings();
    // The enclosing scroll area scrolled or resized.
    void visibleRectDidChange();
    // Zooms so the whole timeline fits the visible width; false when it cannot.
    bool fitToFullTimeline();
    // Where the clips' previews come from (the shared providers unless replaced; none for none).
    void setMediaProviders(TimelineFilmstripProvider *filmstrips, TimelineAudioVisualizerProvider *audio);
    // The debug overlay's figures (measured while it shows).
    LaneMetrics &metrics() { return m_metrics; }
    const LaneMetrics &metrics() const { return m_metrics; }
    void setBoundCoordinator(TimelineHost *coordinator);
    TimelineHost *boundCoordinator() const;

    // ---- Layout, paint and pools ---------------------------------------------------------------
    // The pass, what it leaves for the next one and the rows' frames.
    LaneLayoutPass &layoutPass() { return m_layoutPass; }
    const LaneLayoutPass &layoutPass() const { return m_layoutPass; }
    // The layer stack, the rows' and clips' layers, their looks and pools.
    LaneLayers &layers() { return m_layers; }
    const LaneLayers &layers() const { return m_layers; }
    double backingScale() const;

    // ---- Story overlays (magnetic look) -----------------------------------------------------
    LaneStoryOverlays &storyOverlays() { return m_storyOverlays; }
    const LaneStoryOverlays &storyOverlays() const { return m_storyOverlays; }

    // ---- Hit tests, cursor and placement (points in view coordinates) -------------------------
    const LaneHitTesting &hits() const { return m_hits; }
    // The rows' sidebar strips: their look, hits and the name's tooltip.
    LaneTrackSidebar &trackSidebar() { return m_trackSidebar; }
    const LaneTrackSidebar &trackSidebar() const { return m_trackSidebar; }

    // ---- Snapping and the lanes' length while a gesture runs ------------------------------------
    LaneSnapping &snapping() { return m_snapping; }
    const LaneSnapping &snapping() const { return m_snapping; }
    // Keeps the lanes at least `duration` long while a gesture runs; never shrinks.
    void extendInteractionDuration(double duration);
    void resetInteractionDurationOverride();

    // ---- Gestures --------------------------------------------------------------------------------
    // The gestures and the routing of the left button's events to them.
    LaneGestures &gestures() { return m_gestures; }
    const LaneGestures &gestures() const { return m_gestures; }
    void setCurrentCursorZone(SegmentHitZone zone) { m_commons.cursorZone = zone; }
    // The drag's claims (a clip drawn where the pointer holds it) live in the liveshot.
    TimelineLiveshot &liveshot() { return m_liveshot; }
    // While the store applies agent YAML the lanes start no edit and a press is ignored without
    // a word: the syncing toast belongs to an edit the store itself refuses.
    bool isBlockedByYAMLSync() const;

    // ---- The trims' readout ----------------------------------------------------------------------
    LaneTrimReadout &trimReadout() { return m_trimReadout; }

    // ---- Tab-complete preview ----------------------------------------------------------------
    LaneTabCompletePreview &tabCompletePreview() { return m_tabCompletePreview; }
    const LaneTabCompletePreview &tabCompletePreview() const { return m_tabCompletePreview; }

    // ---- Drops ---------------------------------------------------------------------------------
    LaneDropTarget &dropTarget() { return m_dropTarget; }

    // ---- Context menus ---------------------------------------------------------------------------
    LaneContextMenus &contextMenus() { return m_contextMenus; }

    // ---- Playhead ---------------------------------------------------------------------------
    LanePlayhead &playhead() { return m_playhead; }
    const LanePlayhead &playhead() const { return m_playhead; }
    // The x of a time in view coordinates.
    double xForTime(double seconds) const;

    // ---- Drag seam -----------------------------------------------------------------------------
    LaneDragSeam &dragSeam() { return m_dragSeam; }
    const LaneDragSeam &dragSeam() const { return m_dragSeam; }

    // ---- Zoom, pinch and scroll ----------------------------------------------------------------
    LaneScroller &scroller() { return m_scroller; }
    const LaneScroller &scroller() const { return m_scroller; }

    // ---- Gesture support ------------------------------------------------------------------------
    int nextDragSequenceID() { return ++m_dragSequenceCounter; }

    // ---- State --------------------------------------------------------------------------------
    const TimelineSnapshot &snapshot() const { return m_snapshot; }
    const TimelineLiveshot &liveshot() const { return m_liveshot; }
    QMarginsF contentInsets() const { return m_contentInsets; }
    double laneTailPadding() const { return m_laneTailPadding; }
    double interactionDurationOverride() const { return m_commons.interactionDurationOverride; }
    void setInteractionDurationOverride(double seconds) { m_commons.interactionDurationOverride = seconds; }
    void setClearInteractionDurationOverrideOnNextSnapshot(bool clear) { m_commons.clearInteractionDurationOverrideOnNextSnapshot = clear; }
    SegmentHitZone currentCursorZone() const { return m_commons.cursorZone; }

    // ---- The editor the lanes ask (none: nothing happens) ---------------------------------------
    void setLaneEditor(LaneEditor *editor) { m_laneEditor = editor; }
    LaneEditor *laneEditor() const { return m_laneEditor; }

signals:
    // One value after every measured layout pass while the metrics are visible.
    void metricsPublished(const quorvel::TimelineLaneMetrics &metrics);

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void markForLayout();

    LaneMetrics m_metrics;
    TimelineSnapshot m_snapshot = TimelineSnapshot::empty();
    TimelineLiveshot m_liveshot{TimelineSnapshot::empty()};

    LaneGestureCommons m_commons;

    QPointer<TimelineHost> m_boundCoordinatorForBlocking;
    LaneEditor *m_laneEditor = nullptr;
    int m_dragSequenceCounter = 0;

    // None: the lane view leaves the lanes' leading inset before the scroll view, as the ruler
    // and the page's playhead leave it before their lane area.
    const QMarginsF m_contentInsets;
    const double m_laneTailPadding;

    // The units and gestures, declared last: they hold the view and are destroyed before what
    // they reach.
    LaneLayers m_layers{*this};
    LaneLayoutPass m_layoutPass{*this};
    LaneHitTesting m_hits{*this};
    LaneContextMenus m_contextMenus{*this};
    LanePlayhead m_playhead{*this};
    LaneScroller m_scroller{*this};
    LaneSnapping m_snapping{*this};
    LaneTrimReadout m_trimReadout{*this};
    LaneDropTarget m_dropTarget{*this};
    LaneTabCompletePreview m_tabCompletePreview{*this};
    LaneStoryOverlays m_storyOverlays{*this};
    LaneDragSeam m_dragSeam{*this};
    LaneTrackSidebar m_trackSidebar{*this};
    LaneGestures m_gestures{*this, m_trimReadout, m_snapping, m_scroller, m_dropTarget, m_dragSeam, m_playhead};
};

} // namespace quorvel
