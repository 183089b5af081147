#include "Quorvel/editor/rendering/preview/FrameScheduler.h"
#include "Quorvel/editor/rendering/preview/PreviewFrameLoader.h"
#include "platform/foundation/BlockingExecutor.h"
#include "platform/foundation/ForegroundActivity.h"
#include "platform/foundation/NumberFormat.h"
#include "platform/foundation/OneShot.h"
#include "platform/media/FramesUnderWay.h"
#include "platform/media/MediaImageGenerator.h"
#include "shared/process/LoggingService.h"

namespace quorvel {

namespace {

constexpr double kExactTolerance = 1.0 / 30.0;
constexpr double kSkimTolerance = 90.0 / 600.0;
constexpr QSize kSkimMaximumSize(1024, 576);

// The generators of an asset: exact frames, skim frames, and the exact frames loaded in the
// background, which decode on a decoder of their own (see imageGenerator).
int generatorSlot(FrameQuality quality, bool background)
{
    return quality != FrameQuality::exact ? 1 : background ? 2 : 0;
}

} // namespace

std::shared_ptr<FrameScheduler> PreviewFrameLoader::scheduler()
{
    const std::lock_guard lock(m_mutex);
    if (!m_scheduler)
        m_scheduler = std::make_shared<FrameScheduler>(weak_from_this());
    return m_scheduler;
}

QCoro::Task<ExtractionAttempt> PreviewFrameLoader::frame(const QString &contentHash, const QString &assetURL, double timeSeconds,
                                                         FrameQuality quality, std::optional<QString> supersedeKey)
{
    const FrameCacheKey key{contentHash, timeSeconds, quality};
    std::optional<QUuid> token;
    bool supersededOne = false;
    {
        const std::lock_guard lock(m_mutex);
        if (!contentHash.isEmpty() && m_cachingEnabled)
            if (std::optional<QImage> hit = lookupFrameLocked(key))
                co_return ImageResult{*hit};
        if (supersedeKey) {
            token = QUuid::createUuid();
            if (m_latestRequestBySupersedeKey.size() >= m_limits.maxSupersedeKeys)
                m_latestRequestBySupersedeKey.clear();
            const auto it = m_latestRequestBySupersedeKey.constFind(*supersedeKey);
            if (it != m_latestRequestBySupersedeKey.cend()) {
                it->superseded->store(true);
                supersededOne = true;
            }
            m_latestRequestBySupersedeKey.insert(*supersedeKey, {*token, std::make_shared<std::atomic<bool>>(false)});
        }
    }
    // A still of the request superseded may wait for a player's picture: it is left at once.
    if (supersededOne)
        FramesUnderWay::shared().askAgain();
    // Nothing of the loader is touched once the request waits: it may be released meanwhile.
    QCoro::Task<ExtractionAttempt> request =
        scheduler()->enqueue({contentHash, assetURL, timeSeconds, key, std::move(supersedeKey), token});
    co_return co_await std::move(request);
}

void PreviewFrameLoader::leaveRequest(const QString &supersedeKey)
{
    {
        const std::lock_guard lock(m_mutex);
        const auto it = m_latestRequestBySupersedeKey.constFind(supersedeKey);
        if (it == m_latestRequestBySupersedeKey.cend())
            return;
        it->superseded->store(true);
    }
    FramesUnderWay::shared().askAgain();
}

void PreviewFrameLoader::performExtractionAttempt(const QString &contentHash, const QString &assetURL, double timeSeconds,
                                                  const FrameCacheKey &cacheKey, const std::optional<QString> &supersedeKey,
                                                  const std::optional<QUuid> &requestToken,
                                                  std::function<void(ExtractionAttempt)> completion, bool background)
{
    std::optional<QImage> hit;
    {
        const std::lock_guard lock(m_mutex);
        if (!contentHash.isEmpty() && m_cachingEnabled)
            hit = lookupFrameLocked(cacheKey);
    }
    // Answered outside the cache lock: the answer may start the next waiting request, which
    // takes the lock again.
    if (hit) {
        completion(ImageResult{*hit});
        return;
    }
    const QString queueKey = contentHash.isEmpty() ? assetURL : contentHash;
    // A frame loaded in the background (around a playhead at rest) is looked up, opened and kept on
    // a utility thread, and decoded on a thread of the scheduler's idle class (see extract).
    KeyedSerialWork &work = background ? m_backgroundExtraction : m_extraction;
    work.post(queueKey, [weak = weak_from_this(), contentHash, assetURL, timeSeconds, cacheKey, supersedeKey, requestToken,
                         completion = std::move(completion), background] {
        const std::shared_ptr<PreviewFrameLoader> self = weak.lock();
        if (!self) {
            completion(ExtractionFailure::loaderReleased());
            return;
        }
        completion(self->extract(contentHash, assetURL, timeSeconds, cacheKey, supersedeKey, requestToken, background));
    });
}

ExtractionAttempt PreviewFrameLoader::extract(const QString &contentHash, const QString &path, double time,
                                              const FrameCacheKey &key, const std::optional<QString> &supersedeKey,
                                              const std::optional<QUuid> &token, bool background)
{
    // Asked between the decoder's packets, on a thread of the idle class too: without a lock.
    const std::shared_ptr<const std::atomic<bool>> superseded = supersededFlag(supersedeKey, token);
    const auto left = [superseded, background] {
        return (superseded && superseded->load()) || (background && ForegroundActivity::isActive());
    };
    if (left())
        return ExtractionFailure::superseded();
    bool caching = false;
    {
        const std::lock_guard lock(m_mutex);
        caching = !contentHash.isEmpty() && m_cachingEnabled;
        if (caching)
            if (std::optional<QImage> hit = lookupFrameLocked(key))
                return ImageResult{*hit};
    }
    const std::shared_ptr<const MediaAsset> asset = loadAsset(contentHash, path);
    if (!asset)
        return ExtractionFailure::assetUnavailable(path);
    const double duration = asset->durationSeconds();
    if (!(0 <= time && time <= duration))
        return ExtractionFailure::invalidTime(time, duration);
    const std::shared_ptr<MediaImageGenerator> generator = imageGenerator(contentHash, asset, key.quality, background);
    // A frame far into a long group of pictures takes seconds to decode (4K, hundreds of pictures
    // from its key frame): one superseded on the way (a drag goes on, a jump elsewhere) is left
    // there, so that the frame asked now does not wait for it.
    //
    // A background frame decodes on a thread of the scheduler's idle class: it gives way to a
    // player's decoders between packets, but a packet under way (a 4K key frame, a quarter of a
    // second of a core) cannot be left, and decoded beside a Play pressed just then (the page's
    // last project closed, the next opened) it took the cores from the player's own first
    // pictures, at utility priority still a share of them. The decoder's work on a picture of one
    // slice runs on the thread that reads it, so the thread's class is the picture's. Only the
    // decode goes there: a thread of that class that holds the cache's lock is preempted by any
    // wake of another, and the window waiting for the lock waits until nothing else wants a core.
    MediaResult<QImage> image = background
        ? BlockingExecutor::idle().runAndWait([&generator, time, &left] { return generator->copyImage(time, left); })
        : generator->copyImage(time, left);
    if (!image && image.error().kind == MediaReadError::Kind::cancelled)
        return ExtractionFailure::superseded();
    if (!image) {
        LoggingService::write(LoggingService::LogLevel::info, QStringLiteral("VideoFrameLoader"),
                              QStringLiteral("[VideoFrameLoader] Error extracting frame at ") + formatDouble(time)
                                  + QStringLiteral("s: ") + image.error().description);
        if (image.error().kind == MediaReadError::Kind::decoderMalfunction)
            return ExtractionFailure::decoderMalfunction();
        return ExtractionFailure{ExtractionFailureKind::imageGeneratorError, image.error().description};
    }
    if (caching) {
        const std::lock_guard lock(m_mutex);
        if (m_cachingEnabled)
            insertFrameLocked(key, image.value());
    }
    return ImageResult{image.value()};
}

std::shared_ptr<MediaImageGenerator> PreviewFrameLoader::imageGenerator(const QString &contentHash,
                                                                       const std::shared_ptr<const MediaAsset> &asset,
                                                                       FrameQuality quality, bool background)
{
    // A decoder's frame and slice threads keep the priority of the thread that opened it: a
    // frame loaded in the background on the generator a still opened decoded its pictures at the
    // default priority however low its own thread (a 4K key frame under way beside a Play pressed
    // just then, the cores taken from the player's first pictures). It has a generator of its own,
    // whose decoder opens on the idle-class thread of its first decode, its threads as low.
    const int slot = generatorSlot(quality, background);
    if (!contentHash.isEmpty()) {
        const std::lock_guard lock(m_mutex);
        if (const auto it = m_generatorCache.constFind(contentHash); it != m_generatorCache.cend() && (*it)[slot]
                                                                      && (*it)[slot]->asset() == asset)
            return (*it)[slot];
    }
    MediaImageGenerator::Settings settings;
    settings.appliesPreferredTrackTransform = true;
    if (quality == FrameQuality::exact) {
        settings.toleranceBefore = settings.toleranceAfter = kExactTolerance;
        settings.maximumSize = m_limits.maxFrameSize;
    } else {
        settings.toleranceBefore = settings.toleranceAfter = kSkimTolerance;
        settings.maximumSize = QSize(std::min(kSkimMaximumSize.width(), m_limits.maxFrameSize.width()),
                                     std::min(kSkimMaximumSize.height(), m_limits.maxFrameSize.height()));
    }
    auto generator = std::make_shared<MediaImageGenerator>(asset, settings);
    if (contentHash.isEmpty())
        return generator;
    const std::lock_guard lock(m_mutex);
    auto it = m_generatorCache.find(contentHash);
    if (it != m_generatorCache.end() && (*it)[slot] && (*it)[slot]->asset() == asset)
        return (*it)[slot];
    if (it == m_generatorCache.end()) {
        it = m_generatorCache.insert(contentHash, {});
        m_generatorCacheOrder.push_back(contentHash);
        if (int(m_generatorCacheOrder.size()) > m_limits.maxCachedGenerators) {
            const QString oldest = m_generatorCacheOrder.front();
            m_generatorCacheOrder.pop_front();
            m_generatorCache.remove(oldest);
            it = m_generatorCache.find(contentHash);
        }
    }
    (*it)[slot] = generator;
    return generator;
}

std::shared_ptr<const std::atomic<bool>> PreviewFrameLoader::supersededFlag(const std::optional<QString> &supersedeKey,
                                                                            const std::optional<QUuid> &token) const
{
    if (!supersedeKey || !token)
        return nullptr;
    const std::lock_guard lock(m_mutex);
    const auto it = m_latestRequestBySupersedeKey.constFind(*supersedeKey);
    if (it == m_latestRequestBySupersedeKey.cend())
        return nullptr;
    static const auto supersededAlready = std::make_shared<const std::atomic<bool>>(true);
    if (it->token != *token)
        return supersededAlready;
    return it->superseded;
}

void PreviewFrameLoader::postExtractionWork(const QString &queueKey, std::function<void()> job)
{
    m_extraction.post(queueKey, std::move(job));
}

int PreviewFrameLoader::waitingFrameRequestCount() const
{
    std::shared_ptr<FrameScheduler> current;
    {
        const std::lock_guard lock(m_mutex);
        current = m_scheduler;
    }
    return current ? current->queuedCount() : 0;
}

void PreviewFrameLoader::loadFrame(const QString &contentHash, const QString &path, double time)
{
    OneShot<ExtractionAttempt> done;
    performExtractionAttempt(contentHash, path, time, FrameCacheKey{contentHash, time, FrameQuality::exact}, std::nullopt,
                             std::nullopt, [done](ExtractionAttempt result) { done.resume(std::move(result)); }, true);
    done.waitBlocking();
}

void PreviewFrameLoader::prefetchFrame(const QString &contentHash, const QString &path)
{
    if (contentHash.isEmpty())
        return;
    const std::optional<QUuid> token = m_skimProxies.claimIndexing(contentHash);
    if (!token)
        return;
    // Background work: opening the file gives way to playback and to every frame asked for now.
    BlockingExecutor::utility().post([weak = weak_from_this(), contentHash, path, token = *token] {
        const std::shared_ptr<PreviewFrameLoader> self = weak.lock();
        if (!self)
            return;
        if (const std::shared_ptr<const MediaAsset> asset = self->loadAsset(contentHash, path))
            self->m_skimProxies.startIndexing(asset, contentHash, token);
        else
            self->m_skimProxies.releaseClaim(contentHash, token);
    });
}

} // namespace quorvel
