/*
 * Moves assets between a project's live list and its deletedAssets map, in either direction, to
 * match given tracks or a given asset list. Both methods take the same path: they compare against
 * a local copy of the project, do the file work through the host one asset at a time, and then
 * change the records inside a single mutateCurrentProject call. An exception from the file work is
 * logged and does not keep the record from moving. Without a host or an open project, neither
 * method does anything.
 */
#include "Quorvel/editor/store/EditorStore.h"

#include "platform/foundation/FileSystemError.h"
#include "shared/config/FeatureFlags.h"
#include "shared/process/LoggingService.h"

namespace quorvel {

namespace {

const QString kAssetsCategory = QStringLiteral("EditorStore");

QString keyText(const QUuid &key)
{
    return key.toString(QUuid::WithoutBraces).toUpper();
}

// FileSystemError has its own description(), so that type is tried first; other exceptions fall
// back to what(), read as UTF-8.
QString describe(const std::exception &error)
{
    if (const auto *files = dynamic_cast<const FileSystemError *>(&error))
        return files->description();
    return QString::fromUtf8(error.what());
}

void debugLog(const QString &line)
{
    if (FeatureFlags::Developer::isDebugLoggingEnabled(FeatureFlags::Developer::Logging::Category::projectState))
        LoggingService::write(LoggingService::LogLevel::info, kAssetsCategory, line);
}

} // namespace

// Brings back assets that the tracks use but that sit in deletedAssets. If the tracks use A and B,
// the list holds A, and deletedAssets holds B and C, then B is restored and appended, while C
// stays deleted because no segment refers to it.
void EditorStore::restoreDeletedAssetsFromSnapshot(const QList<TrackRowModel> &tracks)
{
    const auto host = m_projectHost.lock();
    const std::optional<Project> project = host ? host->currentProject() : std::nullopt;
    if (!project)
        return;
    QSet<QUuid> referenced;
    for (const TrackRowModel &track : tracks)
        for (const SegmentModel &segment : track.segments)
            if (segment.assetKey)
                referenced.insert(*segment.assetKey);
    QSet<QUuid> present;
    for (const AssetModel &asset : project->draft.timeline.assets)
        present.insert(asset.assetKey);

    QHash<QUuid, AssetModel> replacements;
    // Only keys missing from the live list need their file back. A key without a tombstone is
    // passed over, as there is no record to restore from.
    for (const QUuid &key : referenced - present) {
        const auto record = project->deletedAssets.constFind(key);
        if (record == project->deletedAssets.cend())
            continue;
        try {
            replacements.insert(key, host->restoreTombstonedAssetFile(*record, *project));
        } catch (const std::exception &error) {
            LoggingService::warn(kAssetsCategory, QStringLiteral("restoreDeletedAssetsFromSnapshot could not restore tombstoned file for asset ")
                                                + keyText(key) + QStringLiteral(": ") + describe(error));
            // The tombstone's record is used unchanged, so the asset still returns to the list
            // when its file could not be restored.
            replacements.insert(key, *record);
        }
    }
    int restored = 0;
    host->mutateCurrentProject([&](Project &changed) {
        for (const QUuid &key : referenced) {
            if (!changed.deletedAssets.contains(key))
                continue;
            const AssetModel removed = changed.deletedAssets.take(key);
            ++restored;
            QList<AssetModel> &assets = changed.draft.timeline.assets;
            // An asset already listed is not added twice, yet its tombstone is still removed and
            // counted.
            const bool listed = std::any_of(assets.cbegin(), assets.cend(), [&](const AssetModel &a) { return a.assetKey == key; });
            if (!listed)
                assets.append(replacements.value(key, removed));
        }
    });
    if (restored > 0)
        debugLog(QStringLiteral("[EditorStore.restoreDeletedAssetsFromSnapshot] Restored %1 asset(s) from deletedAssets").arg(restored));
}

// The argument names the assets to keep, not the ones to delete. With A, B and C in the project
// and A and B given, C is tombstoned; an empty argument tombstones them all.
void EditorStore::deleteAssetsFromSnapshot(const QList<AssetModel> &assets)
{
    const auto host = m_projectHost.lock();
    const std::optional<Project> project = host ? host->currentProject() : std::nullopt;
    if (!project)
        return;
    QSet<QUuid> kept;
    for (const AssetModel &asset : assets)
        kept.insert(asset.assetKey);
    // A key listed twice counts once, with its first asset.
    QHash<QUuid, AssetModel> candidates;
    for (const AssetModel &asset : project->draft.timeline.assets)
        if (!kept.contains(asset.assetKey) && !candidates.contains(asset.assetKey))
            candidates.insert(asset.assetKey, asset);
    if (candidates.isEmpty())
        return;

    QHash<QUuid, AssetModel> tombstoned;
    for (auto it = candidates.cbegin(); it != candidates.cend(); ++it) {
        try {
            tombstoned.insert(it.key(), host->moveAssetFileToDeletedAssets(it.value(), *project));
        } catch (const std::exception &error) {
            LoggingService::warn(kAssetsCategory, QStringLiteral("deleteAssetsFromSnapshot could not move asset ") + keyText(it.key())
                                                + QStringLiteral(" into .deletedAssets: ") + describe(error));
            tombstoned.insert(it.key(), it.value());
        }
    }
    host->mutateCurrentProject([&](Project &changed) {
        for (auto it = tombstoned.cbegin(); it != tombstoned.cend(); ++it) {
            // Drops every entry with this key, so the duplicates that were folded into one
            // candidate go as well.
            changed.draft.timeline.assets.removeIf([&](const AssetModel &asset) { return asset.assetKey == it.key(); });
            changed.deletedAssets.insert(it.key(), it.value());
        }
    });
    debugLog(QStringLiteral("[EditorStore.deleteAssetsFromSnapshot] Deleted %1 asset(s) (redo Asset Deletion)").arg(candidates.size()));
}

} // namespace quorvel
