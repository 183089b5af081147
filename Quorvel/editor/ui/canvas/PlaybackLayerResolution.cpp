/*
 * Builds the list of layers playback draws for one playhead position, and cuts the playhead into
 * coarse steps that other work can be keyed on. resolvePlaybackLayers is a single pass without
 * stored state: normalised tracks feed the placement at the playhead, and both feed the two
 * early-mount steps whose results are appended. The bucket functions share playheadBucket and
 * differ only in their rate.
 */
#include "Quorvel/editor/ui/canvas/PlaybackLayerResolution.h"

#include "Quorvel/editor/ui/canvas/PlaybackBoundaryDiagnostics.h"
#include "Quorvel/editor/ui/canvas/PlaybackBoundaryPair.h"
#include "Quorvel/editor/ui/canvas/PlaybackTrackNormalization.h"
#include "platform/foundation/NumberFormat.h"

#include <QSet>

#include <cmath>
#include <limits>

namespace quorvel::canvas {

namespace {

// Numbers the step the playhead lies in: 2.37 s gives 23 at 10 steps per second and 47 at 20.
// Rounding goes down, so -0.05 s at 10 per second is step -1, not 0.
std::optional<qint64> playheadBucket(double playhead, double perSecond)
{
    const double scaled = std::floor(playhead * perSecond);
    // Converting a double outside the range of qint64 is undefined, so infinities, NaN and
    // anything beyond half that range end here.
    if (!std::isfinite(scaled) || std::abs(scaled) > double(std::numeric_limits<qint64>::max() / 2))
        return std::nullopt;
    return qint64(scaled);
}

} // namespace

PlaybackLayers resolvePlaybackLayers(const PlaybackLayerInputs &inputs)
{
    PlaybackLayers layers;
    layers.tracks = normalizedPlaybackTracks(inputs.playbackTracks, inputs.draftFPS);
    layers.placements = CanvasLayerPlacement::placements(layers.tracks, inputs.nativeSize, {}, inputs.draftSize,
                                                         inputs.canvasSize, inputs.playhead, 1.0);
    PlaybackEarlyMountInputs early;
    early.tracks = layers.tracks;
    for (const CanvasLayerPlacement &placement : layers.placements)
        early.placedIDs.insert(placement.segment.id);
    early.nativeSize = inputs.nativeSize;
    early.draftSize = inputs.draftSize;
    early.canvasSize = inputs.canvasSize;
    early.playhead = inputs.playhead;
    early.draftFPS = inputs.draftFPS;
    // Both lists are computed before either is appended, so each sees only the layers at the
    // playhead in placedIDs.
    const QList<CanvasLayerPlacement> lookahead = lookaheadVideoPlacements(early);
    const QList<CanvasLayerPlacement> bridge = boundaryBridgePlacements(early);
    layers.placements += lookahead;
    layers.placements += bridge;
    // The diagnostics get the tracks as stored, not the normalised ones, beside the complete list
    // of placements.
    PlaybackBoundaryDiagnostics::logBoundarySegments(inputs.playbackTracks, layers.placements, inputs.playhead);
    return layers;
}

std::optional<qint64> playbackPrewarmBucket(double playhead)
{
    return playheadBucket(playhead, 10);
}

std::optional<qint64> playbackDiagnosticsBucket(double playhead)
{
    return playheadBucket(playhead, 20);
}

void logPlaybackCanvasBodyEval(bool unified, qsizetype placementCount, qsizetype trackCount, Clock::TimePoint startedAt,
                               const std::function<double()> &playhead)
{
    if (!playbackDebugEnabled())
        return;
    // The interval covers everything since the caller took startedAt; an empty playhead function
    // is logged as 0.
    const double elapsedMs = std::chrono::duration<double, std::milli>(Clock::shared()->now() - startedAt).count();
    writeCanvasPlaybackLine(QStringLiteral("[CanvasView] \u23F1 playbackCanvasContents bodyEval=")
                            + formatFixed(elapsedMs, 1) + QStringLiteral("ms unified=")
                            + (unified ? QStringLiteral("true") : QStringLiteral("false"))
                            + QStringLiteral(" placements=") + QString::number(placementCount)
                            + QStringLiteral(" tracks=") + QString::number(trackCount)
                            + QStringLiteral(" playhead=") + formatFixed(playhead ? playhead() : 0.0, 3));
}

} // namespace quorvel::canvas
