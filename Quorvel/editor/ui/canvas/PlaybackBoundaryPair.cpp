/*
 * Finds where a video hands over to an image, and builds layers for segments that are about to
 * start so they are mounted ahead of time. PlaybackBoundaryPair::pairs matches images with the
 * videos they follow; boundaryBridgePlacements keeps the matches that are imminent and nearly
 * gapless and places their images. lookaheadVideoPlacements does the same for partial-canvas
 * videos without using pairs. Both go through earlyMountPlacements, which differs by time window,
 * filter and placing function. Segments listed in placedIDs are left out, so a layer isn't added
 * twice.
 */
#include "Quorvel/editor/ui/canvas/PlaybackBoundaryPair.h"

#include "Quorvel/editor/ui/canvas/PlaybackTrackNormalization.h"
#include "platform/foundation/NumberFormat.h"

#include <algorithm>
#include <cmath>

namespace quorvel::canvas {

namespace {

// Images pair with videos that end up to this long after the image begins.
constexpr double boundaryPairOverlap = 0.1;

// Points into the track list handed to pairs(), so it mustn't outlive that call; the resulting
// pairs hold copies.
struct BoundaryTrackSegment {
    const TrackRowModel *track = nullptr;
    const SegmentModel *segment = nullptr;
};

// Packages the segments between the playhead and the playhead plus the window that pass the
// filter. Those for which the placing function returns none are dropped, so the result can be
// shorter than the package list.
QList<CanvasLayerPlacement> earlyMountPlacements(const PlaybackEarlyMountInputs &inputs, double window,
                                                 const SegmentFilter &filter,
                                                 const std::function<std::optional<CanvasLayerPlacement>(
                                                     const SegmentPlacementPackage &)> &place)
{
    QList<CanvasLayerPlacement> placements;
    const QList<SegmentPlacementPackage> packages = SegmentPlacementPackage::make(
        inputs.tracks, inputs.nativeSize, filter, inputs.draftSize, {inputs.playhead, inputs.playhead + window});
    for (const SegmentPlacementPackage &package : packages) {
        if (std::optional<CanvasLayerPlacement> placement = place(package))
            placements.append(std::move(*placement));
    }
    return placements;
}

} // namespace

// Videos and images are gathered across all tracks first, so a pair can span two tracks and track
// order doesn't decide which video is found.
QList<PlaybackBoundaryPair> PlaybackBoundaryPair::pairs(const QList<TrackRowModel> &tracks)
{
    QList<BoundaryTrackSegment> videos;
    QList<BoundaryTrackSegment> images;
    for (const TrackRowModel &track : tracks) {
        for (const SegmentModel &segment : track.segments) {
            if (segment.type == AssetModelType::video)
                videos.append({&track, &segment});
            else if (segment.type == AssetModelType::image)
                images.append({&track, &segment});
        }
    }

    QList<PlaybackBoundaryPair> result;
    for (const BoundaryTrackSegment &image : images) {
        const double start = image.segment->targetStart;
        const BoundaryTrackSegment *latest = nullptr;
        for (const BoundaryTrackSegment &video : videos) {
            const double end = video.segment->targetEnd();
            // Picks the latest-ending video that ends no more than 0.1 s after the image starts.
            // For an image at 5.0 and videos ending at 4.0, 5.05 and 5.3, the limit is 5.1 and the
            // one ending at 5.05 wins. On equal ends the first one found stays. There is no lower
            // limit, so a video that ended long before still pairs, with a large gap.
            if (end <= start + boundaryPairOverlap && (!latest || end > latest->segment->targetEnd()))
                latest = &video;
        }
        if (!latest)
            continue;
        PlaybackBoundaryPair pair;
        pair.outgoingTrackID = latest->track->id;
        pair.outgoingTrackName = latest->track->trackName;
        pair.incomingTrackID = image.track->id;
        pair.incomingTrackName = image.track->trackName;
        pair.outgoing = *latest->segment;
        pair.incoming = *image.segment;
        pair.boundaryTime = start;
        // Positive for a pause between the two, negative for an overlap: 5.0 minus 5.05 gives
        // -0.05.
        pair.gap = start - latest->segment->targetEnd();
        // The end is exclusive, so a video ending exactly at the image's start isn't counted,
        // while one running from 3.0 to 5.05 is.
        pair.activeVideoCountAtBoundary = int(std::count_if(videos.cbegin(), videos.cend(), [start](const auto &video) {
            return video.segment->targetStart <= start && video.segment->targetEnd() > start;
        }));
        result.append(std::move(pair));
    }
    return result;
}

double playbackBridgeLeadWindow(double fps)
{
    // Slightly more than two frames, but at least 0.033 s. At 30 fps this gives 0.07 s; at 120 fps
    // 2.1 / 120 is 0.0175, so the minimum applies. Rates below 1 count as 1, which avoids dividing
    // by zero.
    return std::max(2.1 / std::max(fps, 1.0), 0.033);
}

QList<CanvasLayerPlacement> boundaryBridgePlacements(const PlaybackEarlyMountInputs &inputs)
{
    const double fps = playbackEffectiveFPS(inputs.draftFPS);
    const double lead = playbackBridgeLeadWindow(fps);
    const double tolerance = playbackFrameTolerance(fps);
    QSet<QUuid> bridgeIDs;
    for (const PlaybackBoundaryPair &pair : PlaybackBoundaryPair::pairs(inputs.tracks)) {
        const double ahead = pair.boundaryTime - inputs.playhead;
        // An image that has already started needs no bridge, hence the strict comparison. With a
        // lead of 0.07 s and a boundary at 5.0, a playhead at 4.95 qualifies while 4.90 is too
        // early and 5.0 too late. Larger gaps or overlaps than the frame tolerance are left alone.
        if (ahead > 0 && ahead <= lead && std::abs(pair.gap) <= tolerance)
            bridgeIDs.insert(pair.incoming.id);
    }
    if (bridgeIDs.isEmpty())
        return {};
    const double playhead = inputs.playhead;
    const SegmentFilter filter = [&](const SegmentModel &segment) {
        return segment.type == AssetModelType::image && !inputs.placedIDs.contains(segment.id)
               && bridgeIDs.contains(segment.id) && segment.targetStart > playhead;
    };
    return earlyMountPlacements(inputs, lead, filter, [&](const SegmentPlacementPackage &package) {
        return bridgePlacement(package, inputs.canvasSize, playhead, lead);
    });
}

std::optional<CanvasLayerPlacement> bridgePlacement(const SegmentPlacementPackage &package, QSizeF canvasSize,
                                                    double playhead, double leadWindow)
{
    std::optional<CanvasLayerPlacement> placement = CanvasLayerPlacement::make(package, canvasSize, 1.0);
    if (!placement)
        return std::nullopt;
    // Logged after the placement succeeded, so a line here means a bridge layer was really made.
    if (playbackDebugEnabled()) {
        writeCanvasPlaybackLine(QStringLiteral("[PlaybackBoundaryBridge] seg=") + playbackLogID(package.segment.id)
                                + QStringLiteral(" deltaToStart=")
                                + formatFixed(package.segment.targetStart - playhead, 3)
                                + QStringLiteral(" lead=") + formatFixed(leadWindow, 3));
    }
    return placement;
}

QList<CanvasLayerPlacement> lookaheadVideoPlacements(const PlaybackEarlyMountInputs &inputs)
{
    const double playhead = inputs.playhead;
    const SegmentFilter filter = [&](const SegmentModel &segment) {
        // A missing fit mode passes as not native, but a missing layout preset is rejected along
        // with the full one. The strict start test leaves out videos already under way.
        return segment.type == AssetModelType::video && segment.fitMode != VideoFitMode::native && segment.layoutPreset
               && *segment.layoutPreset != VideoLayoutPreset::full && segment.targetStart > playhead
               && !inputs.placedIDs.contains(segment.id);
    };
    return earlyMountPlacements(inputs, playbackLookaheadWindow, filter, [&](const SegmentPlacementPackage &package) {
        return CanvasLayerPlacement::make(package, inputs.canvasSize, 1.0);
    });
}

} // namespace quorvel::canvas
