#include "Quorvel/editor/ui/timeline-lanes/LaneContentView.h"

#include "Quorvel/editor/rendering/preview/TimelineAudioVisualizerProvider.h"
#include "Quorvel/editor/rendering/preview/TimelineFilmstripProvider.h"
#include "Quorvel/editor/store/timeline-rules/TimelineSnapping.h"
#include "Quorvel/editor/ui/timeline-lanes/TimelineLaneLayout.h"
#include "Quorvel/editor/ui/timeline-lanes/TimelineLaneLogging.h"
#include "Quorvel/editor/ui/timeline-lanes/TimelineLaneStyle.h"
#include "Quorvel/editor/ui/timeline/TimelineHost.h"
#include "Quorvel/editor/ui/timeline/TimelineLaneMeasures.h"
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

namespace {

// Equal element by element, or one list: parts a new snapshot took over from the one before are
// the same without a look at their clips.
template <class T> bool sameList(const QList<T> &a, const QList<T> &b)
{
    return sharesStorage(a, b) || ElementWiseList<T>{&a} == ElementWiseList<T>{&b};
}

bool sameTrackFields(const TimelineTrackSnapshot &a, const TimelineTrackSnapshot &b)
{
    return a.id == b.id && a.name == b.name && a.zIndex == b.zIndex && a.type == b.type && a.isSelected == b.isSelected
           && a.isMuted == b.isMuted && a.isHidden == b.isHidden;
}

bool sameStory(const TimelineStoryProjection &a, const TimelineStoryProjection &b)
{
    if (a.primaryTrackID != b.primaryTrackID || a.primaryStorylineSegmentIDs != b.primaryStorylineSegmentIDs
        || !sameList(a.gaps, b.gaps) || a.connections.size() != b.connections.size())
        return false;
    for (qsizetype index = 0; index < a.connections.size(); ++index)
        if (a.connections[index].trackID != b.connections[index].trackID
            || !sameList(a.connections[index].anchors, b.connections[index].anchors))
            return false;
    return true;
}

bool sameMeasures(const TimelineSnapshot &a, const TimelineSnapshot &b)
{
    return a.selectedStorylineEdge == b.selectedStorylineEdge && a.framesPerSecond == b.framesPerSecond
           && a.pixelsPerSecond == b.pixelsPerSecond && a.trackHeight == b.trackHeight
           && a.trackCornerRadius == b.trackCornerRadius && a.segmentCornerRadius == b.segmentCornerRadius
           && a.minSegmentWidth == b.minSegmentWidth && a.sidebarWidth == b.sidebarWidth
           && a.projectDuration == b.projectDuration && a.tracks.size() == b.tracks.size();
}

// A clip that is a copy of the other: every field equal, its texts and effects the same storage.
// Cheaper than equality, and never true where equality is false; a clip it cannot tell is
// compared field by field. A field added to the clip is added here (the size check says so).
bool isCopy(const TimelineSegmentSnapshot &a, const TimelineSegmentSnapshot &b)
{
    static_assert(sizeof(TimelineSegmentSnapshot) == 440, "compare the new field of TimelineSegmentSnapshot here");
    return sameId(a.id, b.id) && a.start == b.start && a.duration == b.duration && a.sourceStart == b.sourceStart
           && a.sourceEnd == b.sourceEnd && a.speed == b.speed && a.trimDragMode == b.trimDragMode
           && a.assetDuration == b.assetDuration && a.isSelected == b.isSelected && a.fontSize == b.fontSize
           && a.backgroundAlpha == b.backgroundAlpha && a.transitionDuration == b.transitionDuration
           && a.hasFeatureZoom == b.hasFeatureZoom && a.featureZoomDuration == b.featureZoomDuration
           && a.isRecordingOverlay == b.isRecordingOverlay && a.isNativeFit == b.isNativeFit
           && a.isMediaMissing == b.isMediaMissing && sameText(a.name, b.name) && sameText(a.type, b.type)
           && sameText(a.assetURL, b.assetURL) && sameText(a.assetContentHash, b.assetContentHash)
           && sameText(a.text, b.text) && sameText(a.fontName, b.fontName)
           && sameText(a.backgroundColorHex, b.backgroundColorHex) && sameText(a.transitionName, b.transitionName)
           && sharesStorage(a.clipEffects, b.clipEffects);
}

QList<bool> compared(const QList<TimelineSegmentSnapshot> &from, const QList<TimelineSegmentSnapshot> &to)
{
    QList<bool> equalAt(to.size());
    for (qsizetype i = 0; i < to.size(); ++i)
        equalAt[i] = i < from.size() && (isCopy(from[i], to[i]) || from[i] == to[i]);
    return equalAt;
}

} // namespace

