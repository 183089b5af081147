/*
 * Produces strips of video frames for a source range and size, and caches them under a key of
 * rounded values. A request is answered from an exact or close enough cached strip; failing that
 * it joins a render under way or posts a new one to the serial queue. The job opens the media,
 * draws one frame per tile, stores the strip and notifies those waiting. The calling thread and
 * the queue share one state object under a single lock, which is not held while media is opened,
 * frames are decoded or completions run.
 */
#include "Quorvel/editor/rendering/preview/TimelineFilmstripProvider.h"

#include "Quorvel/editor/rendering/preview/TimelineFilmstripIdentity.h"
#include "Quorvel/editor/rendering/preview/TimelineMediaSupport.h"
#include "platform/foundation/NumberFormat.h"
#include "platform/foundation/SerialQueue.h"
#include "platform/media/MediaAsset.h"
#include "platform/media/MediaImageGenerator.h"
#include "shared/process/LoggingService.h"

#include <QPainter>
#include <QPointer>

#include <atomic>
#include <cmath>
#include <deque>
#include <mutex>

namespace quorvel {

namespace {

constexpr QSize kFilmstripTileMaximumSize(426, 240);
// Only the starting value: render() sets tolerances to suit its tile spacing before it copies a
// frame.
constexpr double kFilmstripInitialTolerance = 1.0 / 60.0;

using FilmstripWaiter = MainThreadWaiter<std::optional<QImage>>;

bool withinRatio(double value, double low, double high)
{
    return value >= low && value <= high;
}

} // namespace

struct TimelineFilmstripProvider::State {
    SerialQueue *queue = nullptr; // the provider's, which outlives every job on it
    std::atomic<bool> stopping{false}; // set as the provider goes: queued jobs then do nothing
    mutable std::mutex lock; // guards everything below; released while media is opened or decoded
    // Each cache has a queue of its keys in order of insertion, from which the oldest is dropped.
    // A lookup does not move a key back in that order.
    QHash<CacheKey, CacheEntry> cache;
    std::deque<CacheKey> order;
    // A key is present from its first request until the render for it ends. Its presence tells
    // later requests to wait instead of posting another job.
    QHash<CacheKey, QList<FilmstripWaiter>> inFlight;
    QHash<QString, std::shared_ptr<const MediaAsset>> assetCache;
    std::deque<QString> assetCacheOrder;
    QHash<QString, std::shared_ptr<MediaImageGenerator>> generatorCache;
    std::deque<QString> generatorCacheOrder;
    int renders = 0;

    // The caller must hold the lock. Storing a key again replaces the strip but keeps its place in
    // the order, so the key is not queued twice.
    void storeEntry(const CacheKey &key, const CacheEntry &entry)
    {
        if (!cache.contains(key))
            order.push_back(key);
        cache.insert(key, entry);
        while (order.size() > std::size_t(kMaxCachedEntries)) {
            cache.remove(order.front());
            order.pop_front();
        }
    }

