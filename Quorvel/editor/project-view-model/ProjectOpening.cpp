/*
 * Makes a project that was read from its workspace the open one, and undoes that on close. Opening
 * publishes the project, renews the state tied to it (file base, snapshots, uploads, watcher),
 * waits for one scan of its files, and only then fills the editor store and restarts autosave and
 * the resume of unfinished assets. The load number handed in is compared with ProjectLoading's
 * count after that wait, so an overtaken load stops there. The skip-editor-sync flag on
 * ProjectSaving is raised before the project is published and lowered after the store is filled,
 * or when a load fails.
 */
#include "Quorvel/editor/project-view-model/ProjectOpening.h"

#include "Quorvel/editor/project-view-model/ProjectAssets.h"
#include "Quorvel/editor/project-view-model/ProjectAutosave.h"
#include "Quorvel/editor/project-view-model/ProjectCloudSync.h"
#include "Quorvel/editor/project-view-model/ProjectDiskChanges.h"
#include "Quorvel/editor/project-view-model/ProjectErrors.h"
#include "Quorvel/editor/project-view-model/ProjectLoading.h"
#include "Quorvel/editor/project-view-model/ProjectSaving.h"
#include "Quorvel/editor/project-view-model/ProjectViewModelSupport.h"
#include "Quorvel/editor/services/asset-ingest/AssetSnapshotManager.h"
#include "Quorvel/editor/services/asset-ingest/WorkspaceAssetWatcher.h"
#include "Quorvel/editor/services/backend/GCSFileUploadService.h"
#include "Quorvel/editor/services/project-manager/ProjectManagerService.h"
#include "Quorvel/editor/store/EditorStore.h"
#include "platform/foundation/UuidText.h"
#include "platform/foundation/TaskScope.h"
#include "shared/process/LoggingService.h"

#include <QHash>

