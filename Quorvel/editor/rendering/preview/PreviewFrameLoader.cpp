/*
 * Opens video files by content hash, keeps assets, alpha verdicts, generators and decoded frames
 * in memory, and copies imported files into the media directory. loadAsset() answers a known hash
 * from memory only while the asset still matches its file; an empty hash bypasses the caches. The
 * caches share m_mutex: methods ending in Locked expect the caller to hold it, while files are
 * opened and compared without it. Assets, generators and frames each pair a map with an order list
 * that a hit does not reorder, so the oldest insertion is evicted first.
 */
#include "Quorvel/editor/rendering/preview/PreviewFrameLoader.h"

#include "Quorvel/editor/rendering/preview/FrameScheduler.h"
#include "platform/foundation/FileOps.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/PlatformPaths.h"
#include "platform/media/MediaImageGenerator.h"
#include "shared/process/LoggingService.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace quorvel {

namespace {

void logFrameLoader(const QString &message)
{
    LoggingService::write(LoggingService::LogLevel::info, QStringLiteral("VideoFrameLoader"),
                          QStringLiteral("[VideoFrameLoader] ") + message);
}

// Whether the two regular files hold the same bytes; read in blocks, never more than their size.
bool sameFileContents(const QString &first, const QString &second)
{
    const std::optional<MediaSourceIdentity> a = MediaSourceIdentity::of(first), b = MediaSourceIdentity::of(second);
    // Files of different sizes are told apart without reading either.
    if (!a || !b || a->size != b->size)
        return false;
    QFile left(first), right(second);
    if (!left.open(QIODevice::ReadOnly) || !right.open(QIODevice::ReadOnly))
        return false;
    constexpr qint64 block = 1 << 20;
    while (!left.atEnd()) {
        if (left.read(block) != right.read(block))
            return false;
    }
    // The left file has ended here; the right one must have ended too, or it grew while being
    // read.
    return right.atEnd();
}

// "<stem>-N<suffix>" for the N-th name tried (the first is the name itself).
QString importCandidateName(const QString &name, int attempt)
{
    if (attempt == 1)
        return name;
    // The number goes before the last dot: "clip.mp4" becomes "clip-2.mp4" on the second attempt.
    // A name whose only dot comes first has no suffix, so ".clip" becomes ".clip-2".
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot > 0 ? name.left(dot) : name;
    const QString suffix = dot > 0 ? name.mid(dot) : QString();
    return stem + QLatin1Char('-') + QString::number(attempt) + suffix;
}

} // namespace

std::shared_ptr<PreviewFrameLoader> PreviewFrameLoader::create()
{
    return create(Limits());
}

std::shared_ptr<PreviewFrameLoader> PreviewFrameLoader::create(Limits limits)
{
    // The loader must be owned by a shared_ptr, because its scheduler and its posted jobs reach it
    // through weak_from_this().
    return std::shared_ptr<PreviewFrameLoader>(new PreviewFrameLoader(std::move(limits)));
}

PreviewFrameLoader::PreviewFrameLoader(Limits limits)
    : m_limits(std::move(limits)), m_skimProxies(m_limits.skimBudgetBytes)
{
    m_mediaDirectory = m_limits.mediaDirectory.isEmpty()
        ? PlatformPaths::quorvelSupportDirectory() + QStringLiteral("/Media")
        : m_limits.mediaDirectory;
    QDir().mkpath(m_mediaDirectory);
}

PreviewFrameLoader::~PreviewFrameLoader() = default;

