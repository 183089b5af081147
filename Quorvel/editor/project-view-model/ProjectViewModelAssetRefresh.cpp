// The in-place refresh of assets whose workspace files changed content: what the editor cached of
// the old content is thrown away, the files are admitted again, the records take the new content
// facts while keeping their identity, and the re-admitted copies run as an automatic batch.
#include "Quorvel/editor/project-view-model/ProjectViewModel.h"

#include "Quorvel/editor/project-view-model/PlaybackImageCache.h"
#include "Quorvel/editor/project-view-model/ProjectViewModelSupport.h"
#include "Quorvel/editor/services/asset-ingest/AssetSnapshotManager.h"
#include "Quorvel/editor/services/upload/IngestionError.h"
#include "Quorvel/editor/store/EditorStore.h"
#include "shared/config/AppDataPaths.h"
#include "shared/runtimes/WorkspaceAssetIdentity.h"

#include <QFileInfo>

namespace quorvel {

namespace {

// Folds "." and ".." parts and doubled slashes so that paths can be compared as text. It works on
// the text alone, so links on disk are not followed, and a URL that is not a local file gives an
// empty string.
QString standardized(const QUrl &url)
{
    return QDir::cleanPath(url.toLocalFile());
}

// The closing slash makes a prefix test stop at a folder boundary: with root "/w/assets/" the file
// "/w/assets-old/a.png" does not match, while with "/w/assets" it would. cleanPath drops a
// trailing slash except on "/" itself, hence the check before adding one.
QString folderRoot(const QString &folder)
{
    QString root = QDir::cleanPath(folder);
    if (!root.endsWith(QLatin1Char('/')))
        root += QLatin1Char('/');
    return root;
}

// The order of the arguments is the order of preference. An optional that holds an empty string
// still counts as set and wins over the second one.
template <class T>
std::optional<T> firstSet(const std::optional<T> &a, const std::optional<T> &b)
{
    return a ? a : b;
}

// The fields both derived records share; the rest is each one's own.
AssetModel sharedFields(const AssetModel &old, const AssetModel &fresh)
{
    // Identity (key, type, variable name) comes from the old record and content facts from the
    // fresh one. Type and file size fall back to the old value when the fresh record lacks them,
    // but duration and metadata do not: a missing value there stays missing at this step instead
    // of describing the previous content.
    AssetModel fields;
    fields.assetKey = old.assetKey;
    fields.type = old.type;
    fields.assetVarName = old.assetVarName;
    fields.mimeType = firstSet(fresh.mimeType, old.mimeType);
    fields.fileSize = firstSet(fresh.fileSize, old.fileSize);
    fields.duration = fresh.duration;
    fields.metadata = fresh.metadata;
    fields.humanReadableFileName = fresh.humanReadableFileName;
    // The import date and method prefer the old record, the reverse of the content facts, so a
    // refresh does not make an asset look newly imported. The defaults apply when neither record
    // has a value.
    fields.importedAt = firstSet(old.importedAt, fresh.importedAt).value_or(QDateTime::currentDateTimeUtc());
    fields.importMethod = firstSet(old.importMethod, fresh.importMethod).value_or(AssetModel::ImportMethod::filePicker);
    return fields;
}

AssetModel finished(AssetModel fields, const AssetModel &old)
{
    return AssetModel::make(std::move(fields)).merged(old).updatingRuntimeState(true);
}

} // namespace

// Builds the record that goes through the lifecycle run: it has the old key but points at the file
// the pipeline admitted. Where both records have a source URL or original name, the fresh one wins
// here, whereas refreshedRecord keeps the old one.
AssetModel ProjectViewModel::readmittedCopy(const AssetModel &old, const AssetModel &fresh)
{
    AssetModel fields = sharedFields(old, fresh);
    fields.fileURL = fresh.fileURL;
    fields.isInternal = fresh.isInternal;
    fields.sourceURL = firstSet(fresh.sourceURL, old.sourceURL);
    fields.originalFileName = firstSet(fresh.originalFileName, old.originalFileName);
    // No cloud copy and no face answer: the new content has neither yet.
    return finished(std::move(fields), old);
}

// Builds the record that replaces the one in the project. Location, source and original name stay
// as the project knew them, and the cloud URI and face answer are carried over, so only the
// content facts from sharedFields move on.
AssetModel ProjectViewModel::refreshedRecord(const AssetModel &old, const AssetModel &fresh)
{
    AssetModel fields = sharedFields(old, fresh);
    fields.fileURL = old.fileURL;
    fields.isInternal = old.isInternal;
    fields.sourceURL = firstSet(old.sourceURL, fresh.sourceURL);
    fields.originalFileName = firstSet(old.originalFileName, fresh.originalFileName);
    fields.gcsUri = old.gcsUri;
    fields.containsFace = old.containsFace;
    return finished(std::move(fields), old);
}

// Both tests must pass, and they look at different forms of the path: the first at the path as
// recorded, the second at the cleaned one. A record such as "/w/assets/../x.png" cleans to
// "/w/x.png" and so fails the prefix test for "/w/assets".
std::optional<QString> ProjectViewModel::standardizedPathIfInside(const AssetModel &asset, const QString &folder)
{
    const QString path = standardized(asset.fileURL);
    if (!WorkspaceAssetIdentity::assetRelativePath(asset.filePath()) || !path.startsWith(folderRoot(folder)))
        return std::nullopt;
    return path;
}

// Joins key, path, MD5, quick hash and size, so a change in one of them changes the text. A
// missing value still takes its place as an empty field: an asset with neither hash and a size of
// 42 ends in "|||42", which keeps a size from being read as a hash.
QString ProjectViewModel::assetSignature(const AssetModel &asset)
{
    const std::optional<QString> relative = WorkspaceAssetIdentity::assetRelativePath(asset.filePath());
    return QStringList{asset.assetKey.toString(QUuid::WithoutBraces).toUpper(),
                       relative ? *relative : standardized(asset.fileURL), asset.workspaceContentMD5.value_or(QString()),
                       asset.workspaceQuickHash.value_or(QString()),
                       asset.fileSize ? QString::number(*asset.fileSize) : QString()}
        .join(QLatin1Char('|'));
}

// The order matters: evict what is cached under the old hashes, admit the files again, apply the
// refreshed records, and only then run the copies. The result is the set of paths gathered at the
// start, returned even when the project changed on the way. A failure to readmit is not caught
// here and comes after the caches were already emptied.
QCoro::Task<QSet<QString>> ProjectViewModel::refreshChangedWorkspaceAssetsInPlace(QList<AssetModel> assets, QUuid projectId)
{
    return m_tasks.run([this, assets, projectId]() mutable -> QCoro::Task<QSet<QString>> {
        if (assets.isEmpty())
            co_return {};
        const QString folder = AppDataPaths::assetsDirectory(projectId);
        // Assets outside the folder are merely left out of this set; readmitWorkspaceAssets, given
        // the same list, throws for them.
        QSet<QString> paths;
        for (const AssetModel &asset : std::as_const(assets))
            if (const std::optional<QString> path = standardizedPathIfInside(asset, folder))
                paths.insert(*path);

        if (EditorStore *store = editorStore()) {
            // Each cache evicts on its own queue and returns once it has.
            const std::shared_ptr<VideoFrameLoader> &loader = store->playback().frameLoader();
            for (const AssetModel &asset : std::as_const(assets)) {
                // The frame, proxy and raw image caches are addressed by content hash, so an asset
                // without one has no entry to name. The hash used is the one the passed record
                // carries, read before readmission produces a new one.
                if (!asset.workspaceContentMD5 || asset.workspaceContentMD5->isEmpty())
                    continue;
                const QString hash = *asset.workspaceContentMD5;
                if (loader) {
                    loader->invalidate(hash);
                    if (SkimProxyStore *proxies = loader->skimProxies())
                        proxies->removeProxies(hash);
                }
                if (m_playbackImageCache) {
                    m_playbackImageCache->removeRawImage(hash);
                    m_playbackImageCache->removeAllProcessedImages();
                }
            }
            // Snapshots go by asset key and not by hash, so this loop also covers the assets
            // skipped above.
            if (m_snapshotManager)
                for (const AssetModel &asset : std::as_const(assets))
                    m_snapshotManager->removeSnapshot(asset.assetKey);
            store->assetList().invalidateAssets();
        }

        // Taken before the first suspension, so that the checks after each wait compare against
        // the project that was open when the refresh began.
        const std::optional<ProjectScope> scope = currentProjectScope();
        QCoro::Task<std::pair<QList<AssetModel>, QList<AssetModel>>> readmitting = readmitWorkspaceAssets(assets, projectId);
        const std::pair<QList<AssetModel>, QList<AssetModel>> readmitted = co_await std::move(readmitting);
        const QList<AssetModel> &copies = readmitted.first;
        const QList<AssetModel> &refreshed = readmitted.second;
        // The records belong to the project the refresh began for.
        if (!scope || !isCurrent(*scope) || scope->id != projectId)
            co_return paths;
        QCoro::Task<> applying = applyPipelineAssetUpdates(refreshed);
        co_await std::move(applying);
        if (EditorStore *store = editorStore())
            store->assetList().publishAssetInvalidation();
        // Applying the updates suspended, so the project may have changed again since the previous
        // check.
        if (!isCurrent(*scope))
            co_return paths;
        QCoro::Task<QList<AssetModel>> running =
            runAssetLifecycleStateMachine(copies, {}, std::nullopt, UploadFlow::automatic, true);
        co_await std::move(running);
        co_return paths;
    });
}

// All or nothing: one asset outside the folder, missing on disk or without a fresh record makes
// the whole call throw. On success both lists follow the order of the input, copies first in the
// pair and refreshed records second.
QCoro::Task<std::pair<QList<AssetModel>, QList<AssetModel>>> ProjectViewModel::readmitWorkspaceAssets(QList<AssetModel> assets,
                                                                                                     QUuid projectId)
{
    return m_tasks.run([this, assets, projectId
                       ]() mutable -> QCoro::Task<std::pair<QList<AssetModel>, QList<AssetModel>>> {
        std::pair<QList<AssetModel>, QList<AssetModel>> result;
        if (assets.isEmpty())
            co_return result;
        const QString folder = AppDataPaths::assetsDirectory(projectId);
        const QString root = folderRoot(folder);
        QList<QUrl> urls;
        QHash<QUrl, AssetModelType> types;
        QHash<QUuid, QString> pathByKey;
        for (const AssetModel &asset : std::as_const(assets)) {
            const QString path = standardized(asset.fileURL);
            if (!WorkspaceAssetIdentity::assetRelativePath(asset.filePath()) || !path.startsWith(root))
                throw IngestionError::fileNotFound(asset.filePath());
            if (!QFileInfo::exists(path))
                throw IngestionError::fileNotFound(path);
            // The URL is made from the cleaned path, not taken from the record, so that the type
            // map and the list handed to the pipeline use the same spelling.
            const QUrl url = QUrl::fromLocalFile(path);
            urls.append(url);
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
        // Fresh records are matched to old ones by cleaned path, which relies on the pipeline
        // admitting a workspace file where it already lies. A record that came back under another
        // path would not be found below, and the call would throw.
        QHash<QString, AssetModel> freshByPath;
        for (const AssetModel &record : fresh) {
            if (!WorkspaceAssetIdentity::assetRelativePath(record.filePath()))
                throw IngestionError::fileNotFound(record.filePath());
            freshByPath.insert(standardized(record.fileURL), record);
        }
        for (const AssetModel &old : std::as_const(assets)) {
            const auto record = freshByPath.constFind(pathByKey.value(old.assetKey));
            if (record == freshByPath.cend())
                throw IngestionError::fileNotFound(old.filePath());
            result.first.append(readmittedCopy(old, *record));
            result.second.append(refreshedRecord(old, *record));
        }
        co_return result;
    });
}

} // namespace quorvel