namespace quorvel {

using namespace ProjectViewModelSupport;
using Category = FeatureFlags::Developer::Logging::Category;

namespace {

const QString openPrefix = QStringLiteral("[ProjectViewModel.loadProject] ");
const QString diagPrefix = QStringLiteral("[DIAG.PVM.loadProject] ");

} // namespace

ProjectOpening::ProjectOpening(TaskScope &tasks, ProjectLoading &loading, ProjectSaving &saving, ProjectAutosave &autosave,
                               ProjectAssets &assets, ProjectErrors &errors, ProjectDiskChanges &diskChanges,
                               ProjectCloudSync &cloud, std::shared_ptr<WorkspaceAssetWatcher> workspaceAssetWatcher,
                               std::shared_ptr<GCSFileUploadService> uploadService, Host host)
    : m_tasks(tasks)
    , m_loading(loading)
    , m_saving(saving)
    , m_autosave(autosave)
    , m_assets(assets)
    , m_errors(errors)
    , m_diskChanges(diskChanges)
    , m_cloud(cloud)
    , m_workspaceAssetWatcher(std::move(workspaceAssetWatcher))
    , m_uploadService(std::move(uploadService))
    , m_host(std::move(host))
{
}

QCoro::Task<bool> ProjectOpening::openLoadedProject(Project project, quint64 load)
{
    const Draft &draft = project.draft;
    info(diagPrefix + QStringLiteral("loaded assets=%1 segments=%2").arg(draft.timeline.assets.size()).arg(segmentCount(draft.timeline.tracks)));
    // Raised first, because from setCurrentProject until fillEditorStore the published project and
    // the editor store can belong to different projects.
    m_saving.setSkipEditorSync(true);
    m_host.beginNewProjectScope();
    m_host.setCurrentProject(project);
    // What was just read is what this editor's writes now go over, whatever an earlier base knew.
    m_diskChanges.adoptFileBase(project.id);
    m_diskChanges.setProjectChangedOnDisk(false);
    const std::optional<Project> &current = m_host.currentProject();
    // Here and in the later log line, -1 stands for no project or no store, which keeps it apart
    // from an empty asset list, logged as 0.
    info(diagPrefix + QStringLiteral("currentProject.assets=%1").arg(current ? current->draft.timeline.assets.size() : -1));
    LoggingService::event(QStringLiteral("Project"), QStringLiteral("open_project"), std::nullopt, uuidText(project.id),
                          draft.displayName(),
                          {{QStringLiteral("asset_count"), QString::number(draft.timeline.assets.size())},
                           {QStringLiteral("segment_count"), QString::number(segmentCount(draft.timeline.tracks))}});
    replaceSnapshotManager(project.id);
    m_cloud.clearBackupList();
    if (m_uploadService)
        m_uploadService->startUploadsForCurrentProject();
    m_assets.resetUploadStatus();
    // This has to precede the scan: it empties the missing-asset keys and gives the watcher its
    // project and callback. Done afterwards, it would wipe what the scan had just found.
    startWorkspaceAssetWatcher(project.id);
    QCoro::Task<> scanning = untilOwnerGoes(m_workspaceAssetWatcher->scanNow(), m_tasks.token(), m_workspaceAssetWatcher);
    co_await std::move(scanning);
    // The scan is the one point where this coroutine waits, so one check is enough: the rest runs
    // without a break. With load 3 resuming while the count is 4, it answers false before touching
    // the store, autosave or asset resume.
    if (!m_loading.isNewestLoad(load))
        co_return false;

    if (current)
        m_assets.scheduleFaceDetection(current->draft.timeline.assets);
    if (current && m_host.editorStore())
        fillEditorStore(current->draft);
    // When headless, the flag stays raised after opening.
    if (!FeatureFlags::isHeadless())
        m_saving.setSkipEditorSync(false);
    const EditorStore *store = m_host.editorStore();
    info(diagPrefix + QStringLiteral("AFTER skipEditorSync=false: currentProject.assets=%1 editorStore.assets=%2")
                          .arg(current ? current->draft.timeline.assets.size() : -1)
                          .arg(store ? store->assetList().assets().size() : -1));
    m_autosave.restartAutosave();
    m_assets.rehydration().startRehydratedAssetLifecycleResume();
    co_return true;
}

// Hands the store the draft's segments together with per-track z-indexes and volumes, both looked
// up by a key made of track type and name, and then sets the draft's size and frame timing.
void ProjectOpening::fillEditorStore(const Draft &draft)
{
    EditorStore *store = m_host.editorStore();
    QHash<QString, double> zIndexByTrackKey;
    QHash<QString, double> volumeByTrackKey;
    for (const TrackRowModel &track : draft.timeline.tracks) {
        // The key needs a type, so an untyped track adds nothing to either map. The full track
        // list is still what allSegmentsSorted receives below.
        if (!track.type)
            continue;
        // Every typed track's volume, whatever its type: the editor keeps what the draft says.
        const QString key = trackLayerKey(*track.type, track.trackName);
        // Tracks sharing a type and name share a key, and a later insert replaces the earlier
        // value. A z-index of 1 followed by 3 leaves 3.
        zIndexByTrackKey.insert(key, track.zIndex);
        // A track without a volume gets no entry rather than a default, so the store can tell
        // unset from a stored value.
        if (track.volume)
            volumeByTrackKey.insert(key, *track.volume);
    }
    store->loading().load(TrackRowModel::allSegmentsSorted(draft.timeline.tracks), std::nullopt, zIndexByTrackKey, volumeByTrackKey,
                true);
    store->setDraftSize(draft.width, draft.height, draft.fps, draft.frameDuration);
    info(diagPrefix + QStringLiteral("Eagerly hydrated EditorStore: tracks=%1 segments=%2 assets=%3")
                          .arg(store->tracks().size())
                          .arg(segmentCount(store->tracks()))
                          .arg(store->assetList().assets().size()));
}

void ProjectOpening::replaceSnapshotManager(const QUuid &projectID)
{
    if (const std::shared_ptr<AssetSnapshotManager> previous = m_host.snapshotManager())
        previous->purgeAllSnapshots();
    // Cleared before the new manager is built, so that if construction throws, no manager of the
    // previous project stays in use.
    m_host.setSnapshotManager(nullptr);
    try {
        const auto manager = std::make_shared<AssetSnapshotManager>(projectID);
        m_host.setSnapshotManager(manager);
        // A new manager starts with an empty folder: a crash may have left clones behind.
        manager->purgeAllSnapshots();
    } catch (...) {
        // Snapshots are not required for opening: the failure is logged and the project opens
        // without them. If only the purge threw, the new manager is already set and stays.
        info(openPrefix + QStringLiteral("Warning: could not initialize AssetSnapshotManager: ") + describe(std::current_exception()));
    }
}

void ProjectOpening::reportLoadFailure(std::exception_ptr failure)
{
    // A load overtaken during its scan returns with this flag still raised. If the load that
    // replaced it then fails to read its project, this is where the flag comes down.
    if (!FeatureFlags::isHeadless())
        m_saving.setSkipEditorSync(false);
    m_errors.setError(std::move(failure));
    // The previous project stays open, with autosave as a freshly opened one has it.
    if (m_host.currentProject())
        m_autosave.restartAutosave();
}

void ProjectOpening::closeOpenProject()
{
    // The watcher stops while the project is still set, ahead of the steps that empty the state
    // its callback reconciles.
    stopWorkspaceAssetWatcher();
    m_host.setCurrentProject(std::nullopt);
    m_host.resetEditorStore();
    m_cloud.clearBackupList();
}

// Swaps in the restored content and takes the file as the new base for writes, so the restore does
// not count as a change on disk. Unlike openLoadedProject, it leaves the watcher, snapshots,
// autosave and editor store as they are.
void ProjectOpening::adoptRestoredProject(const Project &project)
{
    m_host.setCurrentProject(project);
    m_diskChanges.adoptFileBase(project.id);
    m_diskChanges.setProjectChangedOnDisk(false);
}

void ProjectOpening::startWorkspaceAssetWatcher(const QUuid &projectID)
{
    // The new project's files are found missing by its own scans.
    m_assets.setMissingAssetKeys({});
    // The scan runs in the owner's scope; the watcher's wait holds no reference to it. The assets
    // live as long as their owner, so they are reached only while it does.
    m_workspaceAssetWatcher->start(projectID, [weak = m_host.lifetime(), assets = &m_assets]() -> QCoro::Task<> {
        // Stays empty when the owner is already gone, and the callback then ends without doing
        // anything. The captures are read only before the co_await; after it the coroutine relies
        // on this local alone, since captures live in the lambda object and not in the coroutine's
        // frame.
        std::optional<QCoro::Task<>> reconciling;
        if (const std::shared_ptr<const void> owner = weak.lock())
            reconciling.emplace(assets->reconcileWorkspaceAssetsFromWatcher());
        if (reconciling)
            co_await std::move(*reconciling);
    });
}

void ProjectOpening::stopWorkspaceAssetWatcher()
{
    m_workspaceAssetWatcher->stopInternal();
}

} // namespace quorvel
