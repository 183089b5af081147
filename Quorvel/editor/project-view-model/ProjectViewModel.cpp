/*
 * Builds the editor's open-project owner and wires its parts together: each gets callbacks into
 * this object, so loading, saving, assets, imports and cloud work meet here rather than holding
 * copies of the project. A change to the open project goes through setCurrentProject, which
 * updates the stored record, then the attached editor store, then the signal's listeners. The
 * store is attached separately and may be absent, so code that touches it looks it up and tests it
 * first. Work already under way is tied to a project by a generation number that rises when the
 * project's id changes. Teardown hands over unsaved edits before it cancels anything.
 */
#include "Quorvel/editor/project-view-model/ProjectViewModel.h"

#include "Quorvel/editor/document/project-yaml/CurrentYAMLStateSerializerService.h"
#include "Quorvel/editor/document/project-yaml/ProjectFileBase.h"
#include "Quorvel/editor/project-view-model/ProjectViewModelSupport.h"
#include "Quorvel/editor/services/asset-ingest/AssetSnapshotManager.h"
#include "Quorvel/editor/services/asset-ingest/WorkspaceAssetWatcher.h"
#include "Quorvel/editor/services/backend/AssetCacheService.h"
#include "Quorvel/editor/services/face-presence/AssetFacePresenceService.h"
#include "Quorvel/editor/services/progress/UploadProgressTracker.h"
#include "Quorvel/editor/services/project-manager/ProjectManagerService.h"
#include "Quorvel/editor/services/upload/MediaAssetIngestionPipeline.h"
#include "Quorvel/editor/services/project-manager/WorkspaceContextWriterService.h"
#include "Quorvel/editor/store/EditorStore.h"
#include "platform/foundation/FileSystemError.h"
#include "shared/config/AppDataPaths.h"


