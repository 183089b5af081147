/*
 * Produces square preview images for videos, pictures and stickers on worker threads and keeps
 * them in a memory cache limited by size. A request looks in the cache, joins the request queue,
 * posts one worker turn and then awaits its one-shot result; the worker looks in the cache once
 * more, decodes, stores the image and hands it back. Decoding goes by asset type to the still,
 * animated or video path, and each of them ends in a centre crop. The cache has its own lock,
 * which is not held during a decode. Files that cannot be read give an empty result instead of an
 * error.
 */
#include "Quorvel/editor/services/asset-ingest/AssetThumbnailGenerator.h"

#include "Quorvel/editor/services/asset-ingest/AssetSnapshotManager.h"
#include "platform/foundation/BlockingExecutor.h"
#include "platform/foundation/NumberFormat.h"
#include "platform/foundation/UuidText.h"
#include "platform/media/BoundedImage.h"
#include "shared/process/LoggingService.h"
#include "shared/timeline-model/AssetModel.h"
#include "shared/toolkit/VideoFrameSampler.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QImageReader>

#include <cmath>

namespace quorvel {
namespace {

constexpr double maximumSide = 100000;
// How far from a sampling time a decoded frame may lie and still be taken.
constexpr double frameTolerance = 0.5;
constexpr double sameTimeWithin = 0.0005;

// Guards the later conversions to int: doubling the largest accepted side gives 200000, which
// fits, while NaN, infinity and sides below 1 are refused.
bool isUsableSize(QSizeF size)
{
    return std::isfinite(size.width()) && std::isfinite(size.height()) && size.width() >= 1 && size.height() >= 1
        && size.width() <= maximumSide && size.height() <= maximumSide;
}

// Twice the requested size: the most pixels any maker decodes.
QSize decodeBound(QSizeF size)
{
    // Rounded up, so a fractional request never gets less than twice its size: 90.5 x 60 gives 181
    // x 120.
    return QSize(int(std::ceil(size.width() * 2)), int(std::ceil(size.height() * 2)));
}

QString modeName(VideoThumbnailSamplingMode mode)
{
    return mode == VideoThumbnailSamplingMode::standardVideo ? QStringLiteral("standardVideo")
                                                             : QStringLiteral("animatedSticker");
}

// Only a regular file (a link to one included) is decoded: a pipe or device in the workspace
// would hold a worker forever.
bool isThumbnailSourceFile(const QString &path)
{
    return !path.isEmpty() && QFileInfo(path).isFile();
}

// Reads image `index` of the file no larger than twice the requested size, upright.
std::optional<QImage> readImage(const QString &path, QSizeF size, std::optional<int> middleOfAnimation)
{
    if (!isThumbnailSourceFile(path))
        return std::nullopt;
    QImageReader reader(path);
    // Applies the orientation stored in the file when the image is read, so rotated photos come
    // out upright.
    reader.setAutoTransform(true);
    if (!reader.canRead())
        return std::nullopt;
    // Only the presence of the argument counts; its value is not used. When it is set, frame count
    // / 2 is chosen: frame 5 of 10, or frame 0 of a single one.
    if (middleOfAnimation) {
        const int count = reader.imageCount();
        // Readers report 0 when they cannot count frames and -1 on an error; both end here without
        // a thumbnail.
        if (count < 1)
            return std::nullopt;
        const int index = count / 2;
        if (index > 0 && !reader.jumpToImage(index)) {
            // Readers that cannot jump decode the frames before it.
            for (int skipped = 0; skipped < index; ++skipped)
                if (reader.read().isNull())
                    return std::nullopt;
        }
    }
    // A request of 100 x 60 gives a bound of 200 x 120 and so a longest side of 200. A 4000 x 3000
    // picture is then decoded at 200 x 150.
    const int longest = std::max(decodeBound(size).width(), decodeBound(size).height());
    // This is the stored size, before any rotation. Bounding both sides by the same number keeps
    // the limit right when the rotation swaps width and height.
    const QSize full = reader.size();
    // Smaller pictures keep their size, since nothing here enlarges them. An unknown size sets no
    // scaling and is left to the check after the read.
    if (full.isValid() && std::max(full.width(), full.height()) > longest)
        reader.setScaledSize(full.scaled(longest, longest, Qt::KeepAspectRatio));
    // Has to come before read(), where the pixels are decoded and their memory is taken.
    if (!BoundedImage::admitsDecode(reader, AssetThumbnailGenerator::decodeAllocationLimitMegabytes))
        return std::nullopt;
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    // A reader that ignores the scaled size decodes every pixel: what it gives is brought down
    // here, so a huge picture is never kept at full size.
    if (std::max(image.width(), image.height()) > longest)
        image = image.scaled(longest, longest, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return AssetThumbnailGenerator::centredSquare(image);
}

} // namespace

std::shared_ptr<AssetThumbnailGenerator> AssetThumbnailGenerator::shared()
{
    // Lives for the rest of the process. Its decodes use Qt's image plugins, which go with the
    // application object: the application's teardown first lets the decodes under way finish
    // (a few seconds at most), or one would read the plugins while they are destroyed.
    static auto *instance = new std::shared_ptr<AssetThumbnailGenerator>(std::make_shared<AssetThumbnailGenerator>());
    // A function-local static is initialised once, even with several threads calling, so the
    // teardown routine is registered a single time.
    static const bool finishesWithTheApplication = [] {
        qAddPostRoutine([] { (*instance)->m_queue->waitUntilIdle(std::chrono::seconds(5)); });
        return true;
    }();
    (void)finishesWithTheApplication;
    return *instance;
}

// The cache's limit is given in kibibytes, the unit cacheCost() returns; the two must change
// together.
AssetThumbnailGenerator::AssetThumbnailGenerator()
    : m_cache(int(cacheByteLimit / 1024))
    , m_requests(std::make_shared<ThumbnailRequestQueue>())
    , m_queue(std::make_unique<BlockingExecutor>(workerThreads))
{
}

AssetThumbnailGenerator::~AssetThumbnailGenerator() = default;

QString AssetThumbnailGenerator::cacheKey(const AssetModel &asset, QSizeF size)
{
    // The content hash is part of the key, so an asset whose hash changes misses the old image and
    // gets a new one. The old entry stays until the cache evicts it. Without a hash, the path and
    // file size take its place.
    QString content;
    if (asset.workspaceContentMD5 && !asset.workspaceContentMD5->isEmpty())
        content = *asset.workspaceContentMD5;
    else
        content = QStringLiteral("no-content-hash|") + asset.filePath() + u'|'
                + (asset.fileSize ? QString::number(*asset.fileSize) : QStringLiteral("unknown-size"));
    // Fractions are cut off, so widths of 120.2 and 120.7 share one entry. The bound of 9.0e18
    // lies just below the largest qint64, beyond which the conversion would be undefined.
    const auto whole = [](double value) {
        return std::isfinite(value) && std::abs(value) < 9.0e18 ? QString::number(qint64(value)) : QStringLiteral("0");
    };
    return uuidText(asset.assetKey) + u'|' + content + u'|' + whole(size.width()) + u'x' + whole(size.height());
}

std::optional<QImage> AssetThumbnailGenerator::cachedImage(const QString &key) const
{
    // The lock covers the copy as well: the pointer belongs to the cache, and an insert on another
    // thread could delete the image behind it. The copy shares its pixels, so it costs little.
    std::lock_guard lock(m_cacheMutex);
    if (const QImage *image = m_cache.object(key))
        return *image;
    return std::nullopt;
}

int AssetThumbnailGenerator::cacheCost(const QImage &image)
{
    // Weighed in kibibytes, each image at least its share of the count limit: the cache holds
    // no more than cacheByteLimit bytes and no more than cacheCountLimit images.
    constexpr qint64 share = cacheByteLimit / cacheCountLimit;
    // A 150 x 150 image with 4 bytes per pixel takes 90000 bytes and weighs 87, unless the
    // per-image share is larger.
    return int(std::max<qint64>(image.sizeInBytes(), share) / 1024);
}

void AssetThumbnailGenerator::store(const QString &key, const QImage &image)
{
    std::lock_guard lock(m_cacheMutex);
    // The cache takes ownership of the new object and may evict older images to make room. If the
    // cost alone exceeds the limit, the image is deleted at once; the worker still returns its own
    // copy.
    m_cache.insert(key, new QImage(image), cacheCost(image));
}

QCoro::Task<std::optional<QImage>> AssetThumbnailGenerator::thumbnail(AssetModel asset, QSizeF size,
                                                                      std::shared_ptr<const AssetSnapshotManager> snapshotManager,
                                                                      CancellationToken stop, Urgency urgency)
{
    if (!isUsableSize(size))
        co_return std::nullopt;
    const QString key = cacheKey(asset, size);
    if (std::optional<QImage> cached = cachedImage(key))
        co_return cached;
    // A weak pointer, so that queued requests do not keep the generator alive. If it is gone by
    // the time the work runs, the result is empty.
    std::weak_ptr<AssetThumbnailGenerator> weak = weak_from_this();
    OneShot<std::optional<QImage>> done;
    // The closure holds its own copies and a shared pointer to the snapshot manager, because it
    // may run after the caller has stopped waiting.
    auto make = [weak, key, asset, size, snapshotManager]() -> std::optional<QImage> {
        const std::shared_ptr<AssetThumbnailGenerator> self = weak.lock();
        if (!self)
            return std::nullopt;
        // An earlier request for the same key may have finished while this one was queued; its
        // image is then used without a second decode.
        if (std::optional<QImage> cached = self->cachedImage(key))
            return cached;
        std::optional<QImage> made = generateThumbnail(asset, size, snapshotManager.get());
        // Failures are not stored, so a later request for the same thumbnail tries again.
        if (made)
            self->store(key, *made);
        return made;
    };
    // Pushed before the turn is posted, so a worker that starts at once already finds the request.
    // A turn is not bound to the request pushed with it.
    m_requests->push({detail::settling(std::move(make), done), stop, std::move(urgency)});
    // One worker turn per request, each taking the most urgent request still wanted: a request
    // cancelled before its turn is never made.
    m_queue->post([requests = m_requests] {
        // Nothing may be left to take when requests were cancelled; the turn then ends without
        // work.
        if (std::optional<ThumbnailRequestQueue::Request> next = requests->takeNext())
            next->make();
    });
    co_return co_await done.wait(std::move(stop));
}

bool AssetThumbnailGenerator::waitUntilIdle(std::chrono::milliseconds bound) const
{
    return m_queue->waitUntilIdle(bound);
}

namespace {
// Atomic because several workers may count at the same time.
std::atomic<qint64> thumbnailsGenerated{0};
}

qint64 AssetThumbnailGenerator::generatedCount()
{
    return thumbnailsGenerated.load();
}

std::optional<QImage> AssetThumbnailGenerator::generateThumbnail(const AssetModel &asset, QSizeF size,
                                                                 const AssetSnapshotManager *snapshotManager)
{
    // Counted before any decoding, so failed attempts are included and cache hits are not.
    ++thumbnailsGenerated;
    // Used for videos and images; stickers pick their file in their own branch below.
    const QString source = snapshotManager ? snapshotManager->readURL(asset) : asset.filePath();
    switch (asset.type) {
    case AssetModelType::video:
        return makeVideoThumbnail(source, size, VideoThumbnailSamplingMode::standardVideo);
    case AssetModelType::image:
        return makeImageThumbnail(source, size);
    case AssetModelType::sticker: {
        // An animation file takes precedence. Without one, the playback file's extension decides:
        // gif and webp take the middle frame, all else is read as a still picture.
        if (const std::optional<QUrl> animation = asset.stickerAnimationFileURL())
            return makeAnimatedImageThumbnail(animation->toLocalFile(), size);
        const QString playback = asset.playbackFileURL().toLocalFile();
        const QString extension = QFileInfo(playback).suffix().toLower();
        if (extension == u"gif" || extension == u"webp")
            return makeAnimatedImageThumbnail(playback, size);
        return makeImageThumbnail(playback, size);
    }
    default:
        return std::nullopt;
    }
}

std::optional<QImage> AssetThumbnailGenerator::centredSquare(const QImage &image)
{
    const int side = std::min(image.width(), image.height());
    if (side < 1)
        return std::nullopt;
    // A 200 x 150 image gives a side of 150 starting at x = 25, y = 0. With an odd remainder the
    // extra column or row is cut from the right or bottom.
    const QImage square = image.copy((image.width() - side) / 2, (image.height() - side) / 2, side, side);
    if (square.isNull())
        return std::nullopt;
    return square;
}

std::optional<QImage> AssetThumbnailGenerator::makeImageThumbnail(const QString &path, QSizeF size)
{
    return readImage(path, size, std::nullopt);
}

std::optional<QImage> AssetThumbnailGenerator::makeAnimatedImageThumbnail(const QString &path, QSizeF size)
{
    // The 0 merely switches on the choice of the middle frame; it is not a frame index.
    return readImage(path, size, 0);
}

// Lists the times to try, best first. A 10 s standard video gives 5, 0 and 0.1; a sticker of that
// length gives 5, 4.9, 5.1, 0.1 and 0. With no usable duration only the fixed times near the start
// remain.
QList<double> AssetThumbnailGenerator::samplingTimes(std::optional<double> durationSeconds, VideoThumbnailSamplingMode mode)
{
    const bool usable = durationSeconds && std::isfinite(*durationSeconds) && *durationSeconds > 0;
    const double d = usable ? *durationSeconds : 0;
    QList<double> candidates;
    if (mode == VideoThumbnailSamplingMode::standardVideo)
        candidates = usable ? QList<double>{d * 0.5, 0, 0.1} : QList<double>{0, 0.1};
    else
        candidates = usable ? QList<double>{d * 0.5, d * 0.5 - 0.1, d * 0.5 + 0.1, 0.1, 0} : QList<double>{0.1, 0};
    // Stays a millisecond before the end. The floor of 0 keeps the clamp's bounds in order for
    // durations below that.
    const double upper = std::max(d - 0.001, 0.0);
    QList<double> times;
    for (double candidate : std::as_const(candidates)) {
        const double clamped = usable ? std::clamp(candidate, 0.0, upper) : std::max(candidate, 0.0);
        // Clamping can make candidates coincide. For a 0.05 s sticker, 5 candidates shrink to
        // 0.025, 0 and 0.049, which saves decoding the same moment twice.
        const bool seen = std::any_of(times.cbegin(), times.cend(),
                                      [&](double time) { return std::abs(time - clamped) <= sameTimeWithin; });
        if (!seen)
            times.append(clamped);
    }
    return times;
}

std::optional<QImage> AssetThumbnailGenerator::makeVideoThumbnail(const QString &path, QSizeF size,
                                                                  VideoThumbnailSamplingMode mode)
{
    if (!isThumbnailSourceFile(path))
        return std::nullopt;
    const std::unique_ptr<VideoFrameSampler> sampler = VideoFrameSampler::open(path);
    std::optional<double> duration;
    // A duration of zero or less is treated as unknown, which selects the fixed times.
    if (sampler && sampler->durationSeconds() > 0)
        duration = sampler->durationSeconds();
    const QList<double> times = samplingTimes(duration, mode);
    QString lastError = sampler ? QStringLiteral("no frame could be decoded") : QStringLiteral("the file has no decodable video track");
    if (sampler) {
        for (double time : times) {
            // The first frame obtained wins and ends the search, even if cropping it then gives
            // nothing.
            if (const std::optional<QImage> frame = sampler->frameAt(time, frameTolerance, decodeBound(size)))
                return centredSquare(*frame);
            lastError = QStringLiteral("no frame could be decoded at %1 s").arg(formatFixed(time, 3));
        }
    }
    // The times are worked out whether or not the file opened, so the log line lists them in both
    // cases, to three decimals.
    QStringList attempts;
    for (double time : times)
        attempts.append(formatFixed(time, 3));
    LoggingService::log(QStringLiteral("[AssetThumbnailGenerator] Failed to generate video thumbnail for %1 (samplingMode=%2, attempts=[%3]): %4")
                            .arg(QFileInfo(path).fileName(), modeName(mode), attempts.join(QStringLiteral(", ")), lastError));
    return std::nullopt;
}

} // namespace quorvel