std::shared_ptr<const MediaAsset> PreviewFrameLoader::loadAsset(const QString &contentHash, const QString &path)
{
    if (contentHash.isEmpty()) {
        bool warn = false;
        {
            const std::lock_guard lock(m_mutex);
            // Only the first call with an empty hash logs; the exchange under the lock keeps two
            // threads from both doing so.
            warn = !std::exchange(m_didLogEmptyContentHashWarning, true);
        }
        if (warn)
            logFrameLoader(QStringLiteral("loadAsset: empty contentHash — cache bypassed (url=") + path
                           + QStringLiteral("). This is expected briefly during ingest or for generated assets."));
    } else {
        std::shared_ptr<const MediaAsset> cached;
        {
            const std::lock_guard lock(m_mutex);
            cached = m_assetCache.value(contentHash);
        }
        // The same content may be named by another path (a snapshot of the file): the hash
        // decides. A file rewritten in place under the same hash must not be answered from the
        // old one, nor its old frames kept.
        if (cached && cached->isCurrent())
            return cached;
        if (cached) {
            const std::lock_guard lock(m_mutex);
            // Another thread may have replaced the stale asset since the lock was released, and
            // its fresh entry must survive.
            if (m_assetCache.value(contentHash) == cached)
                invalidateLocked(contentHash);
        }
    }
    if (!MediaSourceIdentity::of(path)) {
        logFrameLoader(QStringLiteral("File not found: ") + path);
        return nullptr;
    }
    // A file that is there but will not open as media is answered with none, without a line:
    // the callers say what it meant for them.
    MediaResult<std::shared_ptr<const MediaAsset>> opened = MediaAsset::open(path);
    if (!opened)
        return nullptr;
    if (contentHash.isEmpty())
        return opened.value();
    const std::lock_guard lock(m_mutex);
    // Two threads may have opened the same file at once. The first to insert wins and both get its
    // asset, which matters because imageGenerator() reuses a generator only for the identical
    // asset object.
    if (const auto existing = m_assetCache.constFind(contentHash); existing != m_assetCache.cend())
        return *existing;
    m_assetCache.insert(contentHash, opened.value());
    m_assetCacheOrder.push_back(contentHash);
    // With a limit of 2, loading A, B and then C drops A, even if A was used last. Its generators
    // and alpha verdict go with it, but its decoded frames stay, as they have limits of their own.
    if (int(m_assetCacheOrder.size()) > m_limits.maxCachedAssets) {
        const QString oldest = m_assetCacheOrder.front();
        m_assetCacheOrder.pop_front();
        m_assetCache.remove(oldest);
        m_alphaCache.remove(oldest);
        m_generatorCache.remove(oldest);
        std::erase(m_generatorCacheOrder, oldest);
    }
    return opened.value();
}

std::optional<QSize> PreviewFrameLoader::displaySize(const QString &contentHash, const QString &path)
{
    const std::shared_ptr<const MediaAsset> asset = loadAsset(contentHash, path);
    if (!asset)
        return std::nullopt;
    return asset->uprightSize();
}

bool PreviewFrameLoader::hasAlphaChannel(const QString &contentHash, const QString &path)
{
    if (!contentHash.isEmpty()) {
        // The lock ends with this block, before loadAsset() takes it again.
        const std::lock_guard lock(m_mutex);
        if (const auto it = m_alphaCache.constFind(contentHash); it != m_alphaCache.cend())
            return *it;
    }
    const std::shared_ptr<const MediaAsset> asset = loadAsset(contentHash, path);
    bool verdict = false;
    // An asset that did not open or has no video track counts as having no alpha.
    if (asset && asset->videoTrack()) {
        const MediaVideoTrack &track = *asset->videoTrack();
        // The pixel format decides when it carries alpha; a container's alpha mode tag (VP8 and
        // VP9 keep their alpha in a side stream) answers otherwise.
        verdict = track.pixelFormatHasAlpha || (!track.alphaMode.isEmpty() && track.alphaMode != QLatin1String("0"));
    }
    if (!contentHash.isEmpty()) {
        const std::lock_guard lock(m_mutex);
        m_alphaCache.insert(contentHash, verdict);
    }
    return verdict;
}

