/*
 * Keeps decoded still pictures at two levels, the source picture by content hash and the cropped,
 * flipped and rasterized one by cacheKey(), and makes the second from the first. A load tries the
 * processed level, then the raw level, then the file, and each result is stored on the way back
 * unless the content hash is empty. Background decodes, batches and lookups share one Impl and its
 * mutex, which is free while a file is decoded. The mutex is not recursive, so code that holds it
 * must call the levels directly, not cached() or store().
 */
#include "Quorvel/editor/rendering/playback-layers/CanvasPlaybackImageCache.h"

#include "Quorvel/editor/rendering/playback-layers/PictureCropFlip.h"
#include "Quorvel/editor/rendering/playback-layers/StillPictureFile.h"
#include "platform/foundation/BlockingExecutor.h"
#include "platform/foundation/NumberFormat.h"
#include "shared/process/LoggingService.h"

#include <QHash>
#include <QPainter>
#include <QSet>

#include <list>
#include <mutex>

namespace quorvel::canvas {

namespace {

// One level of the cache: least recently used first out, bound by count and by bytes.
class ImageLevel {
public:
    ImageLevel(int countLimit, qint64 byteLimit) : m_countLimit(countLimit), m_byteLimit(byteLimit) {}

    // A hit counts as a use: splice moves the key's node to the back without copying it, so the
    // iterator held in the entry stays valid. The returned QImage shares its pixels with the
    // entry, so a later eviction does not take them from the caller.
    std::optional<QImage> find(const QString &key)
    {
        const auto found = m_entries.find(key);
        if (found == m_entries.end())
            return std::nullopt;
        m_order.splice(m_order.end(), m_order, found->position);
        return found->image;
    }

    // The old entry under the key goes first, so its bytes leave the total, and an image too large
    // for the level still displaces the older one.
    void insert(const QString &key, const QImage &image)
    {
        remove(key);
        const qint64 bytes = image.sizeInBytes();
        if (bytes > m_byteLimit || m_countLimit <= 0)
            return;
        m_order.push_back(key);
        m_entries.insert(key, Entry{image, std::prev(m_order.end())});
        m_bytes += bytes;
        // The new key sits at the back and fits alone, so the loop ends at the latest when only it
        // is left. With the default processed limits, 1920x1080 pictures take 8,294,400 bytes
        // each, so the 98th pushes out the least recently used although the count limit is 512.
        while (!m_order.empty() && (m_entries.size() > m_countLimit || m_bytes > m_byteLimit))
            remove(m_order.front());
    }

    // `key` may refer into m_order itself, as when insert() passes its front, so it must not be
    // read once the node is erased.
    void remove(const QString &key)
    {
        const auto found = m_entries.find(key);
        if (found == m_entries.end())
            return;
        m_bytes -= found->image.sizeInBytes();
        m_order.erase(found->position);
        m_entries.erase(found);
    }

    void clear()
    {
        m_entries.clear();
        m_order.clear();
        m_bytes = 0;
    }

    int count() const { return int(m_entries.size()); }

private:
    struct Entry {
        QImage image;
        std::list<QString>::iterator position;
    };
    QHash<QString, Entry> m_entries;
    // Front is the least recently used key, back the latest; holds exactly the keys of m_entries.
    std::list<QString> m_order;
    qint64 m_bytes = 0;
    int m_countLimit;
    qint64 m_byteLimit;
};

QString formatCropValue(double value)
{
    return formatFixed(value, 4);
}

} // namespace

struct PlaybackImageCache::Impl {
    explicit Impl(Limits given) : limits(given), raw(given.rawCount, given.rawBytes), processed(given.processedCount, given.processedBytes) {}

    Limits limits;
    mutable std::mutex mutex; // guards raw, processed and inflight; never held over a file read
    ImageLevel raw;
    ImageLevel processed;
    // Processed keys whose background decode is posted and not yet finished; synchronous loads are
    // not entered.
    QSet<QString> inflight;

    std::optional<QImage> cached(ImageLevel &level, const QString &key)
    {
        std::lock_guard lock(mutex);
        return level.find(key);
    }

    void store(ImageLevel &level, const QString &key, const QImage &image)
    {
        std::lock_guard lock(mutex);
        level.insert(key, image);
    }

    std::optional<QImage> decodeFile(const QString &filePath) const
    {
        return decodeStillPictureFile(filePath, {limits.maxFileBytes, limits.maxPixels}, QStringLiteral("PlaybackImageCache"));
    }

