#pragma once

#include "Quorvel/editor/document/canvas-geometry/SegmentPlacements.h"
#include "shared/timeline-model/TrackRowModel.h"

#include <QList>
#include <QSizeF>
#include <QString>

#include <optional>

namespace quorvel::canvas {

// One diagnostics run near the playhead: the tracks as stored, the normalised ones, and the
// layers the canvas placed from them.
struct PlaybackDiagnosticsInputs {
    QList<TrackRowModel> rawTracks;
    QList<TrackRowModel> normalizedTracks;
    QList<CanvasLayerPlacement> placements;
    bool useSoftwareLayers = false;
    bool inPlaybackMode = false;
    double playhead = 0;
    QSizeF draftSize;
    QSizeF canvasSize;
    NativeSizeFunction nativeSize;
};

// The playback log lines around clip boundaries, written only under the "playback" debug switch
// (with it off nothing is computed). One per canvas: it remembers which renderer it last reported.
class PlaybackBoundaryDiagnostics {
public:
    // The summary line and one line per video-to-image boundary within 0.6 s of the playhead,
    // after a mode-switch line whenever the renderer differs from the last run's. Playback mode only.
    void logBoundaryDiagnostics(const PlaybackDiagnosticsInputs &inputs);

    // For each quarter- or half-canvas video of the stored tracks that started up to 0.2 s ago or
    // starts within 0.08 s: whether it has a layer, and that layer's frame.
    static void logBoundarySegments(const QList<TrackRowModel> &rawTracks, const QList<CanvasLayerPlacement> &placements,
                                    double playhead);

    // "[CanvasView] " and the message, under the same switch.
    static void logCanvasDebug(const QString &message);

    std::optional<bool> lastUnifiedMode() const { return m_lastUnifiedMode; }

private:
    std::optional<bool> m_lastUnifiedMode;
};

} // namespace quorvel::canvas
