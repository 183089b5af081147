#pragma once

#include "Quorvel/editor/document/canvas-geometry/SegmentPlacements.h"
#include "Quorvel/editor/rendering/playback-layers/CanvasPlaybackImageCache.h"
#include "shared/timeline-model/AssetModel.h"
#include "shared/timeline-model/TrackRowModel.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace quorvel {
class AssetSnapshotManager;
}

namespace quorvel::canvas {

// Where playback reads the pictures of image segments from: the project's assets and, when the
// project keeps snapshots, its snapshot manager.
struct PlaybackImageSources {
    QList<AssetModel> assets;
    std::shared_ptr<AssetSnapshotManager> snapshotManager;

    // The first asset with the segment's key; none without a key or when it left the project.
    std::optional<AssetModel> assetOf(const SegmentModel &segment) const;
    // The asset's snapshot file when there is one, else its playback file.
    QString filePath(const AssetModel &asset) const;
};

// One decoded picture playback can show: the content hash (the file path when the asset has no
// hash), the crop and both flips.
QString playbackImagePrewarmKey(const SegmentModel &segment, const AssetModel &asset, const QString &filePath);

// One request per distinct picture the image segments of `tracks` show, in order of first
// appearance (track order, then segment order); segments without an asset are left out.
QList<PlaybackImagePrewarmRequest> playbackImagePrewarmRequests(const QList<TrackRowModel> &tracks,
                                                                const PlaybackImageSources &sources);

// Hands `cache` every distinct picture of the timeline's image segments and completes when the
// cache has decoded them all; at once, without a log line, when there is none. Playback starts
// after it, so the first frames draw from memory.
QCoro::Task<> prewarmPlaybackImagesForSetup(QList<TrackRowModel> tracks, PlaybackImageSources sources,
                                            PlaybackImageCache &cache);

// What the boundary prewarm looks at, once per 0.1 s of playhead movement during playback.
struct PlaybackBoundaryPrewarmInputs {
    QList<TrackRowModel> tracks;
    PlaybackImageSources sources;
    NativeSizeFunction nativeSize;
    QSizeF draftSize;
    double playhead = 0;
    bool isPlayingInPlaybackMode = false;
};

// How far ahead of the playhead the boundary prewarm schedules decodes.
inline constexpr double playbackBoundaryPrewarmWindow = 1.0;

// Schedules the decode of every image segment within the next second in `cache`; nothing while
// playback is paused or outside the playback mode. Never waits. Returns the number of images
// looked at.
int prewarmBoundaryImages(const PlaybackBoundaryPrewarmInputs &inputs, PlaybackImageCache &cache);

} // namespace quorvel::canvas
