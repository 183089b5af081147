/*
 * Turns the image segments of a set of tracks into decode work for the image cache. Before
 * playback, the setup path gathers one request per distinct picture across all tracks and awaits
 * the batch; during playback, the boundary path schedules only the images in a window after the
 * playhead and returns without waiting. Both look up asset and file through PlaybackImageSources
 * and skip a segment whose asset is not found.
 */
#include "Quorvel/editor/ui/canvas/PlaybackImagePrewarm.h"

#include "Quorvel/editor/services/asset-ingest/AssetSnapshotManager.h"
#include "Quorvel/editor/ui/canvas/PlaybackTrackNormalization.h"
#include "Quorvel/editor/ui/canvas/VideoFrameIdentity.h"
#include "platform/foundation/NumberFormat.h"

#include <QSet>

namespace quorvel::canvas {

// A segment without a key and a key that no asset has both give nothing. The search is linear and
// returns a copy of the first match.
std::optional<AssetModel> PlaybackImageSources::assetOf(const SegmentModel &segment) const
{
    if (!segment.assetKey)
        return std::nullopt;
    for (const AssetModel &asset : assets) {
        if (asset.assetKey == *segment.assetKey)
            return asset;
    }
    return std::nullopt;
}

// A snapshot takes precedence over the asset's own file. The fallback is an empty string when the
// URL is not a local file.
QString PlaybackImageSources::filePath(const AssetModel &asset) const
{
    if (snapshotManager) {
        if (std::optional<QString> snapshot = snapshotManager->snapshotURL(asset.assetKey))
            return *snapshot;
    }
    return asset.playbackFileURL().toLocalFile();
}

// Identical content shares a key through its hash, whatever file it is in; the path stands in when
// there is no hash. Crop and flips are part of it because they are part of the request: hash abc
// flipped horizontally gives abc|crop|h1|v0, with the crop's key in the middle.
QString playbackImagePrewarmKey(const SegmentModel &segment, const AssetModel &asset, const QString &filePath)
{
    const QString hash = asset.workspaceContentMD5.value_or(QString());
    return (hash.isEmpty() ? filePath : hash) + QLatin1Char('|') + VideoFrameIdentity::cropKey(segment.cropRect)
           + QStringLiteral("|h") + QLatin1Char(segment.flipHorizontal ? '1' : '0') + QStringLiteral("|v")
           + QLatin1Char(segment.flipVertical ? '1' : '0');
}

QList<PlaybackImagePrewarmRequest> playbackImagePrewarmRequests(const QList<TrackRowModel> &tracks,
                                                                const PlaybackImageSources &sources)
{
    QSet<QString> keys;
    QList<PlaybackImagePrewarmRequest> requests;
    for (const TrackRowModel &track : tracks) {
        for (const SegmentModel &segment : track.segments) {
            if (segment.type != AssetModelType::image)
                continue;
            const std::optional<AssetModel> asset = sources.assetOf(segment);
            if (!asset)
                continue;
            const QString path = sources.filePath(*asset);
            const QString key = playbackImagePrewarmKey(segment, *asset, path);
            // The first use of a picture sets its place in the list; later ones with the same crop
            // and flips add nothing.
            if (keys.contains(key))
                continue;
            keys.insert(key);
            requests.append({path, asset->workspaceContentMD5.value_or(QString()), segment.cropRect,
                             segment.flipHorizontal, segment.flipVertical});
        }
    }
    return requests;
}

// Tracks and sources are taken by value because the coroutine suspends; the cache is a reference
// and has to outlive the wait.
QCoro::Task<> prewarmPlaybackImagesForSetup(QList<TrackRowModel> tracks, PlaybackImageSources sources,
                                            PlaybackImageCache &cache)
{
    QList<PlaybackImagePrewarmRequest> requests = playbackImagePrewarmRequests(tracks, sources);
    if (requests.isEmpty())
        co_return;
    // Taken now because the list is moved away before the closing log line.
    const QString count = QString::number(requests.size());
    if (playbackDebugEnabled())
        writeCanvasPlaybackLine(QStringLiteral("[PlaybackBoundaryPrewarm] setup=start images=") + count);
    QCoro::Task<> batch = cache.prewarmImagesAndWait(std::move(requests));
    co_await batch;
    if (playbackDebugEnabled())
        writeCanvasPlaybackLine(QStringLiteral("[PlaybackBoundaryPrewarm] setup=done images=") + count);
}

// Returns the number of images found in the window, including those skipped for want of an asset,
// and 0 when not playing.
int prewarmBoundaryImages(const PlaybackBoundaryPrewarmInputs &inputs, PlaybackImageCache &cache)
{
    if (!inputs.isPlayingInPlaybackMode)
        return 0;
    const QList<SegmentPlacementPackage> packages =
        SegmentPlacementPackage::make(inputs.tracks, inputs.nativeSize, segmentTypeFilter(AssetModelType::image),
                                      inputs.draftSize, {inputs.playhead, inputs.playhead + playbackBoundaryPrewarmWindow});
    if (!packages.isEmpty() && playbackDebugEnabled()) {
        writeCanvasPlaybackLine(QStringLiteral("[PlaybackBoundaryPrewarm] playhead=") + formatFixed(inputs.playhead, 3)
                         + QStringLiteral(" window=") + formatFixed(playbackBoundaryPrewarmWindow, 1)
                         + QStringLiteral("s images=") + QString::number(packages.size()));
    }
    for (const SegmentPlacementPackage &package : packages) {
        const std::optional<AssetModel> asset = inputs.sources.assetOf(package.segment);
        if (!asset)
            continue;
        // Two clips of one picture each make this call, as no keys are compared here.
        cache.scheduleDecodeIfNeeded(asset->workspaceContentMD5.value_or(QString()), inputs.sources.filePath(*asset),
                                     package.segment.cropRect, package.segment.flipHorizontal,
                                     package.segment.flipVertical);
    }
    return int(packages.size());
}

} // namespace quorvel::canvas
