/*
 * Answers whether a video or image shows a face by trying the cheapest source first: the in-memory
 * map, a detection already in flight, the backend's record, and last a decode on the executor. The
 * coroutine first settles on one cache key, and the memory and in-flight lookups both use it.
 * Decoding runs in a posted task that hands its result back through a OneShot, while the two hash
 * maps are touched only in the coroutine itself. An absent answer means the media gave no verdict,
 * and it is kept in neither cache.
 */
#include "Quorvel/editor/services/face-presence/AssetFacePresenceService.h"

#include "Quorvel/editor/services/asset-ingest/AssetSnapshotManager.h"
#include "Quorvel/editor/services/backend/AssetCacheService.h"
#include "Quorvel/editor/services/backend/AssetFingerprint.h"
#include "platform/foundation/BlockingExecutor.h"
#include "platform/foundation/CancelledError.h"
#include "platform/foundation/LoadableModule.h"
#include "platform/foundation/TaskScope.h"
#include "shared/config/ErrorText.h"
#include "shared/process/LoggingService.h"
#include "shared/timeline-model/AssetModel.h"
#include "shared/toolkit/FacePresenceScanner.h"

#include <QFile>

#include <sys/stat.h>

namespace quorvel {

namespace {

const QString kCategory = QStringLiteral("AssetFacePresence");

// The scan of one file, through a link as the asset names it; anything but a regular file (a
// pipe or a device would stall the decoder) is not read.
std::optional<bool> scanForFaces(const QString &path, AssetModelType type)
{
    // stat follows symbolic links, so a link to a regular file passes and a link to a pipe does
    // not. A path that cannot be examined counts as not regular and ends as an absent answer.
    struct stat status {};
    const bool regular = ::stat(QFile::encodeName(path).constData(), &status) == 0 && S_ISREG(status.st_mode);
    if (type == AssetModelType::video) {
        const std::optional<bool> answer =
            regular ? FacePresenceScanner::videoContainsFace(path, AssetFacePresenceService::minimumVideoSamples,
                                                            AssetFacePresenceService::maximumVideoSamples)
                    : std::nullopt;
        // Tests the optional and not the bool inside it: a decoded video without a face holds
        // false and is not logged here.
        if (!answer)
            LoggingService::write(LoggingService::LogLevel::debug, kCategory,
                                  QStringLiteral("Failed to decode any video frames for face scan: ") + path);
        return answer;
    }
    const std::optional<bool> answer = regular ? FacePresenceScanner::imageContainsFace(path) : std::nullopt;
    if (!answer)
        LoggingService::write(LoggingService::LogLevel::debug, kCategory, QStringLiteral("Failed to read image for face scan: ") + path);
    return answer;
}

// The detection itself, on an executor thread. A detector that cannot be loaded leaves the
// answer absent, with the module's error in the log; the next detection tries to load it again.
std::optional<bool> detect(const QString &path, AssetModelType type)
{
    // Turning the loader's error into an absent answer here lets the posted task go on to resume
    // the OneShot, which is what wakes the waiting calls.
    try {
        return scanForFaces(path, type);
    } catch (const LoadableModuleError &error) {
        LoggingService::warn(kCategory, error.description());
        return std::nullopt;
    }
}

} // namespace

AssetFacePresenceService &AssetFacePresenceService::shared()
{
    static auto *service = new AssetFacePresenceService(AssetCacheService::shared()); // never destroyed
    return *service;
}

// Only a reference is kept, so the cache service must outlive this object.
AssetFacePresenceService::AssetFacePresenceService(AssetCacheService &assetCache) : m_assetCache(assetCache) {}

// The asset is taken by value because the coroutine suspends and the caller's copy may be gone by
// then. The snapshot manager is a plain pointer read after those suspensions, so it has to stay
// alive until the path is chosen.
QCoro::Task<std::optional<bool>> AssetFacePresenceService::detectFacePresence(AssetModel asset,
                                                                            const AssetSnapshotManager *snapshotManager,
                                                                            CancellationToken cancellation)
{
    // Other asset types get a definite false, not an absent answer, and are neither hashed nor
    // cached.
    if (asset.type != AssetModelType::video && asset.type != AssetModelType::image)
        co_return false;
    // The content MD5, computed once for this call: the recorded one, else the file's.
    std::optional<QString> md5;
    if (asset.workspaceContentMD5 && !asset.workspaceContentMD5->isEmpty()) {
        md5 = asset.workspaceContentMD5;
    } else {
        const QString path = asset.filePath();
        auto hashing =
            BlockingExecutor::shared().runBlocking([path] { return AssetFingerprint::contentMD5(path); }, cancellation);
        md5 = co_await std::move(hashing);
    }
    QString cacheKey;
    if (md5) {
        cacheKey = *md5;
    } else {
        LoggingService::warn(kCategory, QStringLiteral("Falling back to assetKey-scoped face-presence cache because MD5 is "
                                                       "unavailable for ") + asset.filePath());
        // The prefix keeps these keys apart from plain MD5 keys. Without an MD5 both the backend
        // lookup and the backend update are skipped, so such an answer lives only in this object's
        // memory.
        cacheKey = QStringLiteral("asset:") + asset.assetKey.toString(QUuid::WithoutBraces).toUpper();
    }
    if (const auto it = m_cachedPresenceByCacheKey.constFind(cacheKey); it != m_cachedPresenceByCacheKey.cend())
        co_return *it;
    if (const auto it = m_inFlightChecksByCacheKey.constFind(cacheKey); it != m_inFlightChecksByCacheKey.cend()) {
        // The OneShot is copied out of the entry before waiting, since the entry may be removed or
        // the hash changed while this call is suspended. Copies share one result, so the
        // detection's resume reaches this one too.
        const OneShot<std::optional<bool>> running = it->result;
        QCoro::Task<std::optional<bool>> joining = running.wait(cancellation);
        co_return co_await std::move(joining);
    }
    if (md5) {
        try {
            QCoro::Task<std::optional<AssetCacheRecord>> fetching = unlessCancelled(m_assetCache.fetchRecord(*md5), cancellation);
            const std::optional<AssetCacheRecord> record = co_await std::move(fetching);
            // A record that has no face verdict yet falls through to the detection.
            if (record && record->containsFace) {
                m_cachedPresenceByCacheKey.insert(*md5, *record->containsFace);
                co_return *record->containsFace;
            }
        } catch (const CancelledError &) {
            // Keeps cancellation apart from a failed lookup, which is only logged and followed by
            // a detection.
            throw;
        } catch (const std::exception &error) {
            LoggingService::warn(kCategory, QStringLiteral("asset_cache lookup failed for MD5 %1: %2").arg(*md5, errorText(error)));
        }
    }
    // A snapshot's path is preferred when the manager has one for this asset; the cache key stays
    // the one derived above.
    const QString path = [&] {
        if (snapshotManager) {
            if (const std::optional<QString> snapshot = snapshotManager->snapshotURL(asset.assetKey))
                return *snapshot;
        }
        return asset.filePath();
    }();
    const AssetModelType type = asset.type;
    OneShot<std::optional<bool>> detection;
    // Two calls can both be waiting for the backend before either registers a detection. If they
    // then take ids 1 and 2 under one key, the second entry replaces the first, and call 1 finds
    // id 2 on finishing and leaves it alone.
    const quint64 checkID = ++m_nextCheckID;
    // Registered before posting and without suspending in between, so the next call with this key
    // finds the entry to join.
    m_inFlightChecksByCacheKey.insert(cacheKey, InFlightCheck{checkID, detection});
    // The task captures copies and not this call's state, so it can run on after the call has been
    // cancelled.
    BlockingExecutor::shared().post([detection, path, type] { detection.resume(detect(path, type)); });
    const auto finish = [this, &cacheKey, checkID] {
        // Only this call's entry: a later call may have replaced it with a detection of its own.
        if (const auto it = m_inFlightChecksByCacheKey.constFind(cacheKey);
            it != m_inFlightChecksByCacheKey.cend() && it->id == checkID)
            m_inFlightChecksByCacheKey.remove(cacheKey);
    };
    std::optional<bool> answer;
    try {
        QCoro::Task<std::optional<bool>> detecting = detection.wait(cancellation);
        answer = co_await std::move(detecting);
    } catch (const CancelledError &) {
        finish(); // a later call starts a detection of its own
        throw;
    }
    // Dropping the entry without caching lets a later call try the file again.
    if (!answer) {
        finish();
        co_return std::nullopt;
    }
    // Stored before the backend is told, so a failed update there costs nothing here.
    m_cachedPresenceByCacheKey.insert(cacheKey, *answer);
    if (md5) {
        try {
            QCoro::Task<std::optional<AssetCacheRecord>> recording =
                unlessCancelled(m_assetCache.upsertAssetMetadata(*md5, asset, std::nullopt, *answer), cancellation);
            co_await std::move(recording);
        } catch (const CancelledError &) {
            finish();
            throw;
        } catch (const std::exception &error) {
            LoggingService::warn(kCategory, QStringLiteral("asset_cache update failed for MD5 %1: %2").arg(*md5, errorText(error)));
        }
    }
    finish();
    co_return answer;
}

} // namespace quorvel
