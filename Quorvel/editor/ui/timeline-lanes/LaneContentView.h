#pragma once

#include "Quorvel/editor/ui/timeline/AssetDragPayload.h"
#include "Quorvel/editor/ui/timeline-lanes/gestures/ClipDragGesture.h"
#include "Quorvel/editor/ui/timeline-lanes/gestures/GapTrimGesture.h"
#include "Quorvel/editor/ui/timeline-lanes/LaneClipWindow.h"
#include "Quorvel/editor/ui/timeline-lanes/LaneContextMenus.h"
#include "Quorvel/editor/ui/timeline-lanes/LaneDragSeam.h"
#include "Quorvel/editor/ui/timeline-lanes/LaneDropTarget.h"
#include "Quorvel/editor/ui/timeline-lanes/LaneEditor.h"
#include "Quorvel/editor/ui/timeline-lanes/LaneInspectorIntent.h"
#include "Quorvel/editor/ui/timeline-lanes/LaneInteractionState.h"
#include "Quorvel/editor/ui/timeline-lanes/LaneLayerPool.h"
#include "Quorvel/editor/ui/timeline-lanes/LaneMetrics.h"
#include "Quorvel/editor/ui/timeline-lanes/LanePlayhead.h"
#include "Quorvel/editor/ui/timeline-lanes/LaneReorderAnimation.h"
#include "Quorvel/editor/ui/timeline-lanes/LaneScroller.h"
#include "Quorvel/editor/ui/timeline-lanes/LaneSnapping.h"
#include "Quorvel/editor/ui/timeline-lanes/LaneStoryOverlays.h"
#include "Quorvel/editor/ui/timeline-lanes/LaneTabCompletePreview.h"
#include "Quorvel/editor/ui/timeline-lanes/LaneTrackSidebar.h"
#include "Quorvel/editor/ui/timeline-lanes/LaneTrimReadout.h"
#include "Quorvel/editor/ui/timeline-lanes/gestures/MarqueeGesture.h"
#include "Quorvel/editor/ui/timeline-lanes/gestures/PlayheadDragGesture.h"
#include "Quorvel/editor/ui/timeline-lanes/gestures/TrackDragGesture.h"
#include "Quorvel/editor/ui/timeline-lanes/gestures/TrimGesture.h"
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
    void publishInteractionState();
    // Tells the editor when the list changed.
    void publishVisibleTrackIDs(const QList<QUuid> &trackIDs);
    void setBoundCoordinator(TimelineHost *coordinator);
    TimelineHost *boundCoordinator() const;

    // ---- Layout -----------------------------------------------------------------------------
    void setNeedsLayout();
    bool needsLayout() const { return m_needsLayout; }
    // Runs the layout pass now when one is due.
    void layoutIfNeeded();
    // The whole pass: rows, clips, playhead, metrics, reorder animation, scroll compensation.
    void layout();
    // (tracks of the snapshot, rows laid out).
    std::pair<int, int> layoutTracks();
    // The latest of the interaction override, the last clip end and the project duration.
    double contentDuration() const;
    void installLayerStackIfNeeded();
    // (row height, compact minimum) of a track type.
    std::pair<double, double> trackRowHeight(const QString &type) const;
    TrackRenderContext makeTrackRenderContext(double backingScale) const;
    void styleTrackContext(const TrackRenderContext &context, bool isSelected, const QRectF &frame);
    void configureSegmentLayer(SegmentLayer &layer, const TimelineSegmentSnapshot &segment, const QRectF &frame);
    // Where a clip's layer lies in its row's lane (at least the minimum width, within the lane),
    // whether or not it has one.
    QRectF segmentLaneFrame(const TimelineSegmentSnapshot &segment, double laneWidth, double laneHeight) const;
    // The layer of a clip, looked up in the preferred track's row first: (layer, its track).
    std::optional<std::pair<std::shared_ptr<SegmentLayer>, QUuid>> segmentLayerLocation(const QUuid &segmentID,
                                                                                        const QUuid &preferredTrackID) const;
    // The stretch of lane x whose clips have layers after the last pass.
    const LaneClipWindow &clipWindow() const { return m_clipWindow; }
    // The next pass configures this clip layer whatever its clip (it was changed outside a pass).
    void forgetSegmentConfiguration(const SegmentLayer &layer)
    {
        m_segmentConfigurations.remove(&layer);
        m_trackPasses.clear();
    }
    void applySelectionLook(SegmentLayer &layer, bool selected);
    // Into the pool, each to be configured afresh when taken again.
    void recycleSegmentLayers(const QList<std::shared_ptr<SegmentLayer>> &layers);
    double backingScale() const;

    // ---- Story overlays (magnetic look) -----------------------------------------------------
    LaneStoryOverlays &storyOverlays() { return m_storyOverlays; }
    const LaneStoryOverlays &storyOverlays() const { return m_storyOverlays; }
    // What the last pass laid out in a row, which the overlays over its clips read; none for a
    // row the next pass lays out afresh.
    const LaneRowLayout *rowLayout(const QUuid &trackID) const
    {
        const auto pass = m_trackPasses.constFind(trackID);
        return pass != m_trackPasses.cend() ? &*pass : nullptr;
    }

    // ---- Hit tests, cursor and placement (points in view coordinates) -------------------------
    // The clip under a point and the part of it hit; the sticky sidebar and recording overlays
    // are never hit, and the first listed track and clip win where frames overlap.
    // The clip under `point`; a clip drawn in a run is found by its place, without a layer.
    std::optional<SegmentHit> segmentHit(const QPointF &point) const;
    // A layer of its own for a clip drawn in a run, which a press is about to move or trim.
    std::shared_ptr<SegmentLayer> giveLayerToClip(const QUuid &trackID, const TimelineSegmentSnapshot &segment);
    bool hasSelectedSegments() const;
    // The rows' sidebar strips: their look, hits and the name's tooltip.
    const LaneTrackSidebar &trackSidebar() const { return m_trackSidebar; }
    // Right of the sidebar column and below the lowest row.
    bool isInEmptyLaneAreaBelowTracks(const QPointF &point) const;
    // The cursor for what lies under the point; the resize cursor is set only when its zone changes.
    void updateCursor(const QPointF &point);
    // The row under a point right of its sidebar strip.
    std::optional<TimelineTrackSnapshot> trackSnapshot(const QPointF &point) const;

    // ---- Snapping and the light layout -------------------------------------------------------
    LaneSnapping &snapping() { return m_snapping; }
    const LaneSnapping &snapping() const { return m_snapping; }
    // Grows the view and lays every existing row out for `duration`, touching frames only.
    void layoutTrackLayers(double duration);
    // Keeps the lanes at least `duration` long while a gesture runs; never shrinks.
    void extendInteractionDuration(double duration);
    void resetInteractionDurationOverride();

    // ---- Gestures --------------------------------------------------------------------------------
    // Each gesture is an object of its own holding its state; the view routes pointer events to
    // the one that runs, and a gesture never reaches another: it ends or asks one through these.
    // Ends a playhead drag or lane seek where it is (another gesture begins).
    void stopPlayheadGesture() { m_playheadGesture.stop(); }
    // A click's seek: the playhead goes to the time under `point`, snapped as a drag's step would
    // be but without the guide, and the next drag starts unsnapped.
    void seekTo(const QPointF &point);
    // Ends a clip drag without an edit: its liveshot claim, the drop interpreter and the seam.
    void dropSegmentDrag();
    // Ends a trim without an edit, the clip back at its snapshot place.
    void endSegmentTrim();
    bool isSpineTrack(const QUuid &trackID) const;
    // Every drawn clip layer with its snapshot clip, in snapshot order.
    void forEachSegmentLayer(const std::function<void(const TimelineSegmentSnapshot &, SegmentLayer &)> &visit) const;
    // The latest end of the clips of every drawn row, each from the start `startOf` gives it (none
    // leaves the clip out), whether or not the clip has a layer: a gesture that pushes clips widens
    // the lanes to the last one, also one away from the view.
    double latestDrawnEnd(const std::function<std::optional<double>(const TimelineSegmentSnapshot &)> &startOf) const;
    void setCurrentCursorZone(SegmentHitZone zone) { m_commons.cursorZone = zone; }
    // Moves a clip's layer from one row's lane into another's; false without both rows.
    bool moveSegmentLayer(const QUuid &segmentID, const std::shared_ptr<SegmentLayer> &layer, const QUuid &fromTrackID,
                          const QUuid &toTrackID);
    // Which gestures are under way, for the views beside them (the trims' readout, the reorder
    // animation, the scroller): they ask this one question and never read a gesture's own state, so
    // a gesture can change how it keeps its state without them.
    enum class GestureActivity : unsigned {
        trim = 1u << 0,         // a clip's edge held
        gapTrim = 1u << 1,      // a gap's edge held
        clipDrag = 1u << 2,     // a clip moving under the pointer
        trackDrag = 1u << 3,    // a track row moving under the pointer
        playheadDrag = 1u << 4, // the playhead held
    };
    Q_DECLARE_FLAGS(GestureActivities, GestureActivity)
    GestureActivities gestureActivities() const;
    bool gestureBusy(GestureActivities any) const { return (gestureActivities() & any) != 0; }
    // What each gesture holds, to read in tests: a gesture never drives another through these.
    const TrimGesture &trimGesture() const { return m_trimGesture; }
    const GapTrimGesture &gapTrimGesture() const { return m_gapTrimGesture; }
    const ClipDragGesture &clipDragGesture() const { return m_clipDragGesture; }
    const TrackDragGesture &trackDragGesture() const { return m_trackDragGesture; }
    const MarqueeGesture &marqueeGesture() const { return m_marqueeGesture; }
    const PlayheadDragGesture &playheadGesture() const { return m_playheadGesture; }
    // The drag's claims (a clip drawn where the pointer holds it) live in the liveshot.
    TimelineLiveshot &liveshot() { return m_liveshot; }

    // ---- The trims' readout ----------------------------------------------------------------------
    LaneTrimReadout &trimReadout() { return m_trimReadout; }

    // ---- Tab-complete preview ----------------------------------------------------------------
    LaneTabCompletePreview &tabCompletePreview() { return m_tabCompletePreview; }
    const LaneTabCompletePreview &tabCompletePreview() const { return m_tabCompletePreview; }

    // A press on a clip that is no plain body press: a trim zone drops any drag and starts a trim.
    void handleSegmentMouseDown(const SegmentHit &hit, bool wasSelected, const QPointF &point);

    // ---- Drops ---------------------------------------------------------------------------------
    LaneDropTarget &dropTarget() { return m_dropTarget; }

    // ---- Context menus ---------------------------------------------------------------------------
    LaneContextMenus &contextMenus() { return m_contextMenus; }
    // The time under a point's x (0 left of the lanes).
    double pointerTime(const QPointF &point) const;

    // ---- Pinch zoom ------------------------------------------------------------------------------
    // One pinch step of `magnification` anchored at the pointer; ignored while a drag or trim runs.
    void magnify(double magnification, const QPointF &point);

    // ---- Playhead ---------------------------------------------------------------------------
    LanePlayhead &playhead() { return m_playhead; }
    const LanePlayhead &playhead() const { return m_playhead; }
    // The x of a time in view coordinates.
    double xForTime(double seconds) const;

    // ---- Drag seam -----------------------------------------------------------------------------
    LaneDragSeam &dragSeam() { return m_dragSeam; }
    const LaneDragSeam &dragSeam() const { return m_dragSeam; }
    // The rows were moved to `frames` outside a pass (a seam opened or closed): hits follow them,
    // and the view keeps room down to `contentBottom`, at least the visible height.
    void moveTrackRows(const QHash<QUuid, QRectF> &frames, double contentBottom);

    // ---- Zoom and scroll ----------------------------------------------------------------------
    LaneScroller &scroller() { return m_scroller; }
    const LaneScroller &scroller() const { return m_scroller; }

    // ---- Gesture support ------------------------------------------------------------------------
    // Every drawn clip in the look its snapshot selection gives it.
    void restoreSelectionAppearance();
    int nextDragSequenceID() { return ++m_dragSequenceCounter; }

    // ---- State --------------------------------------------------------------------------------
    const TimelineSnapshot &snapshot() const { return m_snapshot; }
    const TimelineLiveshot &liveshot() const { return m_liveshot; }
    const LayerStack &layerStack() const { return m_layerStack; }
    const QHash<QUuid, TrackRenderContext> &trackContexts() const { return m_trackContexts; }
    const LaneLayerPool &layerPool() const { return m_layerPool; }
    const QHash<QUuid, QRectF> &trackFrames() const { return m_trackFrames; }
    const QList<QUuid> &lastVisibleTrackIDs() const { return m_lastVisibleTrackIDs; }
    int layoutPassID() const { return m_layoutPassID; }
    QMarginsF contentInsets() const { return m_contentInsets; }
    double laneTailPadding() const { return m_laneTailPadding; }
    double interactionDurationOverride() const { return m_commons.interactionDurationOverride; }
    void setInteractionDurationOverride(double seconds) { m_commons.interactionDurationOverride = seconds; }
    void setClearInteractionDurationOverrideOnNextSnapshot(bool clear) { m_commons.clearInteractionDurationOverrideOnNextSnapshot = clear; }
    void setSegmentDragState(std::optional<SegmentDragState> state) { m_clipDragGesture.setState(std::move(state)); }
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
    // While the store applies agent YAML the lanes start no edit and a press is ignored without
    // a word: the syncing toast belongs to an edit the store itself refuses.
    bool isBlockedByYAMLSync() const;
    // The gesture pointer events go to: none between gestures.
    LaneGesture *runningGesture();
    // A clip drag, trim, gap trim or track drag: the gestures that end in an edit.
    bool isEditGestureRunning() const;
    void leftMousePress(const QPointF &point, Qt::KeyboardModifiers modifiers, int clickCount);
    void rightMousePress(const QPointF &point);
    void setFrameSize(double width, double height);
    void recycleStaleContext(TrackRenderContext context);


    LaneMetrics m_metrics;
    LayerStack m_layerStack;
    bool m_isLayerStackInstalled = false;
    TimelineSnapshot m_snapshot = TimelineSnapshot::empty();
    TimelineLiveshot m_liveshot{TimelineSnapshot::empty()};
    int m_layoutPassID = 0;
    int m_currentLayoutPassID = 0;
    QHash<QUuid, TrackRenderContext> m_trackContexts;
    LaneLayerPool m_layerPool;
    QHash<QUuid, QRectF> m_trackFrames;
    QList<QUuid> m_lastVisibleTrackIDs;

    TimelineFilmstripProvider *m_filmstripProvider;
    TimelineAudioVisualizerProvider *m_audioProvider;

    LaneGestureCommons m_commons;

    QPointer<TimelineHost> m_boundCoordinatorForBlocking;
    LaneEditor *m_laneEditor = nullptr;
    int m_dragSequenceCounter = 0;

    // The left inset is the store's leading inset, the space the ruler and the page's playhead
    // also leave before time 0, so a time lines up with the ruler above it.
    const QMarginsF m_contentInsets;
    const double m_laneTailPadding;


    // What each clip layer was last configured for: a pass leaves a layer whose clip, frame and
    // look are unchanged as it is, so a snapshot costs what changed in it. A gesture, a
    // prediction or an abort may change a layer directly: its change mark then differs from the
    // one it was left with, and the pass configures it again.
    struct SegmentConfiguration {
        TimelineSegmentSnapshot segment;
        QRectF frame;
        double pixelsPerSecond = 0;
        double cornerRadius = 0;
        double backingScale = 1;
        bool reskin = false;
        bool emphasized = false;
        const void *filmstrips = nullptr;
        const void *audio = nullptr;
        quint64 layerChange = 0; // the layer's change mark
        bool operator==(const SegmentConfiguration &) const = default;
    };
    QHash<const SegmentLayer *, SegmentConfiguration> m_segmentConfigurations;
    // The layers' change count when the last layout pass ended: a row or clip layer whose mark is
    // later was changed by someone else since (an event that changes no layer, a hover, leaves
    // every mark as it was).
    quint64 m_layoutEndChange = 0;

    // What a row's clips were last laid out from: a pass leaves a row whose clips are the same
    // list (shared storage) under the same measures as it is, without looking at its clips, so a
    // snapshot in which one clip changed lays out that clip's row alone. A row whose layers were
    // changed since the last pass has every clip looked at again.
    struct TrackPass : LaneRowLayout {
        QRectF laneBounds;
        double laneWidth = 0;
        double pixelsPerSecond = 0;
        double minSegmentWidth = 0;
        double cornerRadius = 0;
        double backingScale = 1;
        bool reskin = false;
        QSet<QUuid> emphasis;
        const void *filmstrips = nullptr;
        const void *audio = nullptr;
        LaneClipWindow window;
        QHash<QUuid, bool> badgeFlags;
        // Everything but the clips.
        bool hasSameMeasures(const TrackPass &other) const;
    };
    QHash<QUuid, TrackPass> m_trackPasses;
    LaneClipWindow m_clipWindow;
    double m_clipWindowScale = 0; // the pixels per second the window was taken at
    // The window for what the view shows now, kept while it still reaches past the view.
    void followVisibleRectWithClipWindow();
    quint64 m_trackPassStamp = 0;
    // The rows whose clips the last hand-over compared with the list before, or took the host's
    // comparison of, and what was found, so that each clip is compared once.
    QHash<QUuid, TimelineSegmentsDiff> m_segmentDiffs;
    // Whether each clip of `to` equals the one at its place in `from`.
    QList<bool> equalPositions(const QUuid &trackID, const QList<TimelineSegmentSnapshot> &from,
                               const QList<TimelineSegmentSnapshot> &to) const;
    // The snapshot's equality, with shared parts taken as equal, noting the rows it compared.
    bool showsTheSameAsShown(const TimelineSnapshot &snapshot);
    // The row's clip layers and badges for its clips; `before`, the row's last pass under the
    // same measures, spares the clips that did not change.
    void renderSegments(const QUuid &trackID, const TimelineTrackSnapshot &track, TrackPass &pass, const TrackPass *before);
    // Whether the clip is drawn in its row's runs rather than by a layer of its own.
    bool isDrawnInRun(const QList<TimelineSegmentSnapshot> &segments, qsizetype i) const;
    // The last clip drawn in a run that a press gave a layer of its own, kept while it is held.
    std::optional<QUuid> m_clipWithLayer;
    QUuid m_clipWithLayerTrackID;
    // Each row's latest clip end, with the clips it was read from.
    mutable QHash<QUuid, std::pair<QList<TimelineSegmentSnapshot>, double>> m_trackEnds;
    double latestSegmentEnd() const;

    bool m_needsLayout = false;
    bool m_isLayingOut = false;

    // The units and gestures, declared last: they hold the view and are destroyed before what
    // they reach.
    LaneContextMenus m_contextMenus{*this};
    LanePlayhead m_playhead{*this};
    LaneScroller m_scroller{*this};
    LaneReorderAnimation m_reorderAnimation{*this};
    LaneInspectorIntent m_inspectorIntent{*this};
    LaneSnapping m_snapping{*this};
    LaneTrimReadout m_trimReadout{*this};
    LaneDropTarget m_dropTarget{*this};
    LaneTabCompletePreview m_tabCompletePreview{*this};
    LaneStoryOverlays m_storyOverlays{*this};
    LaneDragSeam m_dragSeam{*this};
    LaneTrackSidebar m_trackSidebar{*this};
    TrimGesture m_trimGesture{*this, m_trimReadout, m_snapping, m_inspectorIntent, m_scroller};
    GapTrimGesture m_gapTrimGesture{*this, m_trimReadout, m_inspectorIntent, m_scroller};
    ClipDragGesture m_clipDragGesture{*this, m_dropTarget, m_snapping, m_inspectorIntent, m_dragSeam};
    TrackDragGesture m_trackDragGesture{*this, m_inspectorIntent};
    MarqueeGesture m_marqueeGesture{*this, m_playhead};
    PlayheadDragGesture m_playheadGesture{*this, m_playhead, m_snapping, m_scroller};
};

Q_DECLARE_OPERATORS_FOR_FLAGS(LaneContentView::GestureActivities)

} // namespace quorvel