// Returns the path inside the media directory, or nothing on failure. A file already there with
// the same bytes is reused, and one with other bytes makes the import try the next numbered name.
std::optional<QString> PreviewFrameLoader::importMedia(const QString &sourcePath)
{
    if (!MediaSourceIdentity::of(sourcePath)) {
        logFrameLoader(QStringLiteral("Source file not found: ") + sourcePath);
        return std::nullopt;
    }
    const QString name = QFileInfo(sourcePath).fileName();
    QString temporary;
    try {
        for (int attempt = 1; attempt <= 100; ++attempt) {
            const QString destination = m_mediaDirectory + QLatin1Char('/') + importCandidateName(name, attempt);
            if (FileOps::itemExists(destination)) {
                if (sameFileContents(sourcePath, destination)) {
                    logFrameLoader(QStringLiteral("File already imported: ") + QFileInfo(destination).fileName());
                    return destination;
                }
                continue;
            }
            // Copied only once a free name is found, and kept for later attempts if that name is
            // lost. The final name appears only after the copy is complete.
            if (temporary.isEmpty())
                temporary = FileOps::copyIntoNewFile(sourcePath, m_mediaDirectory,
                                                     QStringLiteral(".import-") + QUuid::createUuid().toString(QUuid::WithoutBraces)
                                                         + QStringLiteral(".part"),
                                                     false);
            try {
                FileOps::moveItemNoReplace(temporary, destination);
            } catch (const FileSystemError &) {
                // The existence check above and the move are separate steps, so another import can
                // take the name in between. Any other failure is passed on.
                if (FileOps::itemExists(destination))
                    continue; // taken meanwhile: try the next name
                throw;
            }
            logFrameLoader(QStringLiteral("Imported: ") + name + QStringLiteral(" -> ") + destination);
            return destination;
        }
        // Reached when none of the 100 names could be used.
        throw FileSystemError(FileSystemError::Kind::itemExists, m_mediaDirectory + QLatin1Char('/') + name);
    } catch (const std::exception &error) {
        // Still empty if the failure came before the copy returned.
        if (!temporary.isEmpty())
            FileOps::discardItem(temporary);
        logFrameLoader(QStringLiteral("Failed to import ") + name + QStringLiteral(": ") + QString::fromUtf8(error.what()));
        return std::nullopt;
    }
}

void PreviewFrameLoader::invalidate(const QString &contentHash)
{
    const std::lock_guard lock(m_mutex);
    invalidateLocked(contentHash);
}

// The caller holds m_mutex. Maps and order lists are cleaned together: a hash left behind in an
// order list would later evict a newly cached entry too early.
void PreviewFrameLoader::invalidateLocked(const QString &contentHash)
{
    m_assetCache.remove(contentHash);
    std::erase(m_assetCacheOrder, contentHash);
    m_generatorCache.remove(contentHash);
    std::erase(m_generatorCacheOrder, contentHash);
    m_alphaCache.remove(contentHash);
    for (auto it = m_frameCache.begin(); it != m_frameCache.end();) {
        if (it.key().contentHash == contentHash) {
            // The size is read before the erase, which destroys the image.
            m_frameCacheBytes -= it->sizeInBytes();
            it = m_frameCache.erase(it);
        } else {
            ++it;
        }
    }
    std::erase_if(m_frameCacheOrder, [&](const FrameCacheKey &key) { return key.contentHash == contentHash; });
}

void PreviewFrameLoader::evictOldestFrames(double fraction)
{
    if (!std::isfinite(fraction) || fraction <= 0)
        return;
    const std::lock_guard lock(m_mutex);
    // The count is rounded down: a quarter of 10 frames evicts 2, a quarter of 3 evicts none.
    // Fractions above 1 clear everything.
    const auto count = qint64(double(m_frameCacheOrder.size()) * std::min(fraction, 1.0));
    for (qint64 i = 0; i < count && !m_frameCacheOrder.empty(); ++i) {
        // A copy, since pop_front() destroys the element.
        const FrameCacheKey oldest = m_frameCacheOrder.front();
        m_frameCacheOrder.pop_front();
        removeFrameLocked(oldest);
    }
}

// Frames already stored are kept. While this is off, requests neither look them up nor add new
// ones, but cachedFrame() and nearestCachedFrame() still answer from them.
void PreviewFrameLoader::setCachingEnabled(bool enabled)
{
    const std::lock_guard lock(m_mutex);
    m_cachingEnabled = enabled;
}