    // Finds the closest cached strip of the same source that can stand in for the request, by
    // scanning the whole cache. The caller must hold the lock. The limits below reject strips that
    // would look wrong, and the score only ranks those that pass.
    std::optional<CacheEntry> compatibleEntry(const CacheKey &key) const
    {
        const double s = double(std::max<qint64>(key.scaleBucket, 1)) * 0.05;
        const double targetWidth = std::max(double(std::max<qint64>(key.widthBucket, 1)) * 4 * s, 1.0);
        const double targetHeight = std::max(double(std::max<qint64>(key.heightBucket, 1)) * 4 * s, 1.0);
        const double targetAspect = targetWidth / targetHeight;
        std::optional<CacheEntry> best;
        double bestScore = 0;
        for (auto it = cache.cbegin(); it != cache.cend(); ++it) {
            const CacheEntry &entry = *it;
            // Compares the buckets the strip was rendered for, not those of the key it is stored
            // under. A strip rendered at start bucket 10 and reused for 11 is therefore still
            // refused for 12, so repeated reuse cannot drift.
            if (it.key().sourceIdentity != key.sourceIdentity || std::abs(entry.actualStartBucket - key.startBucket) > 1
                || std::abs(entry.actualDurationBucket - key.durationBucket) > 1)
                continue;
            const double w = std::max(entry.image.width(), 1), h = std::max(entry.image.height(), 1);
            // For a target 640 pixels wide, widths from 461 to 883 pass.
            if (!withinRatio(w / targetWidth, 0.72, 1.38) || !withinRatio(h / targetHeight, 0.72, 1.38)
                || std::abs(w / h - targetAspect) > 0.45)
                continue;
            // Four scale buckets of 0.05 are a difference of 0.2.
            if (std::abs(entry.actualScaleBucket - key.scaleBucket) > 4)
                continue;
            // For 12 tiles asked for, 9 to 18 pass, while 6 (0.5) and 20 (1.67) do not.
            if (!withinRatio(double(entry.actualFrameCount) / double(std::max<qint64>(key.frameCount, 1)), 0.6, 1.65))
                continue;
            const double score = TimelineFilmstripIdentity::matchScore(key, entry);
            if (!best || score < bestScore) {
                best = entry;
                bestScore = score;
            }
        }
        return best;
    }

    // The asset of the identity, or why the file is no media at all.
    MediaResult<std::shared_ptr<const MediaAsset>> asset(const QString &identity, const QString &path)
    {
        {
            const std::lock_guard guard(lock);
            // A cached asset counts only while it is still current, so a changed file is opened
            // again.
            if (const auto it = assetCache.constFind(identity); it != assetCache.cend() && (*it)->isCurrent())
                return *it;
        }
        MediaResult<std::shared_ptr<const MediaAsset>> opened = MediaAsset::open(path);
        // A failure is not cached, so the next render tries the file again.
        if (!opened)
            return opened;
        const std::lock_guard guard(lock);
        // The lock was released while the file was opened, so the cache is checked again and a
        // current asset stored meanwhile is preferred.
        if (const auto it = assetCache.constFind(identity); it != assetCache.cend() && (*it)->isCurrent())
            return *it;
        if (!assetCache.contains(identity))
            assetCacheOrder.push_back(identity);
        assetCache.insert(identity, opened.value());
        generatorCache.remove(identity); // made from the older file
        // One call adds at most one identity, so removing one is enough. The generator of the
        // dropped asset goes with it.
        if (assetCacheOrder.size() > std::size_t(kMaxCachedAssets)) {
            const QString oldest = assetCacheOrder.front();
            assetCacheOrder.pop_front();
            assetCache.remove(oldest);
            generatorCache.remove(oldest);
            std::erase(generatorCacheOrder, oldest);
        }
        return opened.value();
    }

    std::shared_ptr<MediaImageGenerator> generator(const QString &identity, const std::shared_ptr<const MediaAsset> &asset)
    {
        {
            const std::lock_guard guard(lock);
            // The generator must belong to this very asset object. After a file is reopened the
            // pointers differ and a new generator is made.
            if (const auto it = generatorCache.constFind(identity); it != generatorCache.cend() && (*it)->asset() == asset)
                return *it;
        }
        MediaImageGenerator::Settings settings;
        settings.appliesPreferredTrackTransform = true;
        settings.toleranceBefore = settings.toleranceAfter = kFilmstripInitialTolerance;
        settings.maximumSize = kFilmstripTileMaximumSize;
        auto made = std::make_shared<MediaImageGenerator>(asset, settings);
        const std::lock_guard guard(lock);
        if (const auto it = generatorCache.constFind(identity); it != generatorCache.cend() && (*it)->asset() == asset)
            return *it;
        if (!generatorCache.contains(identity))
            generatorCacheOrder.push_back(identity);
        generatorCache.insert(identity, made);
        if (generatorCacheOrder.size() > std::size_t(kMaxCachedGenerators)) {
            generatorCache.remove(generatorCacheOrder.front());
            generatorCacheOrder.pop_front();
        }
        return made;
    }