    // The mutex is free between the lookup and the store, so two threads missing on one hash may
    // both decode; the later insert replaces the earlier entry. A failed decode is not remembered,
    // so the next request tries the file again.
    std::optional<QImage> rawImage(const QString &contentHash, const QString &filePath)
    {
        if (!contentHash.isEmpty()) {
            if (auto hit = cached(raw, contentHash))
                return hit;
        }
        auto decoded = decodeFile(filePath);
        if (decoded && !contentHash.isEmpty())
            store(raw, contentHash, *decoded);
        return decoded;
    }

    // Crops before flipping, so the rectangle is in the file's own orientation: a crop of 0 to
    // 0.25 across with a horizontal flip shows the left quarter mirrored, where the other order
    // would show the right quarter.
    static QImage processedFrom(const QImage &source, const std::optional<SegmentCropRect> &cropRect, bool flipH, bool flipV)
    {
        return rasterizedImage(flipped(cropped(source, cropRect), flipH, flipV));
    }

    // The picture cropped and flipped from the file's, kept under `key` when the file has a
    // content hash; none when the file gives no picture.
    std::optional<QImage> madeProcessed(const QString &key, const QString &contentHash, const QString &filePath,
                                        const std::optional<SegmentCropRect> &cropRect, bool flipH, bool flipV)
    {
        const auto source = rawImage(contentHash, filePath);
        if (!source)
            return std::nullopt;
        QImage processed = processedFrom(*source, cropRect, flipH, flipV);
        if (!contentHash.isEmpty())
            store(this->processed, key, processed);
        return processed;
    }

