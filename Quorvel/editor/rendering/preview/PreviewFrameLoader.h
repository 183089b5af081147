#pragma once

#include "Quorvel/editor/rendering/preview/ExtractionAttempt.h"
#include "Quorvel/editor/rendering/preview/FrameCacheKey.h"
#include "Quorvel/editor/rendering/preview/KeyedSerialWork.h"
#include "Quorvel/editor/rendering/preview/PreviewSkimProxyStore.h"
#include "Quorvel/editor/store/state/EditorStoreServices.h"
#include "platform/foundation/BlockingExecutor.h"
#include "platform/media/MediaAsset.h"

#include <QCoroTask>
#include <QHash>
#include <QImage>
#include <QSize>
#include <QString>
#include <QUuid>

#include <array>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace quorvel {

class FrameScheduler;
class MediaImageGenerator;

// The editor's source of still frames and facts about video files: the store's VideoFrameLoader.
// Behind one cache lock it keeps bounded caches of opened assets, alpha verdicts, frames (by
// count and by bytes), image generators and the newest request of each display slot; it owns the
// skim proxies and the media folder that files are imported into. Every cache is keyed by the
// asset's content hash; an empty hash bypasses the caches but not the work. An asset whose file
// changed on disk since it was opened is dropped with everything made from it and opened anew.
// Always held by a shared_ptr (create()): its background work holds it weakly.
class PreviewFrameLoader : public VideoFrameLoader, public std::enable_shared_from_this<PreviewFrameLoader> {
public:
    struct Limits {
        int maxCachedAssets = 64;
        int maxCachedFrames = 4000;
        // 4000 full-size frames would be 33 GB; the frame cache also stays below this.
        qint64 maxCachedFrameBytes = 512LL * 1024 * 1024;
        int maxCachedGenerators = 64;
        int maxSupersedeKeys = 2048;
        qint64 skimBudgetBytes = 524'288'000;
        QSize maxFrameSize{1920, 1080};
        // Empty: "Quorvel/Media" in the user's Application Support folder.
        QString mediaDirectory;
    };

    static std::shared_ptr<PreviewFrameLoader> create();
    static std::shared_ptr<PreviewFrameLoader> create(Limits limits);
    ~PreviewFrameLoader() override;

    // ---- Assets -------------------------------------------------------------------------------
    // The opened asset, cached per content hash; none when the file is missing or unreadable.
    std::shared_ptr<const MediaAsset> loadAsset(const QString &contentHash, const QString &path);
    // The upright size of the first video track.
    std::optional<QSize> displaySize(const QString &contentHash, const QString &path);
    // Whether the first video track carries alpha; remembered per content hash.
    bool hasAlphaChannel(const QString &contentHash, const QString &path);
    // Copies the file into the media folder and gives its path there. A file of the same name
    // that is byte for byte the same is reused; a different one keeps its name and the copy
    // gets the next free "<stem>-N<suffix>". Copies through a temporary file, moved into place
    // without replacing anything. None when the source is missing or the copy fails.
    std::optional<QString> importMedia(const QString &sourcePath);
    const QString &mediaDirectory() const { return m_mediaDirectory; }

    // ---- Frames -------------------------------------------------------------------------------
    // The frame at a source time, from the cache or extracted through the scheduler. A newer
    // request with the same supersede key makes this one stale: if it has not been extracted
    // yet it is answered as superseded.
    QCoro::Task<ExtractionAttempt> frame(const QString &contentHash, const QString &assetURL, double timeSeconds,
                                         FrameQuality quality, std::optional<QString> supersedeKey = std::nullopt);
    // The request made under `supersedeKey` is wanted no more (its view left the screen or went):
    // it is answered as superseded, and an extraction of it under way is left after the picture
    // it decodes now, as a newer request would leave it.
    void leaveRequest(const QString &supersedeKey);
    // Runs one extraction on the asset's serial queue; `completion` is called exactly once, on
    // the extracting thread (one at utility priority for a `background` one; or at once on a cache hit). A
    // `background` one (frames loaded ahead) is left on the way, answered as superseded, while a
    // player plays: it needs the cores now.
    void performExtractionAttempt(const QString &contentHash, const QString &assetURL, double timeSeconds,
                                  const FrameCacheKey &cacheKey, const std::optional<QString> &supersedeKey,
                                  const std::optional<QUuid> &requestToken, std::function<void(ExtractionAttempt)> completion,
                                  bool background = false);
    // Claims the asset's skim proxies and builds them in the background.
    void prefetchFrame(const QString &contentHash, const QString &path);

