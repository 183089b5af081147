#pragma once

#include "Quorvel/editor/project-view-model/AssetRehydrationResume.h"
#include "Quorvel/editor/project-view-model/AssetUploadNotifications.h"
#include "Quorvel/editor/project-view-model/ProjectScope.h"
#include "Quorvel/editor/project-view-model/ProjectWorkspaceScanPlanner.h"
#include "Quorvel/editor/services/upload/AssetUploadPipeline.h"
#include "Quorvel/editor/services/upload/AssetUploadPipelining.h"
#include "platform/foundation/CancellationToken.h"
#include "shared/workspace/Project.h"

#include <QCoroTask>

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace quorvel {

class AssetCacheService;
class AssetFacePresenceService;
class AssetPreprocessingServicing;
class AssetSnapshotManager;
class EditorStore;
class FIFOPermitLimiter;
class GCSFileUploadService;
class PlaybackImageCache;
class ProjectErrors;
class ProjectImports;
class ProjectSaveGate;
class TaskScope;
class UploadProgressTracker;
class WorkspaceAssetWatcher;

// The assets of a failed lifecycle run, kept so that the user can retry them.
struct AssetsReadyRetryContext {
    QUuid id;
    QList<AssetModel> pendingAssets;
    AssetUploadPipeline::UploadFlow flow = AssetUploadPipeline::UploadFlow::user;
};

// The open project's assets: files admitted into its storage as records (step 1), the lifecycle
// that uploads, preprocesses and finalises them, the records merged, updated and removed, the
// flow each runs under, face presence and the agents' summaries, the workspace reconciliation
// that follows the files users and agents change behind the editor's back, the in-place refresh
// of changed files, the resume of a loaded project's unfinished assets (rehydration()), and what
// the user sees of it all: the upload notification with its progress sessions and each file's
// upload state.
//
// Work begun for one project checks the project's scope after every wait, so it never writes
// into a project opened later.
//
// Main thread only; the tasks it starts run in the owner's task scope and resume there.
class ProjectAssets {
public:
    using UploadFlow = AssetUploadPipeline::UploadFlow;
    using NotificationStepDecision = AssetUploadPipeline::NotificationStepDecision;
    using Mutation = std::function<void(Project &)>;
    // Receives overall fractions on this thread; each call finishes before the work goes on.
    using ProgressHandler = std::function<void(double)>;
    // A file of a kind folder that no asset claims, with the kind the scan gave it.
    using PendingNewFile = ProjectWorkspaceScanPlanner::ScanCandidateFile;
    // The fields an admitted record takes over; an absent one keeps the record's.
    using AdmittedAssetOverrides = AssetUploadPipeline::RecordReplacements;

    // The services the asset work runs through; the upload service, the preprocessing service
    // and the playback cache may be empty.
    struct Services {
        std::shared_ptr<GCSFileUploadService> uploadService;
        std::shared_ptr<AssetCacheService> assetCacheService;
        std::shared_ptr<AssetPreprocessingServicing> preprocessingService;
        std::shared_ptr<AssetFacePresenceService> facePresenceService;
        std::shared_ptr<WorkspaceAssetWatcher> workspaceAssetWatcher;
        std::shared_ptr<PlaybackImageCache> playbackImageCache;
        // What every lifecycle runs through, made from the real pipeline; that pipeline itself
        // when empty or when it answers none.
        std::function<std::shared_ptr<AssetUploadPipelining>(std::shared_ptr<AssetUploadPipeline>)>
            testAssetUploadPipelineFactory;
    };

    // The open project and the editor the asset work reads and writes through.
    struct Host {
        std::function<const std::optional<Project> &()> currentProject;
        std::function<std::optional<ProjectScope>()> currentProjectScope;
        std::function<bool(const ProjectScope &)> isCurrent;
        std::function<std::optional<QString>()> currentProjectWorkspaceURL;
        std::function<EditorStore *()> editorStore;
        std::function<std::shared_ptr<AssetSnapshotManager>()> snapshotManager;
        // Publishes the record as the open project, with every side effect of a change.
        std::function<void(const std::optional<Project> &)> setCurrentProject;
        // Applies the mutation to the open project and saves it behind the save gate.
        std::function<QCoro::Task<>(Mutation)> mutateCurrentProjectAndSave;
        // Applies the mutation in memory only; the next save writes it.
        std::function<void(const Mutation &)> mutateProjectInMemory;
        // Tells the editor to read the project's assets again.
        std::function<void()> consumePendingEditorAssetSync;
        std::function<void()> syncEditorStoreToDraft;
        // Ids of the open project's segments that show the asset, in track and segment order.
        std::function<QList<QUuid>(const QUuid &assetKey)> segmentsUsingAsset;
        // After every change of uploadStatus() and of the upload notification.
        std::function<void()> uploadStatusChanged;
        std::function<void()> uploadNotificationChanged;
        // The owner's lifetime: work posted to the event loop runs only while it lives.
        std::function<std::weak_ptr<const void>()> lifetime;
    };

    // `tasks`, `saveGate`, `imports`, `progress` and `errors` outlive this object; the work runs
    // in `tasks` and stops being awaited when it ends.
    ProjectAssets(TaskScope &tasks, ProjectSaveGate &saveGate, ProjectImports &imports, UploadProgressTracker &progress,
                  ProjectErrors &errors, Services services, Host host);
    ProjectAssets(const ProjectAssets &) = delete;
    ProjectAssets &operator=(const ProjectAssets &) = delete;
    ~ProjectAssets();

    // ---- Admission -------------------------------------------------------------------------------
    // Step 1: the files copied into the project's storage as records, tagged with the flow, the
    // first evaluation applied to the project and step-1 progress reported. Throws
    // IngestionError (invalidProjectId) without a project, and the pipeline's errors.
    QCoro::Task<QList<AssetModel>> admitAssetsFromURLs(QList<QUrl> urls, AssetModel::ImportMethod via,
                                                       ProgressHandler progressHandler,
                                                       std::optional<QUuid> progressSessionId,
                                                       std::pair<double, double> step1ProgressRange,
                                                       std::optional<QHash<QUrl, AssetModelType>> assetTypeMap,
                                                       UploadFlow flow, CancellationToken cancellation = {});
    struct BatchPipelineStatus {
        AssetModel::DerivedPipelineStage stage = AssetModel::DerivedPipelineStage::upload;
        NotificationStepDecision notificationStep;
        bool isPreprocessing = false;
        bool operator==(const BatchPipelineStatus &) const = default;
    };
    static BatchPipelineStatus batchPipelineStatus(const QList<AssetModel> &assets, UploadFlow flow);
    // Throws PipelineAssetUpdateConsistencyError naming every repeated key once, sorted.
    static void ensureUniqueAssetKeys(const QList<AssetModel> &assets, const QString &context);
    static bool showsProcessingSpinner(const AssetModel &asset);
    const QHash<QUuid, QString> &pendingPreferredNames() const { return m_pendingPreferredNames; }
    void clearPendingPreferredNames(const QList<QUuid> &assetKeys);

    // ---- Lifecycle -------------------------------------------------------------------------------
    // Carries admitted records through upload, preprocessing and finalisation and returns the
    // finalised ones. Throws IngestionError (invalidProjectId), the batch's error, or
    // CancelledError.
    QCoro::Task<QList<AssetModel>> runAssetLifecycleStateMachine(QList<AssetModel> assets,
                                                                 ProgressHandler progressHandler,
                                                                 std::optional<QUuid> progressSessionId,
                                                                 UploadFlow flow, bool allowPartialFailures,
                                                                 CancellationToken cancellation = {});
    // Replaces the project's records of these keys in place and saves; never appends.
    QCoro::Task<> applyPipelineAssetUpdates(QList<AssetModel> assets);
    void stopGlobalAsymptoticProgress();
    struct StaleAutoFilterResult {
        QList<AssetModel> kept;
        QList<AssetPreprocessingResult> preprocessingResults;
        QSet<QUuid> dropped;
    };
    // In the `auto` flow drops the assets the project no longer holds or whose workspace content
    // changed; their keys become externally cancelled.
    StaleAutoFilterResult filterStaleAutoLifecycleAssets(AssetUploadPipeline::TransitionEvent event,
                                                         const QList<AssetModel> &assets,
                                                         const QList<AssetPreprocessingResult> &preprocessingResults,
                                                         UploadFlow flow, bool logDrops);
    static QList<AssetPreprocessingResult> filterPreprocessingResults(const QList<AssetPreprocessingResult> &results,
                                                                      const QSet<QUuid> &keepingAssetKeys);
    static QString lifecycleLogDescription(const AssetModel &asset);
    const QSet<QUuid> &externallyCancelledAssetKeys() const { return m_externallyCancelledAssetKeys; }
    // When set, replaces externallyCancelledAssetKeys() for the lifecycle's cancellation question.
    std::optional<QSet<QUuid>> testExternallyCancelledAssetKeys;
    const std::optional<AssetsReadyRetryContext> &assetsReadyRetryContext() const { return m_assetsReadyRetryContext; }
    void setAssetsReadyRetryContext(std::optional<AssetsReadyRetryContext> context);
    // Starts the retry of the batch held in the retry context (consumed at once).
    void retryAssetsReady();

    // ---- Records ---------------------------------------------------------------------------------
    // Merges the record into the project (a key or file already present is dropped), saves, and
    // only then starts its upload.
    QCoro::Task<> addAsset(AssetModel asset);
    // Merge the records into the project (a key or file already present, or earlier in the batch,
    // is dropped: the first wins) and start their uploads.
    QCoro::Task<> addAssets(QList<AssetModel> assets);
    // Uploads of the records; a generated record only once the project holds it.
    void enqueueUploads(const QList<AssetModel> &assets);
    const QHash<QUuid, UploadFlow> &runtimeAssetFlows() const { return m_runtimeAssetFlows; }
    void setRuntimeAssetFlow(const QUuid &assetKey, UploadFlow flow);
    void setRuntimeAssetFlow(UploadFlow flow, const QList<AssetModel> &assets);
    // `auto` for generated and workspace records, else `user`; an existing entry is kept.
    void registerDefaultRuntimeAssetFlows(const QList<AssetModel> &assets);
    // Drops the flows of assets the open project no longer holds.
    void pruneRuntimeAssetFlows();
    QCoro::Task<> applyStateMachineEvaluation(AssetUploadPipeline::StateMachineEvaluation evaluation, UploadFlow flow,
                                              QList<AssetModel> assets, std::optional<QUuid> sessionId);
    // Removes the project's records of these keys, leaving their workspace files in place.
    QCoro::Task<> removeAssetsStillInProject(QList<AssetModel> assets);
    // The record rebuilt with the overrides, its checkpoints derived afresh.
    static AssetModel makeAdmittedAsset(const AssetModel &old, const AdmittedAssetOverrides &overrides = {});
    // The record after a lifecycle event, presenting `presentationStage` (none once finalised or
    // removed).
    static AssetModel applyTransitionEvent(AssetUploadPipeline::TransitionEvent event, const AssetModel &asset,
                                           std::optional<AssetModel::RuntimePresentationStage> presentationStage);
    // Each record with the event's own presentation stage.
    static QList<AssetModel> applyTransitionEvent(AssetUploadPipeline::TransitionEvent event,
                                                  const QList<AssetModel> &assets);
    // Detects faces in video and image records whose answer is unknown, then records the answers.
    void scheduleFaceDetection(const QList<AssetModel> &assets);
    void writeWorkspaceAssetSummaries(const QString &workspaceURL, const QList<AssetModel> &assets,
                                      const QList<AssetPreprocessingResult> &preprocessingResults,
                                      const std::optional<QString> &fallbackSummary);
    static QHash<QUuid, AssetPreprocessingResult> preprocessingResultsByAssetKey(
        const QList<AssetPreprocessingResult> &results);
    std::shared_ptr<AssetUploadPipelining> makeAssetUploadPipeline() const;
    // Fresh upload and preprocessing limiters: waiters of the old ones belong to cancelled work.
    void resetPermitLimiters();
    std::shared_ptr<FIFOPermitLimiter> projectUploadPermitLimiter() const { return m_projectUploadPermitLimiter; }
    std::shared_ptr<FIFOPermitLimiter> projectPreprocessPermitLimiter() const { return m_projectPreprocessPermitLimiter; }

    // ---- Removal ---------------------------------------------------------------------------------
    // Takes the asset out of the open project behind the save gate: tombstoned in deletedAssets,
    // its segments deleted (one undoable editor action when an editor is attached), its workspace
    // file moved into ".deletedAssets" when asked, an internal copy deleted.
    QCoro::Task<> removeAsset(AssetModel asset, bool deleteWorkspaceFile);

    // ---- Workspace reconciliation ----------------------------------------------------------------
    // The watcher's scan: the asset folders compared with the project's assets off the main
    // thread, then vanished files removed, changed ones refreshed in place and new, settled ones
    // admitted in the `auto` flow. A result the project moved past is dropped. Never throws.
    QCoro::Task<> reconcileWorkspaceAssetsFromWatcher();
    QCoro::Task<> removeAssetsMissingFromWorkspace(QList<AssetModel> removedAssets, bool debugLogging);
    // Splits a scan's vanished files: those a clip uses stay in the project, marked missing (one
    // notice for the newly missing ones); those that were missing and are back join `returned`.
    // Answers the vanished files no clip uses.
    QList<AssetModel> keepMissingMediaOfClips(const QList<AssetModel> &vanished, QList<AssetModel> &returned);
    // The assets a clip uses whose files the last workspace scan did not find.
    const QSet<QUuid> &missingAssetKeys() const { return m_missingAssetKeys; }
    void setMissingAssetKeys(const QSet<QUuid> &keys);
    // Drops the refreshed files from `newFiles`.
    QCoro::Task<> refreshContentChangedWorkspaceAssets(QList<AssetModel> changedAssets, QUuid projectId,
                                                       bool debugLogging, QList<PendingNewFile> *newFiles);
    QCoro::Task<> ingestNewWorkspaceFiles(QList<PendingNewFile> newFiles, bool debugLogging);

    // ---- In-place refresh of changed workspace files ---------------------------------------------
    // Evicts what the editor cached of the old content, admits the files again, writes their new
    // facts into the records (same keys) and runs them as an `auto` batch. Returns the
    // standardized paths it took care of.
    QCoro::Task<QSet<QString>> refreshChangedWorkspaceAssetsInPlace(QList<AssetModel> assets, QUuid projectId);
    // The re-admitted copies and the refreshed records, in input order. Throws
    // IngestionError::fileNotFound for a file outside the assets folder, missing, or not re-admitted.
    QCoro::Task<std::pair<QList<AssetModel>, QList<AssetModel>>> readmitWorkspaceAssets(QList<AssetModel> assets,
                                                                                       QUuid projectId);

    // ---- Resume after a load ---------------------------------------------------------------------
    AssetRehydrationResume &rehydration() { return m_rehydration; }
    const AssetRehydrationResume &rehydration() const { return m_rehydration; }

    // ---- What the user sees of the uploads -------------------------------------------------------
    // uploadNotificationChanged follows every change of the notification.
    AssetUploadNotifications &uploadNotifications() { return m_uploadNotifications; }
    const AssetUploadNotifications &uploadNotifications() const { return m_uploadNotifications; }
    // The progress of every upload session, the user's and the agent's, that the notification shows.
    UploadProgressTracker &globalUploadProgress() const { return m_globalUploadProgress; }
    const QHash<QUrl, UploadUIStatusModel> &uploadStatus() const { return m_uploadStatus; }
    void setUploadStatus(const QUrl &file, UploadUIStatusModel status);
    // Emptied wherever uploadStatus is (loads, added assets, the notification reset, creation);
    // nothing in the application fills or reads it.
    const QSet<QString> &lastAssetSnapshot() const { return m_lastAssetSnapshot; }
    // uploadStatus and lastAssetSnapshot emptied.
    void resetUploadStatus();
    // The notification, the retry context, the progress sessions and the upload states reset.
    void resetUploadNotificationState();
    // Tears down the open project's upload work: the user's batch, the uploads and the resume
    // cancelled, fresh limiters, the notification state reset.
    QCoro::Task<> cancelUploadActivity();

    // Ends the work that would outlive the owner: the face detection and the resume cancelled.
    void cancelBackgroundWork();

private:
    struct LifecycleRun;
    QCoro::Task<QList<AssetModel>> finishLifecycleRun(std::shared_ptr<LifecycleRun> run, std::exception_ptr failure,
                                                      QList<AssetModel> delivered);
    QCoro::Task<> handleLifecycleTransition(std::shared_ptr<LifecycleRun> run,
                                            AssetUploadPipeline::LifecycleTransitionNotice notice);
    void applyLifecycleAssetsInMemory(const QList<AssetModel> &assets);
    void completeUploadStepIfPastUpload(const std::optional<QUuid> &sessionId, AssetModel::DerivedPipelineStage stage);
    void logSupersededAutoLifecycleDrop(AssetUploadPipeline::TransitionEvent event, const AssetModel &asset,
                                        const QString &reason);
    QCoro::Task<> runFaceDetection(QList<AssetModel> assets, CancellationToken token);
    QCoro::Task<> runRetry(AssetsReadyRetryContext context);
    void logReconciliationFailure(std::exception_ptr failure);
    const std::optional<Project> &currentProject() const { return m_host.currentProject(); }
    EditorStore *editorStore() const { return m_host.editorStore(); }

    TaskScope &m_tasks;
    ProjectSaveGate &m_saveGate;
    ProjectImports &m_imports;
    UploadProgressTracker &m_globalUploadProgress;
    ProjectErrors &m_errors;
    Services m_services;
    Host m_host;

    QHash<QUrl, UploadUIStatusModel> m_uploadStatus;
    QSet<QString> m_lastAssetSnapshot;
    AssetUploadNotifications m_uploadNotifications;
    std::optional<AssetsReadyRetryContext> m_assetsReadyRetryContext;
    QHash<QUuid, UploadFlow> m_runtimeAssetFlows;
    std::shared_ptr<FIFOPermitLimiter> m_projectUploadPermitLimiter;
    std::shared_ptr<FIFOPermitLimiter> m_projectPreprocessPermitLimiter;
    QHash<QUuid, QString> m_pendingPreferredNames;
    QSet<QUuid> m_externallyCancelledAssetKeys;
    QSet<QUuid> m_missingAssetKeys;
    CancellationToken m_faceDetectionTasks; // cancelled with the owner
    AssetRehydrationResume m_rehydration;
};

} // namespace quorvel
