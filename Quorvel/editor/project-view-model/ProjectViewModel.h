#pragma once

#include "Quorvel/editor/document/project-yaml/YamlMerging.h"
#include "Quorvel/editor/project-view-model/AgentContextFiles.h"
#include "Quorvel/editor/project-view-model/AssetUploadNotifications.h"
#include "Quorvel/editor/project-view-model/ProjectActions.h"
#include "Quorvel/editor/project-view-model/ProjectAssets.h"
#include "Quorvel/editor/project-view-model/ProjectAutosave.h"
#include "Quorvel/editor/project-view-model/DraftVideoExport.h"
#include "Quorvel/editor/project-view-model/ProjectCloudSync.h"
#include "Quorvel/editor/project-view-model/ProjectDiskChanges.h"
#include "Quorvel/editor/project-view-model/ProjectEditLog.h"
#include "Quorvel/editor/project-view-model/ProjectErrors.h"
#include "Quorvel/editor/project-view-model/ProjectImports.h"
#include "Quorvel/editor/project-view-model/ProjectLoading.h"
#include "Quorvel/editor/project-view-model/ProjectOpening.h"
#include "Quorvel/editor/project-view-model/ProjectSaving.h"
#include "Quorvel/editor/project-view-model/ProjectScope.h"
#include "Quorvel/editor/project-view-model/ProjectWorkspaceScanPlanner.h"
#include "Quorvel/editor/services/captions/ElevenLabsScribeService.h"
#include "Quorvel/editor/services/captions/VoiceCleaningProjectHost.h"
#include "Quorvel/editor/services/chat-store/ChatProjectHost.h"
#include "Quorvel/editor/services/generate/GenerateResultHost.h"
#include "Quorvel/editor/services/progress/CornerNotificationStates.h"
#include "Quorvel/editor/services/upload/AssetUploadPipeline.h"
#include "Quorvel/editor/services/upload/AssetUploadPipelining.h"
#include "Quorvel/editor/store/state/EditorStoreHosts.h"
#include "platform/foundation/CancellationToken.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/OneShot.h"
#include "platform/foundation/TaskScope.h"
#include "platform/photos/PhotoLibrary.h"
#include "shared/timeline-model/TimelineModel.h"
#include "shared/workspace/Project.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUuid>

#include <QCoroTask>

#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace quorvel {

class AssetCacheService;
class AssetFacePresenceService;
class AssetPreprocessingServicing;
class AssetSnapshotManager;
class CurrentYAMLStateSerializerService;
class EditorStore;
struct EditorOwnedDraftProjection;
class FIFOPermitLimiter;
class GCSFileUploadService;
class PlaybackImageCache;
class ProjectManagerService;
class UploadProgressTracker;
class VideoExportOperationsServicing;
class WorkspaceAssetWatcher;
class WorkspaceContextWriterService;

