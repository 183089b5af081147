// The in-place refresh of assets whose workspace files changed content: what the editor cached of
// the old content is thrown away, the files are admitted again, the records take the new content
// facts while keeping their identity, and the re-admitted copies run as an automatic batch.
#include "Quorvel/editor/project-view-model/ProjectAssets.h"

#include "Quorvel/editor/project-view-model/ChangedWorkspaceAssetRecords.h"
#include "Quorvel/editor/project-view-model/PlaybackImageCache.h"
#include "Quorvel/editor/project-view-model/ProjectViewModelSupport.h"
#include "Quorvel/editor/services/asset-ingest/AssetSnapshotManager.h"
#include "Quorvel/editor/services/upload/IngestionError.h"
#include "Quorvel/editor/store/EditorStore.h"
#include "shared/config/AppDataPaths.h"
#include "shared/runtimes/WorkspaceAssetIdentity.h"

#include <QFileInfo>

namespace quorvel {

using Records = ChangedWorkspaceAssetRecords;

// Works in a fixed order: evict what is cached under the old content, re-admit the files, update
// the records, then run the fresh copies. The result is the set of standardized paths that lie
// inside the project's assets folder. It is gathered before the first suspension, so the early
// exits for a changed project return the same set as a full run.
QCoro::Task<QSet<QString>> ProjectAssets::refreshChangedWorkspaceAssetsInPlace(QList<AssetModel> assets, QUuid projectId)
{
    return m_tasks.run([this, assets, projectId]() mutable -> QCoro::Task<QSet<QString>> {
        if (assets.isEmpty())
            co_return {};
        const QString folder = AppDataPaths::assetsDirectory(projectId);
        QSet<QString> paths;
        for (const AssetModel &asset : std::as_const(assets))
            if (const std::optional<QString> path = Records::standardizedPathIfInside(asset, folder))
                paths.insert(*path);

        // Without an editor there is nothing cached to evict, yet the files are still re-admitted
        // and the records still updated.
        if (EditorStore *store = editorStore()) {
            // Each cache evicts on its own queue and returns once it has.
            const std::shared_ptr<VideoFrameLoader> &loader = store->playback().frameLoader();
            for (const AssetModel &asset : std::as_const(assets)) {
                // The caches below are keyed by content hash, and the assets passed in still carry
                // the hash of the old content. An asset with no hash, or an empty one, has no key
                // to evict by and is skipped here; its snapshot is still removed further down.
                if (!asset.workspaceContentMD5 || asset.workspaceContentMD5->isEmpty())
                    continue;
                const QString hash = *asset.workspaceContentMD5;
                if (loader) {
                    loader->invalidate(hash);
                    if (SkimProxyStore *proxies = loader->skimProxies())
                        proxies->removeProxies(hash);
                }
                if (m_services.playbackImageCache) {
                    m_services.playbackImageCache->removeRawImage(hash);
                    // This call takes no hash, so the processed images of other assets go as well.
                    m_services.playbackImageCache->removeAllProcessedImages();
                }
            }
            // Snapshots are keyed by asset key, which a refresh keeps. Left in place, the old
            // picture would still be found under the same key after the content changed.
            if (const std::shared_ptr<AssetSnapshotManager> snapshots = m_host.snapshotManager())
                for (const AssetModel &asset : std::as_const(assets))
                    snapshots->removeSnapshot(asset.assetKey);
            store->assetList().invalidateAssets();
        }

        // Taken before the re-admission suspends, so the check afterwards compares against the
        // project that was open at the start. An empty scope ends the refresh after the
        // re-admission, with no record changed.
        const std::optional<ProjectScope> scope = m_host.currentProjectScope();
        QCoro::Task<std::pair<QList<AssetModel>, QList<AssetModel>>> readmitting = readmitWorkspaceAssets(assets, projectId);
        // A throw from the re-admission leaves this coroutine here: the caches are already
        // evicted, but no record has been updated and no batch started.
        const std::pair<QList<AssetModel>, QList<AssetModel>> readmitted = co_await std::move(readmitting);
        const QList<AssetModel> &copies = readmitted.first;
        const QList<AssetModel> &refreshed = readmitted.second;
        // The records belong to the project the refresh began for.
        if (!scope || !m_host.isCurrent(*scope) || scope->id != projectId)
            co_return paths;
        // The records take the new facts before the copies run, so the batch starts on records
        // that already describe the new content.
        QCoro::Task<> applying = applyPipelineAssetUpdates(refreshed);
        co_await std::move(applying);
        if (EditorStore *store = editorStore())
            store->assetList().publishAssetInvalidation();
        // Applying the updates suspended too, so the project may have been switched since the
        // check above; the batch must not start for a project that is no longer open.
        if (!m_host.isCurrent(*scope))
            co_return paths;
        QCoro::Task<QList<AssetModel>> running =
            runAssetLifecycleStateMachine(copies, {}, std::nullopt, UploadFlow::automatic, true);
        co_await std::move(running);
        co_return paths;
    });
}

// Returns two lists in the order of the assets: first the re-admitted copies to run, second the
// refreshed records to store. It is all or nothing: one file that is missing or outside the folder
// throws, and no partial result is returned.
QCoro::Task<std::pair<QList<AssetModel>, QList<AssetModel>>> ProjectAssets::readmitWorkspaceAssets(QList<AssetModel> assets,
                                                                                                   QUuid projectId)
{
    return m_tasks.run([this, assets, projectId
                       ]() mutable -> QCoro::Task<std::pair<QList<AssetModel>, QList<AssetModel>>> {
        std::pair<QList<AssetModel>, QList<AssetModel>> result;
        if (assets.isEmpty())
            co_return result;
        const QString folder = AppDataPaths::assetsDirectory(projectId);
        const QString root = Records::folderRoot(folder);
        QList<QUrl> urls;
        QHash<QUrl, AssetModelType> types;
        QHash<QUuid, QString> pathByKey;
        for (const AssetModel &asset : std::as_const(assets)) {
            const QString path = Records::standardized(asset.fileURL);
            // Both tests must hold: the path has to be recognised as a workspace asset, and its
            // standardized form has to lie under this very project's assets folder.
            if (!WorkspaceAssetIdentity::assetRelativePath(asset.filePath()) || !path.startsWith(root))
                throw IngestionError::fileNotFound(asset.filePath());
            // Checked for the whole list before the pipeline starts, so a missing file stops the
            // batch before anything is copied.
            if (!QFileInfo::exists(path))
                throw IngestionError::fileNotFound(path);
            const QUrl url = QUrl::fromLocalFile(path);
            urls.append(url);
            // Keyed by the same URL that goes into the list, so the pipeline can look up the type
            // the old record had. Two assets naming one file share the entry, and the later type
            // wins.
            types.insert(url, asset.type);
            pathByKey.insert(asset.assetKey, path);
        }
        // Not kept: the records keep their own names. The copy holds what it writes while it goes on.
        const auto preferredNames = std::make_shared<QHash<QUuid, QString>>();
        const std::shared_ptr<AssetUploadPipelining> pipeline = makeAssetUploadPipeline();
        QCoro::Task<QList<AssetModel>> copying =
            ProjectViewModelSupport::untilOwnerGoes(pipeline->copyToLocalStorage(urls, projectId, UploadFlow::automatic, types,
                                                        AssetModel::ImportMethod::generated, preferredNames.get(),
                                                        m_tasks.token()),
                           m_tasks.token(), pipeline, preferredNames);
        const QList<AssetModel> fresh = co_await std::move(copying);
        // Fresh records are matched to old ones by standardized path and not by position, so the
        // order in which the pipeline returns them does not matter.
        QHash<QString, AssetModel> freshByPath;
        for (const AssetModel &record : fresh) {
            if (!WorkspaceAssetIdentity::assetRelativePath(record.filePath()))
                throw IngestionError::fileNotFound(record.filePath());
            freshByPath.insert(Records::standardized(record.fileURL), record);
        }
        for (const AssetModel &old : std::as_const(assets)) {
            const auto record = freshByPath.constFind(pathByKey.value(old.assetKey));
            // A file the pipeline returned no record for fails the whole call, which keeps the two
            // result lists the same length as the input.
            if (record == freshByPath.cend())
                throw IngestionError::fileNotFound(old.filePath());
            result.first.append(Records::readmittedCopy(old, *record));
            result.second.append(Records::refreshedRecord(old, *record));
        }
        co_return result;
    });
}

} // namespace quorvel
