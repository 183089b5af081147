#pragma once

#include "Quorvel/editor/document/canvas-geometry/SegmentPlacements.h"
#include "shared/timeline-model/TrackRowModel.h"

#include <QList>
#include <QSet>
#include <QUuid>

#include <optional>

namespace quorvel::canvas {

// A video that ends at (or a little before or after) the start of an image: where playback
// bridges the cut and what its diagnostics report.
struct PlaybackBoundaryPair {
    QUuid outgoingTrackID;
    QString outgoingTrackName;
    QUuid incomingTrackID;
    QString incomingTrackName;
    SegmentModel outgoing; // the video that ends
    SegmentModel incoming; // the image that begins
    double boundaryTime = 0; // the image's start, seconds
    double gap = 0; // boundaryTime minus the video's end; negative when the video overlaps the image
    int activeVideoCountAtBoundary = 0; // videos on any track covering boundaryTime

    // One pair per image that some video ends no later than 0.1 s after it begins: with the video
    // of the latest end (the first of equal ends). In image order: track order, then segment order.
    static QList<PlaybackBoundaryPair> pairs(const QList<TrackRowModel> &tracks);
};

// How long before a boundary its image is mounted: 2.1 frames, at least 0.033 s.
double playbackBridgeLeadWindow(double fps);

// How long before its start a quarter- or half-canvas video is mounted.
inline constexpr double playbackLookaheadWindow = 0.12;

// What both early-mount steps place from: the normalised tracks and the layers already placed.
struct PlaybackEarlyMountInputs {
    QList<TrackRowModel> tracks;
    QSet<QUuid> placedIDs;
    NativeSizeFunction nativeSize;
    QSizeF draftSize;
    QSizeF canvasSize;
    double playhead = 0;
    qint64 draftFPS = 30;
};

// The images whose boundary (a pair with |gap| within the frame tolerance) lies within the lead
// window after the playhead and that are not placed yet.
QList<CanvasLayerPlacement> boundaryBridgePlacements(const PlaybackEarlyMountInputs &inputs);

// The layer of one bridged image, none when its geometry gives no handshake.
std::optional<CanvasLayerPlacement> bridgePlacement(const SegmentPlacementPackage &package, QSizeF canvasSize,
                                                    double playhead, double leadWindow);

// The quarter- and half-canvas videos (not native fit) starting within the lookahead window after
// the playhead that are not placed yet.
QList<CanvasLayerPlacement> lookaheadVideoPlacements(const PlaybackEarlyMountInputs &inputs);

} // namespace quorvel::canvas
