#pragma once

#include "Quorvel/editor/services/asset-ingest/ThumbnailRequestQueue.h"
#include "platform/foundation/CancellationToken.h"

#include <QCache>
#include <QImage>
#include <QList>
#include <QSizeF>
#include <QString>

#include <QCoroTask>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

namespace quorvel {

struct AssetModel;
class AssetSnapshotManager;
class BlockingExecutor;

// Which times a video frame is tried at: the middle first, then the start.
enum class VideoThumbnailSamplingMode { standardVideo, animatedSticker };

// Square preview images of project assets (asset grid, inspector, mention list, chat previews):
// a still frame of a video, a downscaled image, or the middle frame of an animated sticker, each
// cut to a centred square. Finished images stay in memory (150 at most, 96 MiB of pixels at
// most, the least recently used going first), keyed by the asset's
// content and the requested size; missing ones are made on the generator's own worker threads,
// never on the caller's, the most urgent request first; a request whose wait was cancelled
// before a worker reached it is never made. Failures are not remembered, so asking again tries
// again. Decoding is bounded: images are read at no more than twice the requested size, within
// an allocation limit.
class AssetThumbnailGenerator : public std::enable_shared_from_this<AssetThumbnailGenerator> {
public:
    static constexpr int cacheCountLimit = 150;
    static constexpr qint64 cacheByteLimit = qint64(96) * 1024 * 1024;
    static constexpr int decodeAllocationLimitMegabytes = 256;
    static constexpr int workerThreads = 4;

    static std::shared_ptr<AssetThumbnailGenerator> shared();
    AssetThumbnailGenerator();
    ~AssetThumbnailGenerator();

    // Higher first; the asker may raise or lower it while the request waits (a tile scrolled
    // into view from the rows kept ready around it).
    using Urgency = ThumbnailRequestQueue::Urgency;

    // Nothing for audio, text, subtitle and caption assets, for files that cannot be read, and
    // for sizes that are not finite or not between 1 and 100000 points. Cancelling `stop` ends
    // the wait at once with CancelledError and drops the request when it is still waiting; an
    // image already being made goes on into the cache.
    QCoro::Task<std::optional<QImage>> thumbnail(AssetModel asset, QSizeF size,
                                                 std::shared_ptr<const AssetSnapshotManager> snapshotManager,
                                                 CancellationToken stop = {}, Urgency urgency = {});
    // Waits until no image is queued or being made, at most `bound`; false when the bound passed
    // first. For a teardown that must not leave work running past it.
    bool waitUntilIdle(std::chrono::milliseconds bound) const;

    // "<ASSET UUID>|<content MD5, else no-content-hash|<path>|<size or unknown-size>>|<w>x<h>"
    static QString cacheKey(const AssetModel &asset, QSizeF size);
    // Makes one image without the cache, on the calling thread.
    static std::optional<QImage> generateThumbnail(const AssetModel &asset, QSizeF size,
                                                   const AssetSnapshotManager *snapshotManager);

    static std::optional<QImage> makeVideoThumbnail(const QString &path, QSizeF size, VideoThumbnailSamplingMode mode);
    static std::optional<QImage> makeImageThumbnail(const QString &path, QSizeF size);
    static std::optional<QImage> makeAnimatedImageThumbnail(const QString &path, QSizeF size);
    static QList<double> samplingTimes(std::optional<double> durationSeconds, VideoThumbnailSamplingMode mode);
    // The centred square of side min(width, height); nothing for an empty image.
    static std::optional<QImage> centredSquare(const QImage &image);

    std::optional<QImage> cachedImage(const QString &key) const;
    // How many images the generators of this process have made (not taken from a cache).
    static qint64 generatedCount();

private:
    static int cacheCost(const QImage &image);
    void store(const QString &key, const QImage &image);

    mutable std::mutex m_cacheMutex;
    QCache<QString, QImage> m_cache; // guarded by m_cacheMutex
    // Shared with the posted worker turns, which run even while the generator goes: the requests
    // they find then end with nothing rather than waiting for ever.
    std::shared_ptr<ThumbnailRequestQueue> m_requests;
    std::unique_ptr<BlockingExecutor> m_queue;
};

} // namespace quorvel