namespace quorvel {

using namespace ProjectViewModelSupport;

namespace {

// The store holds its snapshot delegate strongly; this one reaches the view model weakly, so
// the store never keeps it alive.
class WeakSnapshotDelegate : public EditorSnapshotDelegate {
public:
    // Takes a weak pointer, so creating a delegate adds no owner to the view model.
    explicit WeakSnapshotDelegate(std::weak_ptr<ProjectViewModel> model) : m_model(std::move(model)) {}
    void editorStoreDidCommit(EditorStore &store, const ProjectSnapshotEvent &event) override
    {
        // The locked pointer keeps the view model alive until the call returns, even if its last
        // other owner lets go meanwhile. Once the view model is gone, or its destructor has begun,
        // lock() gives null and the event is dropped.
        if (const auto model = m_model.lock())
            model->editorStoreDidRecordSnapshot(store, event);
    }

private:
    std::weak_ptr<ProjectViewModel> m_model;
};

} // namespace

namespace {

// The application's own project manager: a full load builds the records of the workspace's media
// with the real ingestion pipeline, so a project holding media opens again.
std::shared_ptr<ProjectManagerService> defaultProjectManager()
{
    // Reached only when the caller supplied no project manager. Dependencies other than the
    // pipeline keep their default values, and each call makes a separate manager, so two view
    // models built this way do not share one.
    ProjectManagerService::Dependencies dependencies;
    dependencies.assetPipeline = std::make_shared<MediaAssetIngestionPipeline>();
    return std::make_shared<ProjectManagerService>(std::move(dependencies));
}

} // namespace

// Members are built in the header's declaration order, not in the order of this list. That order
// matters where an initialiser uses another member at once: m_clock before the progress tracker,
// m_loading before m_assets takes its save gate, m_assets before m_imports takes its
// notifications. m_assets receives m_imports before that exists, so its constructor may keep the
// reference but not use it. The callbacks capture `this` and read members when called, so a
// snapshot manager set later is still seen. The shared cache and face presence service get
// deleters that do nothing, because this object does not own them.
ProjectViewModel::ProjectViewModel(Services services)
    : m_projectManager(services.projectManager ? std::move(services.projectManager) : defaultProjectManager())
    , m_currentYAMLStateSerializerService(services.currentYAMLStateSerializerService
                                              ? std::move(services.currentYAMLStateSerializerService)
                                              : CurrentYAMLStateSerializerService::make())
    , m_workspaceContextWriterService(services.workspaceContextWriterService
                                          ? std::move(services.workspaceContextWriterService)
                                          : std::make_shared<WorkspaceContextWriterService>())
    , m_workspaceAssetWatcher(services.workspaceAssetWatcher ? std::move(services.workspaceAssetWatcher)
                                                             : std::make_shared<WorkspaceAssetWatcher>())
    , m_uploadService(std::move(services.uploadService))
    , m_backendAPIService(std::move(services.backendAPIService))
    , m_clock(services.clock ? std::move(services.clock) : Clock::shared())
    , m_globalUploadProgress(std::make_unique<UploadProgressTracker>(m_clock))
    , m_yamlMerging(*this, std::move(services.merge))
    , m_videoExport(std::move(services.videoExport), m_clock, m_tasks,
                    {.currentDraft = [this] { return currentDraftIncludingEditorState(); },
                     .currentProject = [this] { return m_currentProject; },
                     .snapshotManager = [this] { return m_snapshotManager; },
                     .reportOutcome = [this](std::exception_ptr failure) { m_errors.setToolbarError(std::move(failure)); },
                     .exportingChanged = [this] { emit isExportingVideoChanged(); },
                     .notificationChanged = [this] { emit exportNotificationChanged(); }})
    , m_loading(m_projectManager, m_tasks,
                {.stopPlayback =
                     [this] {
                         // The store is looked up at each call rather than captured, since it is
                         // attached after construction and may have been replaced or destroyed by
                         // the time a load stops playback.
                         if (EditorStore *store = editorStore())
                             store->playback().stopPlayback();
                     },
                 .cancelUploadActivity = [this] { return m_assets.cancelUploadActivity(); },
                 .stopAutosave = [this] { m_autosave.stopAutosave(); },
                 .openLoadedProject = [this](Project project, quint64 load) { return m_opening.openLoadedProject(std::move(project), load); },
                 .reportLoadFailure = [this](std::exception_ptr failure) { m_opening.reportLoadFailure(std::move(failure)); },
                 .closeProject = [this] { m_opening.closeOpenProject(); },
                 .isLoadingChanged = [this] { emit isLoadingChanged(); }})
    , m_saving(m_tasks, m_loading, m_autosave, m_errors, m_diskChanges, m_projectManager,
               std::move(services.saveWorkspaceTruth), m_clock, m_workspaceAssetWatcher, m_uploadService,
               {.currentProject = [this]() -> const std::optional<Project> & { return m_currentProject; },
                .setCurrentProject = [this](const std::optional<Project> &project) { setCurrentProject(project); },
                .editorStore = [this] { return editorStore(); },
                .snapshotManager = [this] { return m_snapshotManager; },
                .context = this})
    , m_assets(m_tasks, m_loading.saveGate(), m_imports, *m_globalUploadProgress, m_errors,
               {.uploadService = m_uploadService,
                .assetCacheService = services.assetCacheService
                                         ? std::move(services.assetCacheService)
                                         : std::shared_ptr<AssetCacheService>(&AssetCacheService::shared(),
                                                                              [](AssetCacheService *) {}),
                .preprocessingService = std::move(services.preprocessingService),
                .facePresenceService = services.facePresenceService
                                           ? std::move(services.facePresenceService)
                                           : std::shared_ptr<AssetFacePresenceService>(&AssetFacePresenceService::shared(),
                                                                                       [](AssetFacePresenceService *) {}),
                .workspaceAssetWatcher = m_workspaceAssetWatcher,
                .playbackImageCache = std::move(services.playbackImageCache),
                .testAssetUploadPipelineFactory = std::move(services.testAssetUploadPipelineFactory)},
               {.currentProject = [this]() -> const std::optional<Project> & { return m_currentProject; },
                .currentProjectScope = [this] { return currentProjectScope(); },
                .isCurrent = [this](const ProjectScope &scope) { return isCurrent(scope); },
                .currentProjectWorkspaceURL = [this] { return currentProjectWorkspaceURL(); },
                .editorStore = [this] { return editorStore(); },
                .snapshotManager = [this] { return m_snapshotManager; },
                .setCurrentProject = [this](const std::optional<Project> &project) { setCurrentProject(project); },
                .mutateCurrentProjectAndSave = [this](Mutation mutation) { return mutateCurrentProjectAndSave(std::move(mutation)); },
                .mutateProjectInMemory = [this](const Mutation &mutation) { mutateProjectInMemory(mutation); },
                .consumePendingEditorAssetSync = [this] { consumePendingEditorAssetSync(); },
                .syncEditorStoreToDraft = [this] { syncEditorStoreToDraft(); },
                .segmentsUsingAsset = [this](const QUuid &assetKey) { return segmentsUsingAsset(assetKey); },
                .uploadStatusChanged = [this] { emit uploadStatusChanged(); },
                .uploadNotificationChanged = [this] { emit uploadNotificationChanged(); },
                .lifetime = [this]() -> std::weak_ptr<const void> { return weak_from_this(); }})
    , m_imports(m_tasks, m_assets.uploadNotifications(), *m_globalUploadProgress, m_errors, m_uploadService,
                std::move(services.photoLibrary),
                {.currentProject = [this]() -> const std::optional<Project> & { return m_currentProject; },
                 .currentProjectScope = [this] { return currentProjectScope(); },
                 .isCurrent = [this](const ProjectScope &scope) { return isCurrent(scope); },
                 .admitAssetsFromURLs =
                     [this](QList<QUrl> urls, AssetModel::ImportMethod via, ProgressHandler progress,
                            std::optional<QUuid> session, std::pair<double, double> range, UploadFlow flow,
                            CancellationToken cancellation) {
                         // The task is handed back without being awaited here, so its result or
                         // failure reaches whoever awaits it. The lists, handler and token are
                         // moved because this callback has no further use for them.
                         return m_assets.admitAssetsFromURLs(std::move(urls), via, std::move(progress), session, range,
                                                    std::nullopt, flow, std::move(cancellation));
                     },
                 .runAssetLifecycle =
                     [this](QList<AssetModel> assets, ProgressHandler progress, std::optional<QUuid> session,
                            UploadFlow flow, bool allowPartialFailures, CancellationToken cancellation) {
                         // Whether some assets may fail without failing the batch is the caller's
                         // choice and passes through unchanged.
                         return m_assets.runAssetLifecycleStateMachine(std::move(assets), std::move(progress), session, flow,
                                                              allowPartialFailures, std::move(cancellation));
                     },
                 .removeAsset = [this](AssetModel asset, bool deleteFile) { return m_assets.removeAsset(std::move(asset), deleteFile); },
                 .createProject = [this](QString name) { return m_projectActions.createProject(std::move(name)); },
                 .copyProject = [this](Project source, QString name) {
                     // m_projectActions is declared after m_imports, so this callback is usable
                     // only once construction has finished.
                     return m_projectActions.copyProject(std::move(source), std::move(name));
                 },
                 .editorStore = [this] { return editorStore(); },
                 .resetEditorStore = [this] { resetEditorStore(); },
                 .resetUploadNotificationState = [this] { m_assets.resetUploadNotificationState(); },
                 .userInitiatedAssetUploadChanged = [this] { emit userInitiatedAssetUploadChanged(); },
                 .clearChat = [this] { return clearChat(); }})
    , m_opening(m_tasks, m_loading, m_saving, m_autosave, m_assets, m_errors, m_diskChanges, m_cloud, m_workspaceAssetWatcher,
                m_uploadService,
                {.currentProject = [this]() -> const std::optional<Project> & { return m_currentProject; },
                 .setCurrentProject = [this](const std::optional<Project> &project) { setCurrentProject(project); },
                 .beginNewProjectScope = [this] { beginNewProjectScope(); },
                 .editorStore = [this] { return editorStore(); },
                 .resetEditorStore = [this] { resetEditorStore(); },
                 .snapshotManager = [this] { return m_snapshotManager; },
                 .setSnapshotManager = [this](std::shared_ptr<AssetSnapshotManager> manager) { m_snapshotManager = std::move(manager); },
                 .lifetime = [this]() -> std::weak_ptr<const void> { return weak_from_this(); }})
    , m_projectActions(m_tasks, m_projectManager, m_loading, m_saving, m_autosave, m_assets, m_errors, m_diskChanges,
                       m_uploadService,
                       {.currentProject = [this]() -> const std::optional<Project> & { return m_currentProject; },
                        .setCurrentProject = [this](const std::optional<Project> &project) { setCurrentProject(project); },
                        .currentOwnerID = [this] { return m_cloud.currentOwnerID(); },
                        .beginNewProjectScope = [this] { beginNewProjectScope(); },
                        .startWorkspaceAssetWatcher = [this](const QUuid &projectID) { m_opening.startWorkspaceAssetWatcher(projectID); },
                        .closeOpenProject = [this] { m_opening.closeOpenProject(); }})
{
}

// Runs in steps while all members still exist; afterwards they are destroyed in reverse
// declaration order, the task scope first. weak_from_this() has already expired here, so callbacks
// that lock a lifetime pointer find nothing.
ProjectViewModel::~ProjectViewModel()
{
    // Comes first because the hand-over depends on an autosave, save or mutation still being
    // pending, and it reads the project and the editor through callbacks. Cancelling the autosave
    // before it could hide an edit that still needs writing.
    m_saving.handOverUnsavedEdits();
    m_agentContext.stopEditorContextObservers();
    m_autosave.cancelPendingRuns();
    m_editLog.cancel();
    m_assets.cancelBackgroundWork();
    // An empty optional means there is no user upload to stop. Otherwise its token is cancelled as
    // well, since the batch carries its own token.
    if (std::optional<ProjectImports::UserUploadTask> userTask = m_imports.userInitiatedAssetUploadTask())
        userTask->cancellation.cancel();
    // The manager is optional and may be shared through assetSnapshotManager(), so its snapshots
    // are purged explicitly instead of relying on its destruction.
    if (m_snapshotManager)
        m_snapshotManager->purgeAllSnapshots();
    // The watcher's stream lives on this thread; stopping it here is the teardown's last step.
    m_workspaceAssetWatcher->stopInternal();
}

// ---- Published state -------------------------------------------------------------------------

void ProjectViewModel::setCurrentProject(const std::optional<Project> &project)
{
    // Work started for one project checks this before it writes: another project, or none,
    // ends its right to.
    const std::optional<QUuid> previousID = m_currentProject ? std::optional(m_currentProject->id) : std::nullopt;
    // Compares ids, not contents, with "no project" as a value of its own. Going from none to A, A
    // to B or A to none enters the branch; publishing an edited A over A does not, so work running
    // for A keeps its right to write.
    if (previousID != (project ? std::optional(project->id) : std::nullopt)) {
        ++m_projectGeneration;
        // The file base follows the id, so a later write of the new project is not compared with
        // the previous project's YAML. With no project it is given an empty id.
        m_diskChanges.adoptFileBase(project ? std::optional(project->id) : std::nullopt);
    }
    // Assigned before the steps below, because pruning takes no argument and finds the project
    // through the callback that returns this member.
    m_currentProject = project;
    m_assets.pruneRuntimeAssetFlows();
    if (EditorStore *store = editorStore()) {
        // The store's asset list is invalidated before the project is delivered, so whatever
        // reacts to the delivery does not read a list derived from the old record.
        store->assetList().invalidateAssets();
        store->project().deliverCurrentProject(m_currentProject);
    }
    // Emitted last, so directly connected listeners find the record, the runtime flows and the
    // store already updated. They run before this method returns and may call back into the view
    // model.
    emit currentProjectChanged();
}

// ---- Editor ----------------------------------------------------------------------------------

EditorStore *ProjectViewModel::editorStore() const
{
    // QPointer becomes null when the store is destroyed, so callers must test the result. The cast
    // is valid because attachEditorStore accepts nothing but an EditorStore.
    return static_cast<EditorStore *>(m_editorStore.data());
}

// Needs the view model to be owned by a shared pointer already: shared_from_this() throws
// std::bad_weak_ptr otherwise, so this cannot be called from the constructor.
void ProjectViewModel::attachEditorStore(EditorStore *store)
{
    // Passing null also enters this branch when a store was attached, which is how detaching
    // works. Attaching the same store again skips it and simply sets the host and delegate anew.
    if (EditorStore *previous = editorStore(); previous && previous != store) {
        // Without these two resets the old store would go on reporting its edits to this view
        // model and treating it as its project host.
        previous->history().setSnapshotDelegate(nullptr);
        previous->project().setProjectHost(nullptr);
    }
    m_editorStore = store;
    if (!store)
        return;
    store->project().setProjectHost(shared_from_this());
    store->history().setSnapshotDelegate(std::make_shared<WeakSnapshotDelegate>(weak_from_this()));
    // Gives a newly attached store the missing keys already known, rather than leaving it without
    // them until the next change.
    store->assetList().setMissingAssetKeys(m_assets.missingAssetKeys());
}

// Empties the editor only; m_currentProject stays as it is, and nothing is saved or scheduled
// here.
void ProjectViewModel::resetEditorStore()
{
    EditorStore *store = editorStore();
    if (!store)
        return;
    // Playback stops before the timeline is emptied, so it does not run on over content that is
    // being taken away.
    store->playback().stopPlayback();
    store->loading().load({}, std::nullopt, {}, {}, true);
    store->assetList().setAssets({});
    store->selection().setSelectedTimelineElement(std::nullopt);
    store->toasts().clear();
    // The old position may lie beyond the end of the now empty timeline, so the playhead returns
    // to the start.
    store->setPlayhead(0);
}

// ---- Internal assets ---------------------------------------------------------------------------

void ProjectViewModel::mutateInternalAssets(const QUuid &projectID, const std::function<void(QList<AssetModel> &)> &edit)
{
    // An edit that arrives after its project was closed or replaced is dropped silently, and the
    // callback is not run.
    if (!m_currentProject || m_currentProject->id != projectID)
        return;
    // The callback works on a copy, so the live list stays untouched until the result has been
    // compared and published.
    QList<AssetModel> edited = m_currentProject->internalAssets;
    edit(edited);
    const QList<AssetModel> &old = m_currentProject->internalAssets;
    // The size test must come first: this form of std::equal reads as many old entries as there
    // are edited ones, so three against two would run past the end. Entries are compared by
    // position, so reordering [A, B] to [B, A] counts as a change.
    const bool same = edited.size() == old.size()
        && std::equal(edited.begin(), edited.end(), old.begin(), [](const AssetModel &a, const AssetModel &b) {
               // The content test leaves the caption overlay out; a refreshed overlay record is a change.
               return a.assetKey == b.assetKey && a.hasSameContent(b) && a.captionOverlay == b.captionOverlay;
           });
    // Returning here spares the views and the store a full round of change handling for an edit
    // that altered nothing.
    if (same)
        return;
    Project changed = *m_currentProject;
    changed.internalAssets = edited;
    // The id is unchanged, so this publishes the new list without raising the generation, and
    // running work for the project stays current.
    setCurrentProject(changed);
}

// A lookup: many readers ask it on every change, so it creates nothing; the operations that
// write into the workspace make the folder themselves.
std::optional<QString> ProjectViewModel::currentProjectWorkspaceURL() const
{
    if (!m_currentProject)
        return std::nullopt;
    return AppDataPaths::workspaceLocation(m_currentProject->id);
}

// Reads the draft in the project record, so timeline edits not yet folded in from the editor are
// not seen. An asset shown by two segments yields two ids. The list is empty both when nothing
// uses the asset and when no project is open.
QList<QUuid> ProjectViewModel::segmentsUsingAsset(const QUuid &assetKey) const
{
    QList<QUuid> ids;
    if (!m_currentProject)
        return ids;
    for (const SegmentModel &segment : TrackRowModel::allSegmentsSorted(m_currentProject->draft.timeline.tracks))
        if (segment.assetKey == assetKey)
            ids.append(segment.id);
    return ids;
}

} // namespace quorvel
