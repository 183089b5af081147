// What the loaders add to a project read from disk: its rendered caption overlays, cloud
// metadata from the asset cache, the newest-first order of project lists and the owner warning.

#include "Quorvel/editor/services/project-manager/ProjectManagerService.h"

#include "Quorvel/editor/services/backend/AssetCacheService.h"
#include "Quorvel/editor/services/project-manager/ProjectManagerSupport.h"
#include "platform/foundation/FileOps.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/UuidText.h"
#include "shared/config/AppDataPaths.h"
#include "shared/config/ErrorText.h"
#include "shared/process/FileExtensionClassifier.h"

#include <QFileInfo>

#include <algorithm>

namespace quorvel {

using namespace ProjectManagerSupport;

namespace {

// A stem must carry text after this prefix: "caption_ab12" yields the token "ab12", while a bare
// "caption_" names no token and is passed over.
const QString kCaptionPrefix = QStringLiteral("caption_");

// The key is random on each call, so scanning the same file twice gives two different asset keys;
// the token, taken from the file name, is what stays the same between scans.
AssetModel captionOverlayAsset(const QString &path, const QString &token, const QDateTime &scannedAt)
{
    const QUrl url = QUrl::fromLocalFile(path);
    const QString fileName = QFileInfo(path).fileName();
    AssetModel fields;
    fields.assetKey = QUuid::createUuid();
    fields.fileURL = url;
    fields.sourceURL = url;
    fields.type = AssetModelType::caption;
    fields.originalFileName = fileName;
    fields.humanReadableFileName = fileName;
    fields.mimeType = QStringLiteral("video/quicktime"); // rendered overlays are QuickTime movies, whatever their name
    fields.duration = 0;
    fields.importedAt = scannedAt;
    fields.importMethod = AssetModel::ImportMethod::generated;
    fields.isInternal = true;
    // Kind and token are stored twice, here and in the typed captionOverlay below, so a change to
    // either value must be made in both places.
    fields.metadata = QMap<QString, QString>{{QStringLiteral("internal_kind"), QStringLiteral("caption_overlay")},
                                             {QStringLiteral("caption_cache_token"), token}};
    AssetModel::CaptionOverlayInfo overlay;
    overlay.internalKind = QStringLiteral("caption_overlay");
    overlay.cacheToken = token;
    fields.captionOverlay = overlay;
    return AssetModel::make(fields);
}

// The stored asset with what the backend's cache knows about its content.
AssetModel hydrated(const AssetModel &asset, const AssetCacheRecord &record)
{
    AssetModel fields = asset;
    // Taken from the record unconditionally, whereas the MIME type replaces the stored one only
    // when the record has one.
    fields.gcsUri = record.gcsURI;
    if (record.mimeType)
        fields.mimeType = record.mimeType;
    fields.containsFace = record.containsFace;
    fields.isInternal = false;
    // Each URL is cleared together with its completed flag, so that no lookup counts as finished
    // while its result is gone.
    fields.runtimeVideoRepresentationWebFileURL.reset();
    fields.runtimeVideoRepresentationWebLookupCompleted = false;
    fields.runtimeVideoRepresentationFullResolutionFileURL.reset();
    fields.runtimeVideoRepresentationFullResolutionLookupCompleted = false;
    fields.captionOverlay.reset();
    fields.isExternalPathReference = false;
    return AssetModel::make(fields).merged(asset);
}

} // namespace

// Overlays are optional to a load: a folder that cannot be located or listed costs a warning and
// an empty list, not an exception to the caller.
QList<AssetModel> ProjectManagerService::captionOverlayAssets(const QUuid &projectID)
{
    QString folder;
    try {
        folder = AppDataPaths::captionOverlaysDirectory(projectID);
    } catch (const std::exception &error) {
        warn(managerCategory(), QStringLiteral("captionOverlayDirectory failed: ") + errorText(error));
        return {};
    }
    // An absent folder returns quietly here; otherwise the listing below could report it as a
    // failed scan.
    if (!FileOps::itemExists(folder))
        return {};
    QStringList names;
    try {
        names = FileOps::folderEntryNames(folder); // sorted by name, hidden entries left out
    } catch (const std::exception &error) {
        warn(persistenceCategory(), QStringLiteral("Failed to scan CaptionOverlays directory for project %1: %2")
                                        .arg(uuidText(projectID), errorText(error)));
        return {};
    }
    // Read once before the loop, so all overlays of one scan share the same import time.
    const QDateTime scannedAt = QDateTime::currentDateTimeUtc();
    QList<AssetModel> overlays;
    for (const QString &name : names) {
        const QString stem = FileExtensionClassifier::deletingPathExtension(name);
        if (!stem.startsWith(kCaptionPrefix) || stem.size() == kCaptionPrefix.size())
            continue;
        const QString path = Paths::joined(folder, name);
        // The name alone proves nothing, since a folder could also be called "caption_x"; the disk
        // is asked only about names that passed the test above.
        if (!isRegularFileEntry(path))
            continue;
        overlays.append(captionOverlayAsset(path, stem.mid(kCaptionPrefix.size()), scannedAt));
    }
    return overlays;
}

// The list is taken by value so that it lives in the coroutine across the suspension, where a
// reference could dangle. Its length and order are kept in the result.
QCoro::Task<QList<AssetModel>> ProjectManagerService::hydrateAssetCacheMetadata(QList<AssetModel> assets) const
{
    QStringList contentMD5s;
    for (const AssetModel &asset : assets) {
        // A missing and an empty hash both mean there is nothing to look up. Duplicates are not
        // filtered out, so two assets with equal content send their hash twice.
        if (asset.workspaceContentMD5 && !asset.workspaceContentMD5->isEmpty())
            contentMD5s.append(*asset.workspaceContentMD5);
    }
    if (contentMD5s.isEmpty())
        co_return assets;

    AssetCacheService &cache = m_dependencies.assetCache ? *m_dependencies.assetCache : AssetCacheService::shared();
    QMap<QString, AssetCacheRecord> records;
    // No asset is altered until the lookup has succeeded, so the handler can return the list
    // exactly as it came in.
    try {
        QCoro::Task<QMap<QString, AssetCacheRecord>> lookup = cache.fetchRecords(contentMD5s);
        records = co_await std::move(lookup);
    } catch (...) {
        warn(persistenceCategory(),
             QStringLiteral("Quorvel backend asset_cache hydration failed (assets will load without cloud metadata): ")
                 + errorText(std::current_exception()));
        co_return assets;
    }
    if (records.isEmpty())
        co_return assets;
    for (AssetModel &asset : assets) {
        if (!asset.workspaceContentMD5 || asset.workspaceContentMD5->isEmpty())
            continue;
        // With hashes A, B, B and a record for B alone, the first asset stays as it is and the
        // other two are both filled from that one record.
        const auto record = records.constFind(*asset.workspaceContentMD5);
        if (record != records.constEnd())
            asset = hydrated(asset, *record);
    }
    co_return assets;
}

QList<Project> ProjectManagerService::orderedNewestFirst(QList<Project> projects)
{
    // Projects with equal modification times keep their incoming order. The comparison must stay
    // strict: with >= equal elements would each precede the other, which std::stable_sort does not
    // permit.
    std::stable_sort(projects.begin(), projects.end(),
                     [](const Project &a, const Project &b) { return a.modifiedAt > b.modifiedAt; });
    return projects;
}

void ProjectManagerService::logOwnershipMismatch(const QUuid &projectID, const std::optional<QString> &ownerID,
                                                 const std::optional<QString> &currentUserID)
{
    // An unknown owner or user is no mismatch. The IDs are compared as exact text, so a difference
    // in letter case counts as one; the outcome is only a log entry and never stops a load.
    if (!ownerID || !currentUserID || *ownerID == *currentUserID)
        return;
    warn(QStringLiteral("ProjectOwnership"),
         QStringLiteral("Loading project %1 stamped owner=%2 while current user=%3. This is a UX-only mismatch; the "
                        "cloud tier enforces the real boundary.")
             .arg(uuidText(projectID), *ownerID, *currentUserID));
}

} // namespace quorvel