    // The store's interface: an exact frame into the cache, blocking (background work, see
    // performExtractionAttempt); the cache maintenance.
    void loadFrame(const QString &contentHash, const QString &path, double time) override;
    void invalidate(const QString &contentHash) override;
    void evictOldestFrames(double fraction) override;
    SkimProxyStore *skimProxies() override { return &m_skimProxies; }
    PreviewSkimProxyStore &skimProxyStore() { return m_skimProxies; }

    // Runs `job` on an asset's extraction queue (keyed by content hash, or by path for an empty
    // hash) behind the work already there; tests hold a queue with it.
    void postExtractionWork(const QString &queueKey, std::function<void()> job);
    // Frame requests the scheduler holds back because 16 are in flight.
    int waitingFrameRequestCount() const;

    // When off, frame requests neither read nor write the frame cache.
    void setCachingEnabled(bool enabled);

    // The cached frame of a key (a skim key is also answered by an exact frame of its bucket).
    std::optional<QImage> cachedFrame(const FrameCacheKey &key) const;
    // Of the content's cached frames, of either quality, the one asked for nearest the time, with
    // the time it was asked for; none without one.
    struct TimedFrame {
        double timeSeconds = 0;
        QImage image;
    };
    std::optional<TimedFrame> nearestCachedFrame(const QString &contentHash, double timeSeconds) const;
    int cachedFrameCount() const;
    qint64 cachedFrameBytes() const;
    int cachedAssetCount() const;
    const Limits &limits() const { return m_limits; }

private:
    explicit PreviewFrameLoader(Limits limits);

    ExtractionAttempt extract(const QString &contentHash, const QString &path, double time, const FrameCacheKey &key,
                              const std::optional<QString> &supersedeKey, const std::optional<QUuid> &token, bool background);
    std::shared_ptr<MediaImageGenerator> imageGenerator(const QString &contentHash,
                                                        const std::shared_ptr<const MediaAsset> &asset, FrameQuality quality,
                                                        bool background);
    // Whether the request is wanted no more, asked without the lock: set once a newer request of
    // its key comes or it is left. None for a request without a key, or one whose key was dropped.
    std::shared_ptr<const std::atomic<bool>> supersededFlag(const std::optional<QString> &supersedeKey,
                                                            const std::optional<QUuid> &token) const;
    std::shared_ptr<FrameScheduler> scheduler();

    // Under m_mutex.
    std::optional<QImage> lookupFrameLocked(const FrameCacheKey &key) const;
    void insertFrameLocked(const FrameCacheKey &key, const QImage &image);
    void removeFrameLocked(const FrameCacheKey &key);
    void invalidateLocked(const QString &contentHash);

    Limits m_limits;
    QString m_mediaDirectory;

    mutable std::mutex m_mutex; // the cache lock: guards every field up to m_didLogEmptyContentHashWarning
    QHash<QString, std::shared_ptr<const MediaAsset>> m_assetCache;
    std::deque<QString> m_assetCacheOrder;
    QHash<QString, bool> m_alphaCache;
    QHash<FrameCacheKey, QImage> m_frameCache;
    std::deque<FrameCacheKey> m_frameCacheOrder;
    qint64 m_frameCacheBytes = 0;
    bool m_cachingEnabled = true;
    QHash<QString, std::array<std::shared_ptr<MediaImageGenerator>, 3>> m_generatorCache;
    std::deque<QString> m_generatorCacheOrder;
    struct LatestRequest {
        QUuid token;
        std::shared_ptr<std::atomic<bool>> superseded;
    };
    QHash<QString, LatestRequest> m_latestRequestBySupersedeKey;
    std::shared_ptr<FrameScheduler> m_scheduler;
    bool m_didLogEmptyContentHashWarning = false;

    KeyedSerialWork m_extraction;
    // The frames loaded in the background, on utility-priority threads that hand only the decode to
    // the scheduler's idle class (see extract) and wait for it beside the utility executor, each
    // asset's on a generator of its own (see imageGenerator).
    KeyedSerialWork m_backgroundExtraction{BlockingExecutor::besideIdle()};
    PreviewSkimProxyStore m_skimProxies;
};

} // namespace quorvel
