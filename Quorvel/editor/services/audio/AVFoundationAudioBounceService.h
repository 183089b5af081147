#pragma once

#include "shared/workspace/Draft.h"

#include <QString>

#include <QCoroTask>

#include <memory>

namespace quorvel {

class AssetSnapshotManager;

// Renders the sound of a draft's timeline into one M4A file without playing it, for the
// frame-rendered export. In place of the platform's offline audio engine: ffmpeg decodes each
// audible clip's stretch of its source at the clip's speed (a tempo change that keeps the pitch)
// into the mix format, our render loop mixes the clips at their timeline positions and applies
// every track's volume envelope from the envelope planner at its exact frame, the mix goes to an
// intermediate "bounce_temp_<UUID>.caf" beside the output, and ffmpeg converts that to AAC.
// The intermediate and the decoded clips are removed on every way out.
//
// Tracks and clips of volume 0.001 or less are skipped; so are clips without a known asset, a
// video clip whose file has no sound, a clip whose file cannot be opened, and clips with a speed
// that is not a positive number, a time that is not finite, or a source end before its start.
class AVFoundationAudioBounceService {
public:
    AVFoundationAudioBounceService() = delete;

    // Renders on a thread of the blocking executor and completes on the caller's thread with the
    // output path. Throws AVFoundationAudioBounceError (noAudioTracks when nothing was audible),
    // or FileSystemError unchanged when an earlier output cannot be deleted or a block of the mix
    // cannot be read or written. An earlier file at outputPath is gone whatever the outcome.
    static QCoro::Task<QString> bounce(Draft draft, QString outputPath,
                                       std::shared_ptr<AssetSnapshotManager> snapshotManager = nullptr);

    // Converts the intermediate PCM file into an M4A at `to`, deleting a file already there
    // first (its failure thrown as FileSystemError). Throws AVFoundationAudioBounceError
    // (conversionFailed). Blocking.
    static void convertToM4A(const QString &from, const QString &to);

    // The launch flag that turns the edge ramps off.
    static inline const QString noEdgeRampsFlag = QStringLiteral("--no-bounce-edge-ramps");
};

} // namespace quorvel