void LayerStack::attach(layers::Layer &host) const
{
    if (timelineRootLayer->superlayer())
        return;
    timelineRootLayer->setName(QStringLiteral("TimelineRootLayer"));
    timelineRootLayer->setGeometryFlipped(true);
    timelineRootLayer->setMasksToBounds(false);
    backgroundLayer->setName(QStringLiteral("TimelineBackgroundLayer"));
    backgroundLayer->setGeometryFlipped(true);
    backgroundLayer->setBackgroundColor(Layout::laneBackgroundColor);
    guidesLayer->setName(QStringLiteral("GuidesLayer"));
    guidesLayer->setGeometryFlipped(true);
    guidesLayer->setZPosition(Layout::guidesZPosition);
    trackContainerLayer->setName(QStringLiteral("TrackContainerLayer"));
    trackContainerLayer->setGeometryFlipped(true);
    trackContainerLayer->setZPosition(Layout::trackContainerZPosition);
    interactionOverlayLayer->setName(QStringLiteral("InteractionOverlayLayer"));
    interactionOverlayLayer->setGeometryFlipped(true);
    interactionOverlayLayer->setZPosition(Layout::interactionOverlayZPosition);
    interactionOverlayLayer->setBackgroundColor(std::nullopt);
    host.addSublayer(timelineRootLayer);
    for (const layers::Layer::Ptr &layer : {backgroundLayer, guidesLayer, trackContainerLayer, interactionOverlayLayer})
        timelineRootLayer->addSublayer(layer);
}

void LayerStack::setFrames(const QRectF &bounds) const
{
    for (const layers::Layer::Ptr &layer :
         {timelineRootLayer, backgroundLayer, guidesLayer, trackContainerLayer, interactionOverlayLayer})
        layer->setFrame(bounds);
}

void LayerStack::setContentsScale(double scale) const
{
    for (const layers::Layer::Ptr &layer : {guidesLayer, trackContainerLayer, interactionOverlayLayer})
        layer->setContentsScale(scale);
}

LaneContentView::LaneContentView(QWidget *parent)
    : layers::LayerHostWidget(parent), m_contentInsets(TimelineLaneMeasures::leadingInset, 0, 0, 0),
      m_laneTailPadding(Layout::laneTailPadding)
{
    backingLayer()->setBackgroundColor(Layout::laneBackgroundColor);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::ClickFocus); // takes key events once clicked
    setAcceptDrops(true);
    setMouseTracking(true); // the cursor follows what lies under the pointer
    setContextMenuPolicy(Qt::PreventContextMenu); // the right press opens the lanes' own menus
    m_filmstripProvider = &TimelineFilmstripProvider::shared();
    m_audioProvider = &TimelineAudioVisualizerProvider::shared();
}

LaneContentView::~LaneContentView() = default;