// The owner of the editor's one open project. It publishes the project to the editor's views and
// stores, applies their changes to it and writes it to its workspace behind the save gate, which
// lets one read-modify-write of the record run at a time across its awaited write: saves,
// saving mutations and asset removals are served strictly in arrival order. After each write the
// written record is merged back into the live one, keeping what changed meanwhile in the chat
// threads, internal assets, thread order, starred assets and the assets' runtime state.
//
// It is the editor store's project host and snapshot delegate and the host of agent-written
// YAML, so agent edits reach the project and the editor. It keeps the coding agents' context
// files ("tracks/", "active_segment", "playhead_time") and the asset manifest current.
//
// Thread rules: a main-thread object; every member runs on the thread that made it, and the
// tasks it starts resume there. Held by a shared pointer (the editor store holds it weakly).
class ProjectViewModel : public QObject,
                         public EditorProjectHost,
                         public YAMLApplicationHost,
                         public VoiceCleaningProjectHost,
                         public GenerateResultHost,
                         public ChatProjectHost,
                         public std::enable_shared_from_this<ProjectViewModel> {
    Q_OBJECT

public:
    using Mutation = std::function<void(Project &)>;
    // Writes a project's workspace truth and answers the project as written.
    using ProjectSaver = ProjectSaving::ProjectSaver;

    // The services the view model uses; anything left empty gets the application's own.
    struct Services {
        std::shared_ptr<ProjectManagerService> projectManager;
        ProjectSaver saveWorkspaceTruth; // projectManager's saveWorkspaceTruth when empty
        std::shared_ptr<CurrentYAMLStateSerializerService> currentYAMLStateSerializerService;
        std::shared_ptr<WorkspaceContextWriterService> workspaceContextWriterService;
        std::shared_ptr<WorkspaceAssetWatcher> workspaceAssetWatcher;
        std::shared_ptr<GCSFileUploadService> uploadService; // optional
        std::shared_ptr<BackendAPIService> backendAPIService; // optional: the chat's cancels and feedback
        std::shared_ptr<AssetPreprocessingServicing> preprocessingService; // optional
        std::shared_ptr<AssetCacheService> assetCacheService; // the shared cache when empty
        std::shared_ptr<AssetFacePresenceService> facePresenceService; // the shared service when empty
        std::shared_ptr<VideoExportOperationsServicing> videoExport; // optional: no export without it
        std::shared_ptr<PlaybackImageCache> playbackImageCache;      // optional
        std::shared_ptr<const PhotoLibrary> photoLibrary;             // the user's own when empty
        std::shared_ptr<Clock> clock;
        // How agent YAML is merged with the user's edits (diff3 when empty).
        YamlMerging::MergeFunction merge;
        // What every asset lifecycle runs through, made from the real pipeline over the services
        // above; that pipeline itself when empty. Only self-test runs set it.
        std::function<std::shared_ptr<AssetUploadPipelining>(std::shared_ptr<AssetUploadPipeline>)>
            testAssetUploadPipelineFactory;
    };

    static constexpr auto autosaveThrottle = ProjectAutosave::autosaveThrottle;
    static inline const QString newChatTitle = QStringLiteral("New chat");

    explicit ProjectViewModel(Services services = {});
    ~ProjectViewModel() override;

    // ---- Published state ---------------------------------------------------------------------
    const std::optional<Project> &project() const { return m_currentProject; }
    // Assigns the open project and runs the side effects of every change.
    void setCurrentProject(const std::optional<Project> &project);
    // The last failure of loading, saving or mutating the project, and of the last toolbar action.
    ProjectErrors &errors() { return m_errors; }
    const ProjectErrors &errors() const { return m_errors; }

    // ---- Services ----------------------------------------------------------------------------
    // The workspace watcher is opening()'s, the upload progress assets()'.
    void setSnapshotManager(std::shared_ptr<AssetSnapshotManager> manager) { m_snapshotManager = std::move(manager); }

    // ---- Editor ------------------------------------------------------------------------------
    // Attaches the editor's store (held weakly): the view model becomes its project host and
    // snapshot delegate. Null detaches.
    void attachEditorStore(EditorStore *store);
    EditorStore *editorStore() const;

    // ---- Internal assets ---------------------------------------------------------------------
    // The folders themselves come from AppDataPaths (internalAssetsDirectory, captionOverlaysDirectory).
    // Edits the open project's internal assets in memory, only for that project and only when
    // the list changes; nothing is saved here.
    void mutateInternalAssets(const QUuid &projectID, const std::function<void(QList<AssetModel> &)> &edit) override;
    // The open project's workspace folder; none without a project or when it cannot be resolved.
    std::optional<QString> currentProjectWorkspaceURL() const override;
    // Ids of the open project's segments that show the asset, in track and segment order.
    QList<QUuid> segmentsUsingAsset(const QUuid &assetKey) const override;

    // ---- Loading, clearing, the save gate and the workspace watcher ------------------------------
    // isLoadingChanged follows every change of loading().isLoading().
    ProjectLoading &loading() { return m_loading; }
    const ProjectLoading &loading() const { return m_loading; }
    // The steps that open a read project, adopt a restored one and close it, the watcher's among them.
    ProjectOpening &opening() { return m_opening; }

    // ---- Creation, copying, deletion, reload and keeping a copy ---------------------------------
    ProjectActions &projectActions() { return m_projectActions; }

    // ---- Saving behind the gate ---------------------------------------------------------------
    // The saves and saving mutations run in the view model's task scope and end with it; each
    // holds the save gate of loading() across its read-modify-write of the record. An edit whose
    // save had not yet started when the view model goes is handed to the save queue as its last
    // save, so no edit is lost with it.
    ProjectSaving &saving() { return m_saving; }
    const ProjectSaving &saving() const { return m_saving; }
    // The autosave an edit asks for (scheduleAutosave), with its window and trailing save.
    ProjectAutosave &autosave() { return m_autosave; }
    const ProjectAutosave &autosave() const { return m_autosave; }
    // The log of the editor's recorded edits, one line per burst once it goes quiet.
    ProjectEditLog &editLog() { return m_editLog; }
    const ProjectEditLog &editLog() const { return m_editLog; }

    // ---- Mutations (see ProjectSaving) ---------------------------------------------------------
    QCoro::Task<> mutateCurrentProjectAndSave(Mutation mutation) override;
    QCoro::Task<> mutateProjectMetadata(Mutation mutation) override;
    void mutateProjectInMemory(const Mutation &mutation) override;
    // Retires the active chat thread and starts a "New chat".
    QCoro::Task<> clearChat() override;
    QList<ChatMessageModel> currentChatMessages() const;

    // ==== Assets ====================================================================================
    // Admission, records, the lifecycle, removal, the workspace reconciliation and refresh, the
    // resume after a load, and the upload notification and upload states (uploadNotificationChanged
    // and uploadStatusChanged follow their changes).
    ProjectAssets &assets() { return m_assets; }
    const ProjectAssets &assets() const { return m_assets; }
    // Takes the asset out of the open project behind the save gate (see ProjectAssets).
    QCoro::Task<> removeAsset(AssetModel asset, bool deleteWorkspaceFile) override;
    using UploadFlow = AssetUploadPipeline::UploadFlow;
    using NotificationStepDecision = AssetUploadPipeline::NotificationStepDecision;
    // Receives overall fractions on this thread; each call finishes before the work goes on.
    using ProgressHandler = std::function<void(double)>;

    using ProjectScope = quorvel::ProjectScope;
    std::optional<ProjectScope> currentProjectScope() const;
    bool isCurrent(const ProjectScope &scope) const;

    // The editor emptied: playback stopped, no timeline, assets, selection or toasts.
    void resetEditorStore();

    // ---- Imports, user uploads and the new-project actions -----------------------------------------
    ProjectImports &imports() { return m_imports; }
    const ProjectImports &imports() const { return m_imports; }
    // The export of the edited draft to a video file, with its notification (exportNotificationChanged
    // and isExportingVideoChanged follow its changes).
    DraftVideoExport &videoExport() { return m_videoExport; }
    const DraftVideoExport &videoExport() const { return m_videoExport; }

    // ---- Agent context files ----------------------------------------------------------------------
    // "tracks/", "active_segment" and "playhead_time" of the open project's workspace.
    AgentContextFiles &agentContext() { return m_agentContext; }
    // Writes "ASSET_MANIFEST.md" for the open project; failures are logged only.
    QCoro::Task<> writeAssetManifestSnapshot() override;

    // ---- Agent YAML ------------------------------------------------------------------------------
    YamlMerging &yamlMerging() { return m_yamlMerging; }

    // ---- EditorProjectHost and YAMLApplicationHost -----------------------------------------------
    std::optional<Project> currentProject() const override { return m_currentProject; }
    void scheduleAutosave() override;
    void syncEditorStoreToDraft() override;
    void writeCurrentYAMLWorkspaceSnapshot(const YAMLText &yaml) override;
    void consumePendingEditorAssetSync() override;
    void mutateCurrentProject(const std::function<void(Project &)> &change) override;
    AssetModel restoreTombstonedAssetFile(const AssetModel &asset, const Project &project) override;
    AssetModel moveAssetFileToDeletedAssets(const AssetModel &asset, const Project &project) override;
    QCoro::Task<> addAsset(AssetModel asset) override;
    std::optional<QUrl> assetSnapshotURL(const QUuid &assetKey) const override;
    std::shared_ptr<AssetSnapshotManager> assetSnapshotManager() const override { return m_snapshotManager; }
    std::optional<Draft> currentDraftIncludingEditorState() const override;
    void setEditorApplyingYAML(bool applying) override;
    void abortActiveDrag() override;
    void applyTimelineToEditor(const Draft &draft, const QString &actionLabel) override;

    // ---- ChatProjectHost (the rest is above) ------------------------------------------------------
    BackendAPIService *backendAPIService() const override { return m_backendAPIService.get(); }
    // The same service, for work that may go on after the view model (a listing nobody awaits).
    std::shared_ptr<BackendAPIService> sharedBackendAPIService() const { return m_backendAPIService; }
    // What each caption generation of the project transcribes with, asked once per generation:
    // the scribe at the configured backend address unless a caller puts another here.
    std::function<std::shared_ptr<TranscriptionServiceProtocol>()> captionTranscriptionServiceFactory =
        &ElevenLabsScribeService::atConfiguredBackend;
    void observeCurrentProject(QObject *context, std::function<void()> onChange) override;
    const QObject *notificationSender() const override { return this; }
    // Uploads the open project's assets that still need it, when there is an upload service.
    void startBackgroundUploads() override;
    // The agent's YAML over the open project: no base draft, every asset, warnings not blocking.
    QCoro::Task<YAMLApplication> applyAIGeneratedYAML(QString yaml) override;

    // ---- VoiceCleaningProjectHost -----------------------------------------------------------------
    QCoro::Task<QList<AssetModel>> awaitUploadedAssets(QList<AssetModel> assets) override;
    QCoro::Task<QList<AssetModel>> importGeneratedAssets(QList<QUrl> files) override;

    // ---- GenerateResultHost -----------------------------------------------------------------------
    // The result admitted like any generated file, then its record given the result's provenance
    // (compact JSON under the metadata key "generate_provenance") and its content fingerprint.
    QCoro::Task<AssetModel> admitGeneratedResult(GeneratedResultFile result) override;
    static inline const QString generateProvenanceMetadataKey = QStringLiteral("generate_provenance");

    // The snapshot delegate's call for every recorded edit.
    void editorStoreDidRecordSnapshot(EditorStore &store, const ProjectSnapshotEvent &event);

    // ---- Cloud sync, download, restore and backups -------------------------------------------------
    // cloudStateChanged follows every change of its state.
    using PendingCloudRestoreContext = quorvel::PendingCloudRestoreContext;
    using CloudRestorePreparationResult = quorvel::CloudRestorePreparationResult;
    ProjectCloudSync &cloud() { return m_cloud; }
    const ProjectCloudSync &cloud() const { return m_cloud; }

    // ---- Another program's write of the open project ------------------------------------------
    // Whether another program (a second editor, the agent) wrote the project's YAML since this
    // one read or wrote it: nothing of this editor's was written over it, and nothing more is
    // until the user chooses (projectChangedOnDiskChanged follows every change).
    // The user answers it through projectActions(): reload, or keep this editor's state as a copy.
    const ProjectDiskChanges &diskChanges() const { return m_diskChanges; }

signals:
    void currentProjectChanged();
    void errorChanged();
    void toolbarErrorChanged();
    void isLoadingChanged();
    void uploadStatusChanged();
    void uploadNotificationChanged();
    // A user upload batch started or ended: isUserInitiatedAssetUploadInProgress may read otherwise.
    void userInitiatedAssetUploadChanged();
    void exportNotificationChanged();
    void isExportingVideoChanged();
    void cloudStateChanged();
    void projectChangedOnDiskChanged();

private:
    std::shared_ptr<ProjectManagerService> m_projectManager;
    // The open project's YAML as this editor last read or wrote it: made when a project is
    // opened, shared by its saves and snapshots.
    ProjectDiskChanges m_diskChanges{[this] { emit projectChangedOnDiskChanged(); }};
    std::shared_ptr<CurrentYAMLStateSerializerService> m_currentYAMLStateSerializerService;
    std::shared_ptr<WorkspaceContextWriterService> m_workspaceContextWriterService;
    std::shared_ptr<WorkspaceAssetWatcher> m_workspaceAssetWatcher;
    std::shared_ptr<GCSFileUploadService> m_uploadService;
    std::shared_ptr<BackendAPIService> m_backendAPIService;
    std::shared_ptr<Clock> m_clock;
    std::unique_ptr<UploadProgressTracker> m_globalUploadProgress;
    std::shared_ptr<AssetSnapshotManager> m_snapshotManager;
    YamlMerging m_yamlMerging;
    QPointer<QObject> m_editorStore; // an EditorStore
    AgentContextFiles m_agentContext{m_workspaceContextWriterService, [this] { return currentProjectWorkspaceURL(); },
                                     [this] { return editorStore(); }};

    std::optional<Project> m_currentProject;
    ProjectErrors m_errors{m_diskChanges, [this] { emit errorChanged(); }, [this] { emit toolbarErrorChanged(); }};

    ProjectEditLog m_editLog{m_tasks, m_clock, [this]() -> std::weak_ptr<const void> { return weak_from_this(); }};
    ProjectAutosave m_autosave{m_tasks, m_clock,
                               {.saveInFlight = [this] { return m_loading.saveInFlight(); },
                                .save = [this] { return m_saving.saveCurrentProjectInScope(); },
                                .lifetime = [this]() -> std::weak_ptr<const void> { return weak_from_this(); },
                                .context = this}};

    // The open project's scope: raised whenever another project (or none) is opened, and by
    // every load, so that work begun for an earlier load never writes into a later one.
    void beginNewProjectScope() { ++m_projectGeneration; }

    quint64 m_projectGeneration = 0;
    ProjectCloudSync m_cloud{m_projectManager, m_tasks,
                             {.currentProject = [this]() -> const std::optional<Project> & { return m_currentProject; },
                              .saveCurrentProject = [this] { return m_saving.saveCurrentProject(); },
                              .holdOpenProjectForRestore = [this] { return m_saving.holdProjectForWorkspaceRestore(); },
                              .adoptRestoredProject = [this](const Project &project) { m_opening.adoptRestoredProject(project); },
                              .setToolbarError = [this](std::exception_ptr failure) { m_errors.setToolbarError(std::move(failure)); },
                              .stateChanged = [this] { emit cloudStateChanged(); },
                              .notificationSender = this}};
    DraftVideoExport m_videoExport;
    ProjectLoading m_loading;
    ProjectSaving m_saving;
    ProjectAssets m_assets;
    ProjectImports m_imports;
    ProjectOpening m_opening;
    ProjectActions m_projectActions;
    // Last: every coroutine the view model starts (loads, saves, the asset lifecycle, imports,
    // cloud operations, exports), woken by the token its teardown cancels, ends here before the
    // members it reads go; the service calls they waited for go on by themselves.
    TaskScope m_tasks{QStringLiteral("ProjectViewModel")};
};

} // namespace quorvel
