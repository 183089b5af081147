// The view model's side of opening and closing a project: the project read from its workspace
// published, its snapshot manager, watcher and editor made its own, and the resume of its
// unfinished assets started.
#include "Quorvel/editor/project-view-model/ProjectViewModel.h"

#include "Quorvel/editor/project-view-model/ProjectViewModelSupport.h"
#include "Quorvel/editor/services/asset-ingest/AssetSnapshotManager.h"
#include "Quorvel/editor/services/asset-ingest/WorkspaceAssetWatcher.h"
#include "Quorvel/editor/services/backend/GCSFileUploadService.h"
#include "Quorvel/editor/services/project-manager/ProjectManagerService.h"
#include "Quorvel/editor/store/EditorStore.h"
#include "platform/foundation/UuidText.h"
#include "shared/process/LoggingService.h"

namespace quorvel {

using namespace ProjectViewModelSupport;
using Category = FeatureFlags::Developer::Logging::Category;

namespace {

const QString openPrefix = QStringLiteral("[ProjectViewModel.loadProject] ");
const QString diagPrefix = QStringLiteral("[DIAG.PVM.loadProject] ");

} // namespace

QCoro::Task<bool> ProjectViewModel::openLoadedProject(Project project, quint64 load)
{
    const Draft &draft = project.draft;
    info(diagPrefix + QStringLiteral("loaded assets=%1 segments=%2").arg(draft.timeline.assets.size()).arg(segmentCount(draft.timeline.tracks)));
    m_saving.setSkipEditorSync(true);
    beginNewProjectScope();
    setCurrentProject(project);
    // What was just read is what this editor's writes now go over, whatever an earlier base knew.
    m_diskChanges.adoptFileBase(project.id);
    m_diskChanges.setProjectChangedOnDisk(false);
    info(diagPrefix + QStringLiteral("currentProject.assets=%1").arg(m_currentProject ? m_currentProject->draft.timeline.assets.size() : -1));
    LoggingService::event(QStringLiteral("Project"), QStringLiteral("open_project"), std::nullopt, uuidText(project.id),
                          draft.displayName(),
                          {{QStringLiteral("asset_count"), QString::number(draft.timeline.assets.size())},
                           {QStringLiteral("segment_count"), QString::number(segmentCount(draft.timeline.tracks))}});
    replaceSnapshotManager(project.id);
    m_cloud.clearBackupList();
    if (m_uploadService)
        m_uploadService->startUploadsForCurrentProject();
    m_assets.resetUploadStatus();
    startWorkspaceAssetWatcher(project.id);
    QCoro::Task<> scanning = untilOwnerGoes(m_workspaceAssetWatcher->scanNow(), m_tasks.token(), m_workspaceAssetWatcher);
    co_await std::move(scanning);
    if (!m_loading.isNewestLoad(load))
        co_return false;

    if (m_currentProject)
        m_assets.scheduleFaceDetection(m_currentProject->draft.timeline.assets);
    if (m_currentProject && editorStore())
        fillEditorStore(m_currentProject->draft);
    if (!FeatureFlags::isHeadless())
        m_saving.setSkipEditorSync(false);
    const EditorStore *store = editorStore();
    info(diagPrefix + QStringLiteral("AFTER skipEditorSync=false: currentProject.assets=%1 editorStore.assets=%2")
                          .arg(m_currentProject ? m_currentProject->draft.timeline.assets.size() : -1)
                          .arg(store ? store->assetList().assets().size() : -1));
    m_autosave.restartAutosave();
    m_assets.rehydration().startRehydratedAssetLifecycleResume();
    co_return true;
}

void ProjectViewModel::fillEditorStore(const Draft &draft)
{
    EditorStore *store = editorStore();
    QHash<QString, double> zIndexByTrackKey;
    QHash<QString, double> volumeByTrackKey;
    for (const TrackRowModel &track : draft.timeline.tracks) {
        if (!track.type)
            continue;
        // Every typed track's volume, whatever its type: the editor keeps what the draft says.
        const QString key = trackLayerKey(*track.type, track.trackName);
        zIndexByTrackKey.insert(key, track.zIndex);
        if (track.volume)
            volumeByTrackKey.insert(key, *track.volume);
    }
    store->loading().load(TrackRowModel::allSegmentsSorted(draft.timeline.tracks), std::nullopt, zIndexByTrackKey, volumeByTrackKey,
                true);
    store->setDraftSize(draft.width, draft.height, draft.fps);
    info(diagPrefix + QStringLiteral("Eagerly hydrated EditorStore: tracks=%1 segments=%2 assets=%3")
                          .arg(store->tracks().size())
                          .arg(segmentCount(store->tracks()))
                          .arg(store->assetList().assets().size()));
}

void ProjectViewModel::replaceSnapshotManager(const QUuid &projectID)
{
    if (m_snapshotManager)
        m_snapshotManager->purgeAllSnapshots();
    m_snapshotManager.reset();
    try {
        m_snapshotManager = std::make_shared<AssetSnapshotManager>(projectID);
        // A new manager starts with an empty folder: a crash may have left clones behind.
        m_snapshotManager->purgeAllSnapshots();
    } catch (...) {
        info(openPrefix + QStringLiteral("Warning: could not initialize AssetSnapshotManager: ") + describe(std::current_exception()));
    }
}

void ProjectViewModel::reportLoadFailure(std::exception_ptr failure)
{
    if (!FeatureFlags::isHeadless())
        m_saving.setSkipEditorSync(false);
    m_errors.setError(std::move(failure));
    // The previous project stays open, with autosave as a freshly opened one has it.
    if (m_currentProject)
        m_autosave.restartAutosave();
}

void ProjectViewModel::closeOpenProject()
{
    stopWorkspaceAssetWatcher();
    setCurrentProject(std::nullopt);
    resetEditorStore();
    m_cloud.clearBackupList();
}

void ProjectViewModel::adoptRestoredProject(const Project &project)
{
    setCurrentProject(project);
    m_diskChanges.adoptFileBase(project.id);
    m_diskChanges.setProjectChangedOnDisk(false);
}

void ProjectViewModel::startWorkspaceAssetWatcher(const QUuid &projectID)
{
    // The new project's files are found missing by its own scans.
    m_assets.setMissingAssetKeys({});
    // The scan runs in the view model's scope; the watcher's wait holds no reference to it.
    m_workspaceAssetWatcher->start(projectID, [weak = weak_from_this()]() -> QCoro::Task<> {
        std::optional<QCoro::Task<>> reconciling;
        if (const std::shared_ptr<ProjectViewModel> model = weak.lock())
            reconciling.emplace(model->m_assets.reconcileWorkspaceAssetsFromWatcher());
        if (reconciling)
            co_await std::move(*reconciling);
    });
}

void ProjectViewModel::stopWorkspaceAssetWatcher()
{
    m_workspaceAssetWatcher->stopInternal();
}

} // namespace quorvel