std::optional<QImage> PreviewFrameLoader::lookupFrameLocked(const FrameCacheKey &key) const
{
    if (const auto it = m_frameCache.constFind(key); it != m_frameCache.cend())
        return *it;
    // An exact frame also serves a skim request, never the reverse: skim at 1.24 s finds an exact
    // frame stored at 1.21 s, as both fall in bucket 12.
    if (key.quality == FrameQuality::skim) {
        FrameCacheKey exact = key;
        exact.quality = FrameQuality::exact;
        if (const auto it = m_frameCache.constFind(exact); it != m_frameCache.cend())
            return *it;
    }
    return std::nullopt;
}

void PreviewFrameLoader::insertFrameLocked(const FrameCacheKey &key, const QImage &image)
{
    // The first frame stored for a bucket stays; a second one would also put its key in the order
    // list twice.
    if (m_frameCache.contains(key) || !FrameCacheKey::isUsableTime(key.timeSeconds))
        return;
    m_frameCache.insert(key, image);
    m_frameCacheOrder.push_back(key);
    m_frameCacheBytes += image.sizeInBytes();
    // The count limit is strict, while the byte limit spares the newest frame. With room for 100
    // bytes, adding 70 to a stored 60 drops the 60, and a lone frame of 150 stays.
    while (!m_frameCacheOrder.empty()
           && (int(m_frameCacheOrder.size()) > m_limits.maxCachedFrames
               || (m_frameCacheBytes > m_limits.maxCachedFrameBytes && m_frameCacheOrder.size() > 1))) {
        const FrameCacheKey oldest = m_frameCacheOrder.front();
        m_frameCacheOrder.pop_front();
        removeFrameLocked(oldest);
    }
}

// Updates only the map and the byte total; the callers have already taken the key off
// m_frameCacheOrder. A key that is not stored is ignored.
void PreviewFrameLoader::removeFrameLocked(const FrameCacheKey &key)
{
    const auto it = m_frameCache.find(key);
    if (it == m_frameCache.end())
        return;
    m_frameCacheBytes -= it->sizeInBytes();
    m_frameCache.erase(it);
}

std::optional<QImage> PreviewFrameLoader::cachedFrame(const FrameCacheKey &key) const
{
    const std::lock_guard lock(m_mutex);
    return lookupFrameLocked(key);
}

// Scans the whole cache and compares the times the frames were requested at, not their buckets,
// whatever the quality. For 2.0 s, a frame at 2.2 s beats one at 1.5 s.
std::optional<PreviewFrameLoader::TimedFrame> PreviewFrameLoader::nearestCachedFrame(const QString &contentHash,
                                                                                    double timeSeconds) const
{
    // Distances to NaN never compare as smaller, so the first frame met would win.
    if (contentHash.isEmpty() || !std::isfinite(timeSeconds))
        return std::nullopt;
    const std::lock_guard lock(m_mutex);
    std::optional<TimedFrame> nearest;
    for (auto it = m_frameCache.cbegin(); it != m_frameCache.cend(); ++it) {
        if (it.key().contentHash != contentHash)
            continue;
        // The strict comparison keeps the frame met first on a tie, and the map's order is
        // unspecified.
        if (!nearest || std::abs(it.key().timeSeconds - timeSeconds) < std::abs(nearest->timeSeconds - timeSeconds))
            nearest = TimedFrame{it.key().timeSeconds, it.value()};
    }
    return nearest;
}

int PreviewFrameLoader::cachedFrameCount() const
{
    const std::lock_guard lock(m_mutex);
    return int(m_frameCache.size());
}

// A running total, so any code that adds or removes frames must adjust it as insertFrameLocked(),
// removeFrameLocked() and invalidateLocked() do.
qint64 PreviewFrameLoader::cachedFrameBytes() const
{
    const std::lock_guard lock(m_mutex);
    return m_frameCacheBytes;
}

int PreviewFrameLoader::cachedAssetCount() const
{
    const std::lock_guard lock(m_mutex);
    return int(m_assetCache.size());
}

} // namespace quorvel
