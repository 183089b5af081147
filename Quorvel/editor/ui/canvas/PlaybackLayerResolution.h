#pragma once

#include "Quorvel/editor/document/canvas-geometry/SegmentPlacements.h"
#include "platform/foundation/Clock.h"
#include "shared/timeline-model/TrackRowModel.h"

#include <QList>

#include <functional>
#include <optional>

namespace quorvel::canvas {

// What the playback canvas shows at one evaluation, rebuilt every time and never stored.
struct PlaybackLayers {
    // The canvas draws the frame itself instead of showing the player's picture; never set here.
    bool useSoftwareLayers = false;
    QList<TrackRowModel> tracks; // normalised
    // The layers at the playhead, then the lookahead videos, then the bridged images.
    QList<CanvasLayerPlacement> placements;
};

struct PlaybackLayerInputs {
    QList<TrackRowModel> playbackTracks; // as stored
    qint64 draftFPS = 30;
    QSizeF draftSize;
    QSizeF canvasSize;
    double playhead = 0;
    NativeSizeFunction nativeSize;
};

// Normalises the tracks, places the layers at the playhead and appends the early mounts; writes
// the quarter-video mount lines under the playback switch.
PlaybackLayers resolvePlaybackLayers(const PlaybackLayerInputs &inputs);

// The identifiers of the two playhead tasks: the prewarm restarts every 0.1 s of playhead movement,
// the diagnostics every 0.05 s. None for a playhead that is not a number, which runs neither.
std::optional<qint64> playbackPrewarmBucket(double playhead);
std::optional<qint64> playbackDiagnosticsBucket(double playhead);

// The timing line of one evaluation of the playback contents, under the playback switch only:
// with it off, neither the clock nor the playhead is read.
void logPlaybackCanvasBodyEval(bool unified, qsizetype placementCount, qsizetype trackCount, Clock::TimePoint startedAt,
                               const std::function<double()> &playhead);

} // namespace quorvel::canvas
