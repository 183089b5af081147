#pragma once

#include "platform/foundation/CancellationToken.h"
#include "platform/foundation/OneShot.h"

#include <QHash>
#include <QString>

#include <QCoroTask>

#include <optional>

namespace quorvel {

struct AssetModel;
class AssetCacheService;
class AssetSnapshotManager;

// Whether video and image assets show a face, decided once per file content: answers are kept in
// memory by content MD5, a second request joins the detection already running, and the backend's
// asset cache carries answers across machines and runs. Detection and hashing run off the
// calling thread; each call hashes the file at most once. Lives on the thread that made it.
// Never throws: an answer is true, false, or absent when the media could not be read.
class AssetFacePresenceService {
public:
    static AssetFacePresenceService &shared();

    explicit AssetFacePresenceService(AssetCacheService &assetCache);

    // Once `cancellation` is cancelled the call ends with CancelledError and caches nothing; a
    // detection already running finishes for whoever else waits for it.
    QCoro::Task<std::optional<bool>> detectFacePresence(AssetModel asset, const AssetSnapshotManager *snapshotManager,
                                                        CancellationToken cancellation = {});

    static constexpr int minimumVideoSamples = 6;
    static constexpr int maximumVideoSamples = 90;

private:
    AssetCacheService &m_assetCache;
    QHash<QString, bool> m_cachedPresenceByCacheKey;
    struct InFlightCheck {
        quint64 id = 0;
        OneShot<std::optional<bool>> result;
    };
    QHash<QString, InFlightCheck> m_inFlightChecksByCacheKey;
    quint64 m_nextCheckID = 0;
};

} // namespace quorvel
