/*
 * Turns track sets and z values into the keys that decide which playback track covers which.
 * layeringContexts gives each track a priority, a z and an order; sortTopFirst compares those keys
 * to sort track IDs, and compositorMaps splits the same keys into three maps for the compositor.
 * Feed both from the same contexts, or the instruction order and the compositor's order drift
 * apart.
 */
#include "Quorvel/editor/rendering/playback/PlaybackTrackLayerOrdering.h"

#include <algorithm>
#include <limits>
#include <tuple>

namespace quorvel::PlaybackTrackLayerOrdering {

std::optional<LayerBucket> layerBucket(int rawValue)
{
    if (rawValue < 0 || rawValue > 3)
        return std::nullopt;
    return static_cast<LayerBucket>(rawValue);
}

QList<TrackLayeringContext> layeringContexts(const QList<TrackID> &trackIDs, const QSet<TrackID> &overlayTrackIDs,
                                             const QSet<TrackID> &transitionTrackIDs,
                                             std::optional<TrackID> backgroundTrackID,
                                             const QHash<TrackID, double> &zIndexByTrackID,
                                             const QHash<TrackID, qint64> &orderByTrackID)
{
    // Taken over the whole hash, including tracks that are not in trackIDs. With z values 5 and
    // -2, overlays get 1005 and the background -1002; with an empty hash they get 1000 and -1000.
    std::optional<double> minimumZ;
    std::optional<double> maximumZ;
    for (const double z : zIndexByTrackID) {
        minimumZ = minimumZ ? std::min(*minimumZ, z) : z;
        maximumZ = maximumZ ? std::max(*maximumZ, z) : z;
    }
    QList<TrackID> ascending = trackIDs;
    std::sort(ascending.begin(), ascending.end());
    QHash<TrackID, qint64> fallbackOrder;
    // Ranks follow ascending ID, not list position: IDs 7, 3, 5 rank 2, 0, 1. A repeated ID keeps
    // its last rank.
    for (qsizetype rank = 0; rank < ascending.size(); ++rank)
        fallbackOrder.insert(ascending[rank], rank);

    QList<TrackLayeringContext> contexts;
    contexts.reserve(trackIDs.size());
    for (const TrackID id : trackIDs) {
        TrackLayeringContext context;
        context.trackID = id;
        if (overlayTrackIDs.contains(id)) {
            context.bucket = LayerBucket::overlay;
            context.bucketPriorityTopFirst = 0;
            context.resolvedTrackZ = maximumZ.value_or(0) + 1000;
        } else if (transitionTrackIDs.contains(id) || backgroundTrackID != id) {
            // Membership in the transition set wins over being the background, and without a
            // background ID every track that is no overlay lands here. The bucket differs but the
            // priority does not, so z decides between transition and base; a track without a z
            // takes the lowest known one.
            context.bucket = transitionTrackIDs.contains(id) ? LayerBucket::transition : LayerBucket::base;
            context.bucketPriorityTopFirst = 1;
            context.resolvedTrackZ = zIndexByTrackID.contains(id) ? zIndexByTrackID.value(id) : minimumZ.value_or(0);
        } else {
            context.bucket = LayerBucket::background;
            context.bucketPriorityTopFirst = 2;
            context.resolvedTrackZ = minimumZ.value_or(0) - 1000;
        }
        context.trackOrder = orderByTrackID.contains(id)  ? orderByTrackID.value(id)
                           : fallbackOrder.contains(id) ? fallbackOrder.value(id)
                                                        : std::numeric_limits<qint64>::max();
        contexts.append(context);
    }
    return contexts;
}

void sortTopFirst(QList<TrackID> &trackIDs, const QHash<TrackID, TrackLayeringContext> &contexts)
{
    const auto key = [&contexts](TrackID id) {
        const auto found = contexts.constFind(id);
        if (found == contexts.constEnd())
            return std::make_tuple(std::numeric_limits<int>::max(), std::numeric_limits<double>::max(),
                                   std::numeric_limits<qint64>::max(), id);
        // z descends: compare its negation.
        return std::make_tuple(found->bucketPriorityTopFirst, -found->resolvedTrackZ, found->trackOrder, id);
    };
    // The ID closes the tuple, so tracks equal in priority, z and order still sort the same way
    // whatever the input order.
    std::sort(trackIDs.begin(), trackIDs.end(), [&key](TrackID a, TrackID b) { return key(a) < key(b); });
}

CompositorMaps compositorMaps(const QList<TrackLayeringContext> &contexts)
{
    CompositorMaps maps;
    // For a repeated track ID the later context overwrites the earlier one in all three maps.
    for (const auto &context : contexts) {
        maps.trackZIndexMap.insert(context.trackID, context.resolvedTrackZ);
        maps.trackPriorityMap.insert(context.trackID, context.bucketPriorityTopFirst);
        maps.trackOrderMap.insert(context.trackID, context.trackOrder);
    }
    return maps;
}

} // namespace quorvel::PlaybackTrackLayerOrdering
