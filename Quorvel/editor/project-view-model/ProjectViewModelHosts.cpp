#include "Quorvel/editor/project-view-model/ProjectViewModel.h"

#include "Quorvel/editor/project-view-model/AssetTombstoneFiles.h"
#include "Quorvel/editor/services/asset-ingest/AssetSnapshotManager.h"
#include "Quorvel/editor/services/backend/GCSFileUploadService.h"
#include "Quorvel/editor/services/upload/IngestionError.h"
#include "Quorvel/editor/store/EditorStore.h"
#include "platform/foundation/JsonCoding.h"
#include "shared/config/AppDataPaths.h"

namespace quorvel {

// ---- What the editor store and the agent YAML application ask of the open project ----------

void ProjectViewModel::consumePendingEditorAssetSync()
{
    // Assets that arrive while agent YAML is applied wait in the project itself; the store reads
    // them through assets() once it is told to read again.
    if (EditorStore *store = editorStore())
        store->assetList().invalidateAssets();
}

std::optional<Draft> ProjectViewModel::currentDraftIncludingEditorState() const
{
    const std::optional<Draft> stored = m_currentProject ? std::optional(m_currentProject->draft) : std::nullopt;
    const EditorStore *store = editorStore();
    if (m_saving.skipEditorSync() || !store)
        return stored;
    // The editor's own draft (its tracks, size and length) over the project's assets; without a
    // project, the draft the editor shows on its own.
    if (!stored)
        return store->draft().makeDraft();
    return ProjectSaving::makeDraft(store->draft().makeDraftProjection(), stored->timeline.assets, std::nullopt);
}

void ProjectViewModel::setEditorApplyingYAML(bool applying)
{
    if (EditorStore *store = editorStore())
        store->setApplyingYAML(applying);
}

void ProjectViewModel::abortActiveDrag()
{
    if (EditorStore *store = editorStore())
        store->abortActiveDrag();
}

void ProjectViewModel::applyTimelineToEditor(const Draft &draft, const QString &actionLabel)
{
    if (EditorStore *store = editorStore())
        store->loading().applyTimeline(draft, actionLabel);
}

// ---- What the chat store asks of the open project ------------------------------------------

void ProjectViewModel::observeCurrentProject(QObject *context, std::function<void()> onChange)
{
    connect(this, &ProjectViewModel::currentProjectChanged, context, [onChange = std::move(onChange)] { onChange(); });
}

void ProjectViewModel::startBackgroundUploads()
{
    if (m_currentProject)
        m_assets.enqueueUploads(m_currentProject->draft.timeline.assets);
}

QCoro::Task<ChatProjectHost::YAMLApplication> ProjectViewModel::applyAIGeneratedYAML(QString yaml)
{
    QCoro::Task<YamlApplicationResult> applying = m_yamlMerging.applyAIGeneratedYAML(std::move(yaml), std::nullopt, false, true);
    const YamlApplicationResult result = co_await std::move(applying);
    YAMLApplication application;
    application.succeeded = result.kind == YamlApplicationResult::Kind::success;
    application.isMergeConflict = result.kind == YamlApplicationResult::Kind::mergeConflict;
    application.resolvedYAML = result.resolvedYAML;
    application.errorMessage = result.errorMessage;
    co_return application;
}

// ---- The project's assets, as the hosts ask for them ----------------------------------------------

QCoro::Task<> ProjectViewModel::addAsset(AssetModel asset)
{
    return m_assets.addAsset(std::move(asset));
}

QCoro::Task<> ProjectViewModel::removeAsset(AssetModel asset, bool deleteWorkspaceFile)
{
    return m_assets.removeAsset(std::move(asset), deleteWorkspaceFile);
}

// The snapshot the open project's manager holds for the asset, so frame reads see the file as it
// was when the snapshot was taken; nothing without a manager or a snapshot.
std::optional<QUrl> ProjectViewModel::assetSnapshotURL(const QUuid &assetKey) const
{
    if (!m_snapshotManager)
        return std::nullopt;
    const std::optional<QString> path = m_snapshotManager->snapshotURL(assetKey);
    return path ? std::optional<QUrl>(QUrl::fromLocalFile(*path)) : std::nullopt;
}

AssetModel ProjectViewModel::moveAssetFileToDeletedAssets(const AssetModel &asset, const Project &project)
{
    return AssetTombstoneFiles::moveAssetFileToDeletedAssets(asset, AppDataPaths::workspaceDirectory(project.id));
}

AssetModel ProjectViewModel::restoreTombstonedAssetFile(const AssetModel &asset, const Project &project)
{
    return AssetTombstoneFiles::restoreTombstonedAssetFile(asset, AppDataPaths::workspaceDirectory(project.id));
}

// ---- The open project as a run saw it --------------------------------------------------------------

std::optional<ProjectViewModel::ProjectScope> ProjectViewModel::currentProjectScope() const
{
    if (!m_currentProject)
        return std::nullopt;
    return ProjectScope{m_currentProject->id, m_projectGeneration};
}

bool ProjectViewModel::isCurrent(const ProjectScope &scope) const
{
    return m_currentProject && m_currentProject->id == scope.id && m_projectGeneration == scope.generation;
}

// ---- Voice cleaning's view of the project ------------------------------------------------------------

QCoro::Task<QList<AssetModel>> ProjectViewModel::awaitUploadedAssets(QList<AssetModel> assets)
{
    const std::shared_ptr<GCSFileUploadService> uploads = m_uploadService;
    if (!uploads)
        co_return assets;
    QCoro::Task<QList<AssetModel>> waiting = uploads->awaitUris(std::move(assets), {});
    co_return co_await std::move(waiting);
}

QCoro::Task<QList<AssetModel>> ProjectViewModel::importGeneratedAssets(QList<QUrl> files)
{
    QCoro::Task<QList<AssetModel>> admitting = m_assets.admitAssetsFromURLs(std::move(files), AssetModel::ImportMethod::generated, {},
                                                                   std::nullopt, {0.0, 1.0}, std::nullopt, UploadFlow::user);
    const QList<AssetModel> admitted = co_await std::move(admitting);
    QCoro::Task<QList<AssetModel>> finalising =
        m_assets.runAssetLifecycleStateMachine(admitted, {}, std::nullopt, UploadFlow::user, true);
    co_return co_await std::move(finalising);
}

QCoro::Task<AssetModel> ProjectViewModel::admitGeneratedResult(GeneratedResultFile result)
{
    QCoro::Task<QList<AssetModel>> importing = importGeneratedAssets({result.file});
    const QList<AssetModel> finished = co_await std::move(importing);
    if (finished.isEmpty())
        throw IngestionError::fileNotFound(result.file.toLocalFile());
    AssetModel asset = finished.first();
    QMap<QString, QString> metadata = asset.metadata.value_or(QMap<QString, QString>{});
    if (result.provenance)
        metadata.insert(generateProvenanceMetadataKey,
                        QString::fromUtf8(coding::writeJson(coding::encodeValue(*result.provenance), coding::JsonStyle::wire)));
    if (!result.contentMD5.isEmpty() && !metadata.contains(QStringLiteral("workspace_content_md5")))
        metadata.insert(QStringLiteral("workspace_content_md5"), result.contentMD5);
    asset.metadata = metadata;
    asset = asset.updatingRuntimeState(false);
    const QUuid key = asset.assetKey;
    bool recorded = false;
    mutateCurrentProject([&](Project &project) {
        for (AssetModel &held : project.draft.timeline.assets) {
            if (held.assetKey == key) {
                held.metadata = asset.metadata;
                held = held.updatingRuntimeState(false);
                recorded = true;
            }
        }
    });
    if (!recorded) // the project moved on while the file was admitted
        throw IngestionError::invalidProjectId();
    co_return asset;
}

} // namespace quorvel
