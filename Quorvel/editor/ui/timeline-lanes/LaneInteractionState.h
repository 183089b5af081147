#pragma once

#include "Quorvel/editor/ui/timeline-lanes/LaneClipRunLayer.h"
#include "Quorvel/editor/ui/timeline-lanes/SegmentLayer.h"
#include "Quorvel/editor/ui/timeline-lanes/TransitionBadgeLayer.h"
#include "Quorvel/editor/ui/timeline-lanes/TrackSidebarControlLayer.h"
#include "Quorvel/editor/ui/timeline/TimelineSnapshot.h"
#include "Quorvel/editor/ui/timeline/TracklessDragInterpreter.h"
#include "platform/layers/TextLayer.h"
#include "shared/timeline-model/AssetModel.h"

#include <QColor>
#include <QHash>
#include <QPointF>
#include <QRectF>
#include <QSet>
#include <QUuid>

#include <memory>
#include <optional>

namespace quorvel {

// The values the lane view's gestures share. Each gesture state is created whole when its gesture
// begins, copied out, changed and stored back by its handlers, and dropped when it ends.

enum class SegmentHitZone { body, trimLeft, trimRight };
enum class SegmentTrimInteractionMode { clip, speed };
enum class MetricsMode { hidden, visible };

struct TrackDragState {
    int sequenceID = 0;
    QUuid trackID;
    int originalIndex = 0;
    int currentTimelineIndex = 0;
    layers::Layer::Ptr trackContainer;
    QRectF originalFrame;
    double originalZPosition = 0;
    double visualOffsetY = 0;
    QPointF initialLocation;
    bool didApplyDraggingAppearance = false;
    bool isActive = false;
    QList<QUuid> originalTrackOrder;
    QHash<QUuid, QRectF> allOriginalFrames;
};

struct SegmentDragState {
    int sequenceID = 0;
    QUuid segmentID;
    QUuid originalTrackID;
    QUuid trackID;
    QUuid latestValidTrackID;
    std::shared_ptr<SegmentLayer> segmentLayer;
    QRectF originalFrame;
    QRectF trackFrame;
    QRectF latestValidTrackFrame;
    double grabOffsetX = 0;
    double grabOffsetY = 0;
    QString segmentType;
    double segmentDuration = 0;
    double originalZPosition = 0;
    double originalOpacity = 1;
    QPointF initialLocation;
    double originalStart = 0;
    double latestValidStart = 0;
    double visualStart = 0;
    std::optional<QColor> originalBackgroundColor;
    bool didApplyDraggingAppearance = false;
    bool isActive = false;
    std::optional<TracklessDragResolution> tracklessResolution;
    QHash<QUuid, double> passengerOriginalStarts;
    bool didNotifySpineConnectedLock = false;
    bool hasLiftedVertically = false;
};

struct SegmentTrimState {
    QUuid segmentID;
    SegmentHitZone edge = SegmentHitZone::trimRight;
    SegmentTrimInteractionMode interactionMode = SegmentTrimInteractionMode::clip;
    std::shared_ptr<SegmentLayer> segmentLayer;
    QUuid trackID;
    QRectF trackFrame;
    QRectF originalFrame;
    double originalZPosition = 0;
    double originalOpacity = 1;
    std::optional<QColor> originalBackgroundColor;
    bool didApplyAppearance = false;
    double originalStart = 0;
    double originalDuration = 0;
    double originalSourceStart = 0;
    double originalSourceEnd = 0;
    double originalSpeed = 1;
    double clipSpan = 0;
    QPointF initialLocation;
    double minStart = 0;
    double maxEnd = 0;
    double minDuration = 0;
    double assetEndLimit = 0;
    std::optional<double> assetDuration;
    QString segmentType;
    double frameHeight = 0;
    double originalWaveformOffsetX = 0;
    double currentStart = 0;
    double currentDuration = 0;
    double currentSpeed = 1;
    bool wasClampedByNeighbor = false;
    bool isPinnedAtLimit = false;
};

struct GapTrimState {
    std::optional<QUuid> leftSegmentID;
    std::optional<QUuid> rightSegmentID;
    QUuid primaryTrackID;
    SegmentHitZone edge = SegmentHitZone::body;
    double originalGapDuration = 0;
    double rightClipStart = 0;
    QPointF initialLocation;
    double currentDuration = 0;
    bool isPinnedAtLimit = false;
};

// What the gestures share, held once by the lanes: the length the lanes keep while a gesture
// runs, and the zone the cursor shows.
struct LaneGestureCommons {
    double interactionDurationOverride = 0;
    // The next snapshot drops the override (a committed edit brings the new length).
    bool clearInteractionDurationOverrideOnNextSnapshot = false;
    SegmentHitZone cursorZone = SegmentHitZone::body;
};

struct MarqueeSelectionState {
    QPointF anchor;
    QPointF current;
    bool isActive = false;
    QSet<QUuid> pendingIDs;
    QSet<QUuid> baselineIDs;
    bool seeksPlayheadOnClick = false;
};

struct HoverPreviewState {
    enum class PreviewType { add, paste, split };
    std::optional<QUuid> trackID;
    std::optional<QPointF> clickLocation;
    std::optional<AssetModelType> trackType;
    std::optional<QUuid> segmentID;
    std::optional<PreviewType> previewType;
};

struct AssetDropContext {
    struct ResolvedItem {
        AssetModel asset;
        QUuid requestedTrackID;
        double start = 0;
        double duration = 0;
    };
    QUuid trackID;
    QList<ResolvedItem> items;
};

// The layers of one track row: the container holds the sidebar, the lane and the highlight.
struct TrackRenderContext {
    layers::Layer::Ptr container;
    layers::Layer::Ptr sidebar;
    layers::Layer::Ptr lane;
    std::shared_ptr<layers::TextLayer> nameLayer;
    std::shared_ptr<layers::TextLayer> typeLayer;
    std::shared_ptr<TrackSidebarControlLayer> sidebarControlLayer;
    layers::Layer::Ptr highlightOverlay;
    QHash<QUuid, std::shared_ptr<SegmentLayer>> segmentLayers;
    QHash<QUuid, std::shared_ptr<TransitionBadgeLayer>> transitionBadgeLayers;
    // The row's clips too narrow for a layer of their own, under its clip layers.
    std::shared_ptr<LaneClipRunLayer> clipRuns;
};

struct SegmentHit {
    TimelineTrackSnapshot track;
    TimelineSegmentSnapshot segment;
    std::shared_ptr<SegmentLayer> segmentLayer;
    QRectF trackFrame;
    SegmentHitZone zone = SegmentHitZone::body;
};

// The key of a storyline gap's layer: the clips on either side (none counts as its own value).
struct StoryGapLayerKey {
    std::optional<QUuid> leftSegmentID;
    std::optional<QUuid> rightSegmentID;
    bool operator==(const StoryGapLayerKey &) const = default;
};

inline size_t qHash(const StoryGapLayerKey &key, size_t seed = 0)
{
    const auto part = [](const std::optional<QUuid> &id, size_t h) {
        return id ? qHashMulti(h, 1, *id) : qHashMulti(h, 0);
    };
    return part(key.rightSegmentID, part(key.leftSegmentID, seed));
}

// The lanes' fixed layers, in their drawing order under the view's backing layer.
struct LayerStack {
    layers::Layer::Ptr timelineRootLayer = layers::Layer::make();
    layers::Layer::Ptr backgroundLayer = layers::Layer::make();
    layers::Layer::Ptr guidesLayer = layers::Layer::make();
    layers::Layer::Ptr trackContainerLayer = layers::Layer::make();
    layers::Layer::Ptr interactionOverlayLayer = layers::Layer::make();

    // Names, z positions and order under `host`, once.
    void attach(layers::Layer &host) const;
    // All five span the view.
    void setFrames(const QRectF &bounds) const;
    // The layers that hold drawn content take the backing scale.
    void setContentsScale(double scale) const;
};

struct PendingTrackAutoReorderAnimation {
    QHash<QUuid, QRectF> startFramesByTrackID;
};

struct PendingZoomAnchor {
    double sourcePixelsPerSecond = 0;
    double expectedPixelsPerSecond = 0;
    double viewportX = 0;
    double preservedTime = 0;
};

// One publication of the lanes' layout figures for the metrics overlay.
struct TimelineLaneMetrics {
    double fps = 0;
    double layoutDurationMS = 0;
    int totalTrackCount = 0;
    int renderedTrackCount = 0;
    int activeSegmentCount = 0;
    int pooledSegmentCount = 0;
    int trackLayerCount = 0;
    bool operator==(const TimelineLaneMetrics &) const = default;
};

} // namespace quorvel