    // Draws the strip for one request and must run without the lock held, since it and its helpers
    // take it. The count goes up even when no strip results.
    std::optional<QImage> render(const QString &identity, const QString &path, double start, double duration, double width,
                                 double height, double scale, int tiles)
    {
        {
            const std::lock_guard guard(lock);
            ++renders;
        }
        // Only a missing file gives no strip. A file that is there but holds no picture gives
        // black tiles, each failure logged, like a video whose frames do not decode.
        if (!MediaSourceIdentity::of(path))
            return std::nullopt;
        const MediaResult<std::shared_ptr<const MediaAsset>> source = asset(identity, path);
        const std::shared_ptr<MediaImageGenerator> frames = source ? generator(identity, source.value()) : nullptr;
        // Points times scale, cut to whole pixels: 320.4 points at scale 2 give 640.
        const int w = int(width * scale), h = int(height * scale);
        if (w <= 1 || h <= 1)
            return std::nullopt;
        QImage strip(w, h, QImage::Format_RGB32);
        if (strip.isNull())
            return std::nullopt;
        strip.fill(Qt::black);
        QPainter painter(&strip);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter.setRenderHint(QPainter::Antialiasing, false);
        // A range shorter than 0.25 s is treated as 0.25 s, so the tiles do not all ask for the
        // same instant.
        const double slot = std::max(duration, 0.25) / tiles;
        // At most 0.35 of a slot each way, so the ranges of neighbouring tiles do not overlap.
        // Slots of 1 s give 0.1 s, and slots of 0.1 s give 0.035 s.
        const double tolerance = std::min(slot * 0.35, 0.1);
        // The generator is cached and still has the tolerances of its last render, so they are set
        // every time.
        if (frames)
            frames->setTolerances(tolerance, tolerance);
        // Kept fractional: 640 pixels over 12 tiles are 53.33 each, and whole pixels would leave a
        // black edge on the right.
        const double tileWidth = double(w) / tiles;
        for (int i = 0; i < tiles; ++i) {
            // Takes the middle of each slot: 12 s from start 0 in 12 tiles gives 0.5, 1.5 and so
            // on up to 11.5 s.
            const double t = std::max((i + 0.5) * slot + start, 0.0);
            // There is no generator only when opening failed, so the error read here exists.
            const MediaResult<QImage> image = frames ? frames->copyImage(t) : MediaResult<QImage>(source.error());
            if (image)
                TimelineFilmstripIdentity::drawAspectFill(image.value(), QRectF(i * tileWidth, 0, tileWidth, h), painter);
            else
                LoggingService::write(LoggingService::LogLevel::debug, QStringLiteral("Filmstrip"),
                                      QStringLiteral("Failed to copy CGImage at ") + formatDouble(t) + QStringLiteral("s: ")
                                          + image.error().description);
        }
        // Painting has to end before the image is returned, as the painter is still active on it
        // until then.
        painter.end();
        return strip;
    }
};

TimelineFilmstripProvider &TimelineFilmstripProvider::shared()
{
    // Never deleted, so its queue is not torn down during static destruction at exit.
    static auto *instance = new TimelineFilmstripProvider;
    return *instance;
}

TimelineFilmstripProvider::TimelineFilmstripProvider()
    : m_state(std::make_shared<State>()), m_queue(std::make_unique<SerialQueue>(QStringLiteral("quorvel.timeline.filmstrip")))
{
    m_state->queue = m_queue.get();
}

TimelineFilmstripProvider::~TimelineFilmstripProvider()
{
    // A job that is already rendering does not look at the flag again and runs to its end.
    m_state->stopping = true;
}

// The completion runs before this call returns when the strip is too small or already cached, and
// otherwise after the render, so callers must cope with both.
void TimelineFilmstripProvider::requestFrames(const QString &path, const std::optional<QString> &contentHash, double sourceStart,
                                              double sourceDuration, double width, double height, double scale,
                                              QObject *context, Completion completion)
{
    width = std::max(width, 1.0);
    height = std::max(height, 1.0);
    const int tiles = TimelineFilmstripIdentity::thumbnailCount(width, height);
    if (tiles < 1) {
        completion(std::nullopt);
        return;
    }
    const QString identity = TimelineFilmstripIdentity::key(path, contentHash);
    // Rounding lets requests that differ slightly share a strip. The render uses the exact values
    // of the request that started it.
    const CacheKey key{identity,           bucket(sourceStart, 0.25), bucket(sourceDuration, 0.25), bucket(width, 4),
                       bucket(height, 4), bucket(scale, 0.05),       tiles};
    std::optional<QImage> ready;
    {
        const std::lock_guard guard(m_state->lock);
        if (const auto hit = m_state->cache.constFind(key); hit != m_state->cache.cend()) {
            ready = hit->image;
        } else if (std::optional<CacheEntry> compatible = m_state->compatibleEntry(key)) {
            // Stored under the new key as well, so the next identical request is an exact hit. The
            // strip is served as it is, and no exact render is started for it.
            m_state->storeEntry(key, *compatible);
            ready = compatible->image;
        } else {
            QList<FilmstripWaiter> &waiters = m_state->inFlight[key];
            waiters.append(FilmstripWaiter::make(context, std::move(completion)));
            // Only the first waiter goes on to post a job.
            if (waiters.size() > 1)
                return;
        }
    }
    if (ready) {
        // Called after the lock is released, because a completion may make another request and the
        // mutex is not recursive. The completion was moved only in the branch that leaves this
        // strip empty.
        completion(ready);
        return;
    }
    // The weak pointer keeps a queued job from prolonging the life of the state.
    m_state->queue->post([weak = std::weak_ptr<State>(m_state), key, identity, path, sourceStart, sourceDuration, width, height,
                         scale, tiles] {
        const std::shared_ptr<State> state = weak.lock();
        if (!state || state->stopping)
            return;
        const std::optional<QImage> image = state->render(identity, path, sourceStart, sourceDuration, width, height, scale, tiles);
        QList<FilmstripWaiter> waiters;
        {
            // The strip is stored and the waiters are taken under one lock. A request in between
            // would otherwise find neither and render again. A failed render stores nothing, so a
            // later request tries again.
            const std::lock_guard guard(state->lock);
            if (image)
                state->storeEntry(key, CacheEntry{*image, key.startBucket, key.durationBucket, key.frameCount, key.scaleBucket});
            waiters = state->inFlight.take(key);
        }
        notifyWaiters(std::move(waiters), image);
    });
}

// Looks for the exact key only, starts no render and returns a copy that stays valid after
// eviction.
std::optional<TimelineFilmstripProvider::CacheEntry> TimelineFilmstripProvider::cachedEntry(const CacheKey &key) const
{
    const std::lock_guard guard(m_state->lock);
    if (const auto it = m_state->cache.constFind(key); it != m_state->cache.cend())
        return *it;
    return std::nullopt;
}

int TimelineFilmstripProvider::renderCount() const
{
    const std::lock_guard guard(m_state->lock);
    return m_state->renders;
}

// QHash finds this through the key's namespace, so it has to stay in it.
size_t qHash(const TimelineFilmstripProvider::CacheKey &key, size_t seed)
{
    return qHashMulti(seed, key.sourceIdentity, key.startBucket, key.durationBucket, key.widthBucket, key.heightBucket,
                      key.scaleBucket, key.frameCount);
}

} // namespace quorvel