    // The processed picture a request names: the one kept, else made (see madeProcessed).
    std::optional<QImage> processedImage(const PlaybackImagePrewarmRequest &request)
    {
        const QString key = cacheKey(request.contentHash, request.cropRect, request.flipHorizontal, request.flipVertical);
        if (!request.contentHash.isEmpty()) {
            if (auto hit = cached(processed, key))
                return hit;
        }
        return madeProcessed(key, request.contentHash, request.filePath, request.cropRect, request.flipHorizontal,
                             request.flipVertical);
    }
};

PlaybackImageCache &PlaybackImageCache::shared()
{
    static auto *instance = new PlaybackImageCache();
    return *instance;
}

PlaybackImageCache::PlaybackImageCache() : PlaybackImageCache(Limits()) {}

PlaybackImageCache::PlaybackImageCache(Limits limits) : m_impl(std::make_shared<Impl>(limits)) {}

PlaybackImageCache::~PlaybackImageCache() = default;

QString loadModeName(PlaybackImageLoadingMode mode)
{
    return mode == PlaybackImageLoadingMode::cacheOnly ? QStringLiteral("cacheOnly")
                                                       : QStringLiteral("synchronousFallback");
}

QString loadSourceName(PlaybackImageLoadSource source)
{
    switch (source) {
    case PlaybackImageLoadSource::cacheHit:
        return QStringLiteral("cacheHit");
    case PlaybackImageLoadSource::syncLoad:
        return QStringLiteral("syncLoad");
    case PlaybackImageLoadSource::miss:
        break;
    }
    return QStringLiteral("miss");
}

// Four decimals decide which crops share an entry: minX 0.12341 and 0.12344 both read 0.1234. A
// hash "abc" cropped to 0, 0.25, 1, 0.75 and flipped horizontally gives
// "abc|0.0000-0.2500-1.0000-0.7500|h1v0".
QString PlaybackImageCache::cacheKey(const QString &contentHash, const std::optional<SegmentCropRect> &cropRect,
                                     bool flipHorizontal, bool flipVertical)
{
    const QString crop = cropRect ? QStringList{formatCropValue(cropRect->minX), formatCropValue(cropRect->minY),
                                                formatCropValue(cropRect->maxX), formatCropValue(cropRect->maxY)}
                                        .join(QLatin1Char('-'))
                                  : QStringLiteral("nocrop");
    const QString flips = QStringLiteral("h%1v%2").arg(flipHorizontal ? 1 : 0).arg(flipVertical ? 1 : 0);
    return contentHash + QLatin1Char('|') + crop + QLatin1Char('|') + flips;
}

std::optional<QImage> PlaybackImageCache::rawImage(const QString &contentHash, const QString &filePath)
{
    return m_impl->rawImage(contentHash, filePath);
}

QImage PlaybackImageCache::rasterizedImage(const QImage &image)
{
    if (image.isNull() || image.width() <= 0 || image.height() <= 0)
        return image;
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

void PlaybackImageCache::scheduleDecodeIfNeeded(const QString &contentHash, const QString &filePath,
                                                const std::optional<SegmentCropRect> &cropRect, bool flipHorizontal,
                                                bool flipVertical)
{
    if (contentHash.isEmpty())
        return;
    const QString key = cacheKey(contentHash, cropRect, flipHorizontal, flipVertical);
    {
        // The check and the insertion share one lock, or two callers could both find the key
        // absent and post the same decode.
        std::lock_guard lock(m_impl->mutex);
        if (m_impl->processed.find(key) || m_impl->inflight.contains(key))
            return;
        m_impl->inflight.insert(key);
    }
    std::weak_ptr<Impl> weak = m_impl;
    BlockingExecutor::shared().post([weak, key, contentHash, filePath, cropRect, flipHorizontal, flipVertical] {
        const auto impl = weak.lock();
        if (!impl)
            return;
        // madeProcessed() takes the mutex itself, so it must run before the lock below. The
        // picture is stored before the key leaves inflight, or a request in between would find it
        // in neither and post it again. After a failure the key leaves too, which allows another
        // try.
        impl->madeProcessed(key, contentHash, filePath, cropRect, flipHorizontal, flipVertical);
        std::lock_guard lock(impl->mutex);
        impl->inflight.remove(key);
    });
}

// A load on the calling thread does not wait for a background decode of the same key. One that
// fails reports miss, as does a lookup that may not decode.
std::pair<std::optional<QImage>, PlaybackImageLoadSource>
PlaybackImageCache::image(const QString &contentHash, const QString &filePath, const std::optional<SegmentCropRect> &cropRect,
                          bool flipHorizontal, bool flipVertical, bool allowSynchronousLoad)
{
    const QString key = cacheKey(contentHash, cropRect, flipHorizontal, flipVertical);
    if (!contentHash.isEmpty()) {
        if (auto hit = m_impl->cached(m_impl->processed, key))
            return {std::move(hit), PlaybackImageLoadSource::cacheHit};
    }
    if (allowSynchronousLoad) {
        if (auto made = m_impl->madeProcessed(key, contentHash, filePath, cropRect, flipHorizontal, flipVertical))
            return {std::move(made), PlaybackImageLoadSource::syncLoad};
    }
    return {std::nullopt, PlaybackImageLoadSource::miss};
}

// `requests` is taken by value because the coroutine may outlive the caller's list. A batch larger
// than the processed level pushes out its own earliest pictures.
QCoro::Task<> PlaybackImageCache::prewarmImagesAndWait(QList<PlaybackImagePrewarmRequest> requests)
{
    if (requests.isEmpty())
        co_return;
    std::weak_ptr<Impl> weak = m_impl;
    auto batch = BlockingExecutor::shared().runBlocking([weak, requests] {
        for (const PlaybackImagePrewarmRequest &request : requests) {
            // Locked anew for each request, so a cache destroyed during the batch stops it before
            // the next file.
            const auto impl = weak.lock();
            if (!impl)
                return;
            if (!impl->processedImage(request))
                LoggingService::log(QStringList{QStringLiteral("[PlaybackImagePrewarm] setup=miss path=") + request.filePath},
                                    QStringLiteral(" "), QStringLiteral("PlaybackRenderingHelpers"));
        }
    });
    co_await batch;
}

void PlaybackImageCache::removeRawImage(const QString &contentHash)
{
    std::lock_guard lock(m_impl->mutex);
    m_impl->raw.remove(contentHash);
}

// The raw level stays, so a picture still there can be cropped and flipped anew without reading
// its file.
void PlaybackImageCache::removeAllProcessedImages()
{
    std::lock_guard lock(m_impl->mutex);
    m_impl->processed.clear();
}

int PlaybackImageCache::rawImageCount() const
{
    std::lock_guard lock(m_impl->mutex);
    return m_impl->raw.count();
}

int PlaybackImageCache::processedImageCount() const
{
    std::lock_guard lock(m_impl->mutex);
    return m_impl->processed.count();
}

bool PlaybackImageCache::isDecodeInFlight(const QString &processedKey) const
{
    std::lock_guard lock(m_impl->mutex);
    return m_impl->inflight.contains(processedKey);
}

} // namespace quorvel::canvas