void LaneContentView::setMediaProviders(TimelineFilmstripProvider *filmstrips, TimelineAudioVisualizerProvider *audio)
{
    m_filmstripProvider = filmstrips;
    m_audioProvider = audio;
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

double LaneContentView::backingScale() const
{
    if (const QWindow *handle = window()->windowHandle())
        return handle->devicePixelRatio();
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        return screen->devicePixelRatio();
    return 2;
}

void LaneContentView::installLayerStackIfNeeded()
{
    if (m_isLayerStackInstalled)
        return;
    m_layerStack.attach(*backingLayer());
    m_isLayerStackInstalled = true;
    m_playhead.install(*m_layerStack.timelineRootLayer);
}

void LaneContentView::markForLayout()
{
    setNeedsLayout();
    update();
}

void LaneContentView::setNeedsLayout()
{
    if (m_needsLayout)
        return;
    m_needsLayout = true;
    QCoreApplication::postEvent(this, new QEvent(QEvent::LayoutRequest));
}

void LaneContentView::layoutIfNeeded()
{
    if (m_needsLayout && !m_isLayingOut)
        layout();
}

bool LaneContentView::event(QEvent *event)
{
    if (event->type() == QEvent::LayoutRequest) {
        layoutIfNeeded();
        return true;
    }
    if (event->type() == QEvent::NativeGesture) {
        const auto *gesture = static_cast<QNativeGestureEvent *>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            magnify(gesture->value(), gesture->position());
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

void LaneContentView::resizeEvent(QResizeEvent *event)
{
    layers::LayerHostWidget::resizeEvent(event);
    if (!m_isLayingOut)
        setNeedsLayout();
}

void LaneContentView::paintEvent(QPaintEvent *event)
{
    layoutIfNeeded();
    layers::LayerHostWidget::paintEvent(event);
}

// ---- Snapshot hand-over --------------------------------------------------------------------

void LaneContentView::apply(const TimelineSnapshot &snapshot, bool animated)
{
    if (m_commons.clearInteractionDurationOverrideOnNextSnapshot && !m_trimGesture.state() && !m_clipDragGesture.state()
        && !m_trackDragGesture.state()) {
        m_commons.interactionDurationOverride = 0;
        m_commons.clearInteractionDurationOverrideOnNextSnapshot = false;
    }
    if (showsTheSameAsShown(snapshot))
        return;
    m_scroller.armPendingCommitScrollCompensation();
    m_reorderAnimation.prepare(snapshot, animated);
    m_snapshot = snapshot;
    m_liveshot = m_clipDragGesture.liveshotOver(m_snapshot);
    installLayerStackIfNeeded();
    m_layerStack.setContentsScale(backingScale());
    markForLayout();
}

bool LaneContentView::showsTheSameAsShown(const TimelineSnapshot &snapshot)
{
    m_segmentDiffs.clear();
    bool same = sameMeasures(snapshot, m_snapshot);
    // Every row whose clips are another list is compared whole, unless the host compared them when
    // it mapped them from the list shown: the layout pass reads the result.
    for (qsizetype index = 0; index < snapshot.tracks.size(); ++index) {
        const TimelineTrackSnapshot &track = snapshot.tracks[index];
        const TimelineTrackSnapshot *shown = nullptr;
        if (index < m_snapshot.tracks.size() && m_snapshot.tracks[index].id == track.id)
            shown = &m_snapshot.tracks[index];
        else
            for (const TimelineTrackSnapshot &candidate : m_snapshot.tracks)
                if (candidate.id == track.id) {
                    shown = &candidate;
                    break;
                }
        if (!shown) {
            same = false;
            continue;
        }
        same = same && index < m_snapshot.tracks.size() && sameTrackFields(m_snapshot.tracks[index], track);
        if (sharesStorage(shown->segments, track.segments))
            continue;
        const TimelineSegmentsDiff *mapped = track.segmentsDiff.get();
        TimelineSegmentsDiff diff = mapped && mapped->describes(shown->segments, track.segments)
                                        ? *mapped
                                        : TimelineSegmentsDiff{shown->segments, track.segments,
                                                               compared(shown->segments, track.segments)};
        same = same && shown->segments.size() == track.segments.size()
               && std::all_of(diff.equalAt.cbegin(), diff.equalAt.cend(), [](bool equal) { return equal; });
        m_segmentDiffs.insert(track.id, std::move(diff));
    }
    return same && sameStory(snapshot.storyProjection, m_snapshot.storyProjection);
}

QList<bool> LaneContentView::equalPositions(const QUuid &trackID, const QList<TimelineSegmentSnapshot> &from,
                                            const QList<TimelineSegmentSnapshot> &to) const
{
    if (const auto diff = m_segmentDiffs.constFind(trackID); diff != m_segmentDiffs.cend() && diff->describes(from, to))
        return diff->equalAt;
    return compared(from, to);
}

// ---- Seeking --------------------------------------------------------------------------------

void LaneContentView::seekTo(const QPointF &point)
{
    m_playheadGesture.updatePlayheadDrag(point, false);
    m_snapping.clearSnapGuide();
    m_playhead.unsnap();
    m_playheadGesture.forgetPreviousTime();
}

// ---- Interaction state -------------------------------------------------------------------------

void LaneContentView::publishInteractionState()
{
    const bool active = (m_trackDragGesture.state() && m_trackDragGesture.state()->isActive)
                        || (m_clipDragGesture.state() && m_clipDragGesture.state()->isActive) || m_trimGesture.isRunning()
                        || m_gapTrimGesture.isRunning() || m_playheadGesture.isDraggingPlayhead();
    TimelineHost *coordinator = m_boundCoordinatorForBlocking.data();
    if (!coordinator)
        return;
    if (coordinator->hasActiveTimelineInteraction() != active)
        coordinator->setHasActiveTimelineInteraction(active);
}

void LaneContentView::forEachSegmentLayer(
    const std::function<void(const TimelineSegmentSnapshot &, SegmentLayer &)> &visit) const
{
    for (const TimelineTrackSnapshot &track : m_snapshot.tracks) {
        const auto context = m_trackContexts.constFind(track.id);
        if (context == m_trackContexts.cend())
            continue;
        for (const TimelineSegmentSnapshot &segment : track.segments)
            if (const std::shared_ptr<SegmentLayer> layer = context->segmentLayers.value(segment.id))
                visit(segment, *layer);
    }
}

double LaneContentView::latestDrawnEnd(
    const std::function<std::optional<double>(const TimelineSegmentSnapshot &)> &startOf) const
{
    double end = 0;
    for (const TimelineTrackSnapshot &track : m_snapshot.tracks) {
        if (!m_trackContexts.contains(track.id))
            continue;
        for (const TimelineSegmentSnapshot &segment : track.segments)
            if (const std::optional<double> start = startOf(segment))
                end = std::max(end, *start + segment.duration);
    }
    return end;
}

void LaneContentView::restoreSelectionAppearance()
{
    const LayerTransaction transaction;
    for (const TimelineTrackSnapshot &track : m_liveshot.projectedSnapshot()) {
        const auto context = m_trackContexts.constFind(track.id);
        if (context == m_trackContexts.constEnd())
            continue;
        for (const TimelineSegmentSnapshot &segment : track.segments)
            if (const std::shared_ptr<SegmentLayer> layer = context->segmentLayers.value(segment.id))
                applySelectionLook(*layer, segment.isSelected);
    }
}

void LaneContentView::abortActiveInteractions()
{
    m_inspectorIntent.forget();
    m_playhead.unsnap();
    m_playheadGesture.setSeekingFromLane(false);

    // The marquee first (it restores the selection look), the track drag last (its rows take the
    // frames the clips' gestures left).
    bool foundGesture = false;
    for (LaneGesture *gesture : std::initializer_list<LaneGesture *>{&m_marqueeGesture, &m_clipDragGesture, &m_trimGesture,
                                                                     &m_gapTrimGesture}) {
        if (!gesture->isRunning())
            continue;
        foundGesture = true;
        gesture->abort();
    }
    // The trims' readout fades out (their own endings hide it), as after a release.
    if (foundGesture) {
        const LayerTransaction transaction;
        m_snapping.hideSnapGuide();
    }
    if (m_trackDragGesture.isRunning()) {
        foundGesture = true;
        m_trackDragGesture.abort();
    }
    if (!foundGesture)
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

void LaneContentView::tearDownBindings()
{
    m_playheadGesture.stop();
    m_playhead.unsnap();
    m_laneEditor = nullptr;
    m_scroller.forgetBinding();
    m_tabCompletePreview.clearPrediction();
    m_inspectorIntent.forget();
    m_trackDragGesture.forget();
    publishInteractionState();
    dropSegmentDrag();
    endSegmentTrim();
    m_playheadGesture.abort();
    m_playhead.unsnap();
    m_lastVisibleTrackIDs.clear();
    m_dropTarget.forgetAssetDrop();
    {
        const LayerTransaction transaction;
        m_dropTarget.hideDropPreview();
        m_snapping.hideSnapGuide();
        m_storyOverlays.removeAll();
        m_trimReadout.hideHoverEdgeHighlight();
        m_gapTrimGesture.removeEdgeIndicator();
    }
    m_boundCoordinatorForBlocking.clear();
    m_commons.cursorZone = SegmentHitZone::body;
    m_commons.interactionDurationOverride = 0;
    m_commons.clearInteractionDurationOverrideOnNextSnapshot = false;
    m_scroller.forgetCommitScrollCompensation();
    // The clips stay, their lines and gap blocks went: the next pass draws those again, also when
    // the next coordinator's first snapshot is the one shown.
    setNeedsLayout();
}

void LaneContentView::visibleRectDidChange()
{
    if (m_laneEditor)
        m_laneEditor->observeScrollOffset(m_scroller.visibleRect().x());
    if (m_scroller.takeProgrammaticVisibleRectChange())
        return;
    m_liveshot = m_clipDragGesture.liveshotOver(m_snapshot);
    markForLayout();
}

bool LaneContentView::fitToFullTimeline()
{
    TimelineHost *coordinator = m_boundCoordinatorForBlocking.data();
    if (!coordinator || !m_laneEditor)
        return false;
    m_scroller.forgetZoomAnchor();
    const double duration = contentDuration();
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
        apply(coordinator->buildSnapshot(coordinator->trackSnapshots()), false);
    }
    m_scroller.resetHorizontalScroll();
    return true;
}

void LaneContentView::publishVisibleTrackIDs(const QList<QUuid> &trackIDs)
{
    if (trackIDs == m_lastVisibleTrackIDs)
        return;
    m_lastVisibleTrackIDs = trackIDs;
    if (m_laneEditor)
        m_laneEditor->observeVisibleTracks(trackIDs, trackIDs.isEmpty() ? std::nullopt : std::optional(trackIDs.first()),
                                           trackIDs.isEmpty() ? std::nullopt : std::optional(trackIDs.last()));
}

} // namespace quorvel

namespace quorvel {

void LaneContentView::dropSegmentDrag()
{
    m_clipDragGesture.dropSegmentDrag();
}

void LaneContentView::endSegmentTrim()
{
    m_trimGesture.endSegmentTrim();
}

} // namespace quorvel
