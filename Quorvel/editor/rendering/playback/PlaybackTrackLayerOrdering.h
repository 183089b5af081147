#pragma once

#include <QHash>
#include <QList>
#include <QSet>

#include <cstdint>
#include <optional>

namespace quorvel {

// The stacking order of a playback composition's video tracks, decided once per build: the layer
// instructions are listed in it and the alpha compositor receives it as its priority, z and order
// maps. Overlays lie on top, the background at the bottom; base and transition tracks share one
// priority and interleave by z, then order, then track ID.
namespace PlaybackTrackLayerOrdering {

using TrackID = std::int32_t;

enum class LayerBucket { overlay = 0, transition = 1, base = 2, background = 3 };
// None outside 0…3.
std::optional<LayerBucket> layerBucket(int rawValue);

struct TrackLayeringContext {
    TrackID trackID = 0;
    LayerBucket bucket = LayerBucket::base;
    int bucketPriorityTopFirst = 0; // lower is nearer the top
    double resolvedTrackZ = 0;      // higher is nearer the top within a priority
    qint64 trackOrder = 0;          // lower is nearer the top within equal z
    bool operator==(const TrackLayeringContext &) const = default;
};

struct CompositorMaps {
    QHash<TrackID, double> trackZIndexMap;
    QHash<TrackID, int> trackPriorityMap;
    QHash<TrackID, qint64> trackOrderMap;
};

// One context per track ID, in the given order.
QList<TrackLayeringContext> layeringContexts(const QList<TrackID> &trackIDs, const QSet<TrackID> &overlayTrackIDs,
                                             const QSet<TrackID> &transitionTrackIDs,
                                             std::optional<TrackID> backgroundTrackID,
                                             const QHash<TrackID, double> &zIndexByTrackID,
                                             const QHash<TrackID, qint64> &orderByTrackID);
// Top first; a track without context sorts after every track with one.
void sortTopFirst(QList<TrackID> &trackIDs, const QHash<TrackID, TrackLayeringContext> &contexts);
CompositorMaps compositorMaps(const QList<TrackLayeringContext> &contexts);

} // namespace PlaybackTrackLayerOrdering

} // namespace quorvel
