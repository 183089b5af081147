#pragma once

#include "Quorvel/editor/services/asset-ingest/AssetPreprocessing.h"
#include "Quorvel/editor/services/progress/UploadProgressAggregator.h"
#include "Quorvel/editor/services/progress/UploadProgressTracker.h"
#include "Quorvel/editor/services/project-manager/WorkspaceAssetSummaryService.h"
#include "Quorvel/editor/services/upload/FinalizationPlan.h"
#include "platform/foundation/CancellationToken.h"
#include "shared/timeline-model/AssetModel.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <QCoroTask>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace quorvel {

class AssetCacheService;
class AssetPreprocessingServicing;
class FIFOPermitLimiter;
class GCSFileUploading;
class WorkspaceAssetWatcher;

// Carries user assets from admission to publication in the project workspace: admission into the
// project's staging folder, then conversion, upload, preprocessing and finalisation. The object
// only holds its services and settings, all fixed at construction, so every task of every batch
// shares it without locks. Assets are values: every stage returns a rebuilt record.
class AssetUploadPipeline {
public:
    // Who started an asset's lifecycle.
    enum class UploadFlow { user, automatic, rehydrate };

    struct AssetRunResult {
        AssetModel asset;
        QList<AssetPreprocessingResult> preprocessingResults;
        std::optional<QString> preferredName;
    };

    // One asset (not the whole batch) was cancelled on its own.
    class ExternalAssetCancellationError : public std::exception {
    public:
        explicit ExternalAssetCancellationError(AssetModel asset) : asset(std::move(asset)) {}
        const char *what() const noexcept override { return "The asset was cancelled."; }
        AssetModel asset;
    };

    // ---- State machine --------------------------------------------------------------------
    using Stage = AssetModel::DerivedPipelineStage;
    enum class PipelineAction { convertAsset, uploadToGCS, preprocessAsset, finalizeToWorkspace, none };
    enum class ProjectMutationAction { none, add, apply, remove };
    enum class WatcherAction { none, suppressFinalizeWrites };
    enum class TransitionEvent {
        uploadStarted,
        uploadCompleted,
        preprocessingStarted,
        preprocessingCompleted,
        finalizeStarted,
        finalizeCompleted,
        failedCore,
        removed,
    };
    enum class IngestProgressPhase { pending, step1, step2, step3, complete, failed };

    struct AssetListPresentation {
        bool isVisible = false;
        bool isUsable = false;
        bool showsSpinner = false;
        bool operator==(const AssetListPresentation &) const = default;
    };
    struct DerivedUXDecision {
        AssetListPresentation assetListPresentation;
        ProjectMutationAction projectMutation = ProjectMutationAction::none;
        bool beginsAsymptoticProgress = false;
        bool operator==(const DerivedUXDecision &) const = default;
    };
    // What the upload notification shows; an absent phase and text leave it unchanged.
    struct NotificationStepDecision {
        std::optional<UploadProgressTracker::Phase> phase;
        std::optional<QString> statusText;
        bool isComplete = false;
        bool operator==(const NotificationStepDecision &) const = default;
    };
    struct StateMachineEvaluation {
        Stage stage = Stage::done;
        PipelineAction action = PipelineAction::none;
        DerivedUXDecision derivedUX;
        WatcherAction watcherAction = WatcherAction::none;
        NotificationStepDecision notificationStep;
        QString label;
        bool operator==(const StateMachineEvaluation &) const = default;
    };

    static StateMachineEvaluation evaluateStateMachine(UploadFlow flow, const QList<AssetModel> &assets);
    static QList<AssetModel::DerivedCheckpoints> checkpointSnapshot(const QList<AssetModel> &assets);
    static Stage aggregateStage(const QList<AssetModel> &assets);
    static StateMachineEvaluation evaluateAsset(const AssetModel &asset, UploadFlow flow,
                                                ProjectMutationAction projectMutation);
    static StateMachineEvaluation evaluateFailure(const AssetModel &asset, UploadFlow flow);
    static StateMachineEvaluation makeEvaluation(UploadFlow flow, Stage stage, const QList<AssetModel> &assets,
                                                 ProjectMutationAction projectMutation);
    static NotificationStepDecision notificationStep(Stage stage, UploadFlow flow);
    static bool isAutomaticImport(const AssetModel &asset);
    // "user", "auto", "rehydrate"
    static QString flowName(UploadFlow flow);
    static QString transitionEventName(TransitionEvent event);
    // Exactly the names of the cases, letter case included.
    static std::optional<TransitionEvent> transitionEvent(const QString &name);

    // ---- Records and retries ----------------------------------------------------------------
    // The fields a stage replaces in an asset's next record; an absent one keeps the asset's.
    struct RecordReplacements {
        std::optional<QString> gcsUri;
        std::optional<QString> mimeType;
        std::optional<QUrl> fileURL;
        std::optional<QMap<QString, QString>> metadata;
        std::optional<quint64> fileSize;
        std::optional<double> duration;
        std::optional<bool> containsFace;
        std::optional<QString> humanReadableFileName;
        std::optional<bool> preprocessingCompleted;
        std::optional<QUrl> webRepresentationURL;
        std::optional<QUrl> fullResolutionRepresentationURL;
    };
    // The asset's next record: the replacements applied, representations kept only while the
    // file stays the same, metadata-derived fields refreshed and the checkpoints recomputed.
    static AssetModel rebuiltAsset(const AssetModel &asset, const RecordReplacements &replacements = {});
    // Waits `seconds` (or the pipeline's retry delay override) before a retry. A pause that is not
    // finite or not above 0 returns at once; one beyond the clock's range waits as long as it
    // can. Throws CancelledError when cancelled meanwhile.
    QCoro::Task<> pauseBeforeRetry(double seconds, CancellationToken cancellation = {}) const;

    // ---- Stage runner -------------------------------------------------------------------------
    // What the transition observer receives: always exactly one asset, named by its preferred
    // workspace file name when it has one.
    struct LifecycleTransitionNotice {
        TransitionEvent event = TransitionEvent::uploadStarted;
        UploadFlow flow = UploadFlow::user;
        QList<AssetModel> assets;
        QList<AssetPreprocessingResult> preprocessingResults;
        QHash<QUuid, QString> fileNamesByAssetKey;
        StateMachineEvaluation evaluation;
    };
    // Ends a finalization permit (the watcher's pause around finalisation).
    struct FinalizationBoundarySession {
        std::function<void()> onEnd;
    };
    using ShouldRetry = std::function<QCoro::Task<bool>(QList<AssetModel>)>;
    using UploadProgress = std::function<void(double)>;
    using ReservePlan = std::function<QCoro::Task<FinalizationPlan>(QList<AssetModel>)>;
    using AcquireFinalizePermit = std::function<QCoro::Task<FinalizationBoundarySession>()>;
    using OnTransition = std::function<QCoro::Task<>(LifecycleTransitionNotice)>;
    using IsAssetCancelled = std::function<QCoro::Task<bool>(AssetModel)>;

    // One asset's run, as the batch runner hands it over. Absent hooks are not called.
    struct StageRun {
        AssetModel asset;
        UploadFlow flow = UploadFlow::user;
        QUuid projectId;
        std::optional<QString> preferredName;
        UploadProgress uploadProgress;
        ReservePlan reservePlan;
        std::shared_ptr<FinalizationPlanCoordinator> planCoordinator;
        AcquireFinalizePermit acquireFinalizePermit;
        OnTransition onTransition;
        ShouldRetry shouldRetry;
        IsAssetCancelled isAssetCancelled;
        CancellationToken cancellation;
    };
    // Takes one asset from wherever it stands to the end of its lifecycle. The stage is derived
    // afresh from the asset every turn, so a partly processed asset resumes at its first missing
    // stage. Throws ExternalAssetCancellationError when the asset alone was cancelled,
    // CancelledError when the run was, else the failing stage's or observer's error after a
    // `failedCore` notice. A stage that hands the asset back at the stage it started from fails it.
    QCoro::Task<AssetRunResult> runStages(StageRun run) const;

    // The stages, each with its retries. Virtual so that the runner's order can be tested alone.
    virtual QCoro::Task<AssetModel> runConvertStage(AssetModel asset, UploadFlow flow, QUuid projectId,
                                                    ShouldRetry shouldRetry, CancellationToken cancellation) const;
    virtual QCoro::Task<AssetModel> runUploadStage(AssetModel asset, UploadFlow flow, UploadProgress uploadProgress,
                                                   ShouldRetry shouldRetry, CancellationToken cancellation) const;
    virtual QCoro::Task<AssetRunResult> runPreprocessStage(AssetModel asset, UploadFlow flow, QUuid projectId,
                                                           std::optional<QString> preferredName,
                                                           ReservePlan reservePlan, ShouldRetry shouldRetry,
                                                           CancellationToken cancellation) const;
    virtual QCoro::Task<AssetModel> runFinalizeStage(AssetModel asset, UploadFlow flow, QUuid projectId,
                                                     std::optional<QString> preferredName, ReservePlan reservePlan,
                                                     std::shared_ptr<FinalizationPlanCoordinator> planCoordinator,
                                                     AcquireFinalizePermit acquireFinalizePermit,
                                                     ShouldRetry shouldRetry, CancellationToken cancellation) const;
    // Gives every asset without a cloud copy one, through the upload service, and returns the
    // assets in input order. All or nothing: the first failure is thrown. With partial failures
    // allowed each asset uploads on its own and a failed one comes back without a cloud copy.
    QCoro::Task<QList<AssetModel>> uploadToGCS(QList<AssetModel> assets, bool allowPartialFailures,
                                               UploadProgress progressHandler, CancellationToken cancellation) const;
    // Sends uploaded assets to the preprocessing service and applies its suggested names (an
    // asset generated, imported from YAML or found in the workspace keeps its own);
    // `preferredNames` receives every name taken. Media assets come back not yet preprocessed:
    // that waits for their summaries. Returns the assets and the results as received.
    QCoro::Task<std::pair<QList<AssetModel>, QList<AssetPreprocessingResult>>> preprocessWithResults(
        QList<AssetModel> assets, UploadFlow flow, QHash<QUuid, QString> *preferredNames,
        CancellationToken cancellation) const;
    // Writes each asset's summary and keyframes where its file will lie under its resolved name,
    // checks that its type's artifacts were written and marks it preprocessed.
    QList<AssetModel> writeWorkspaceSummaries(const QList<AssetModel> &assets,
                                              const QList<AssetPreprocessingResult> &results, const QUuid &projectId,
                                              const QHash<QUuid, QString> &resolvedFileNames) const;
    // One conversion attempt: a HEIC or HEIF image becomes a PNG beside it, a video gets its
    // canonical file and representations; an asset already in canonical form comes back as is.
    QCoro::Task<AssetModel> convertToCanonicalIngestFormat(AssetModel asset, QUuid projectId,
                                                           CancellationToken cancellation) const;

    // Whether a failed attempt number `attempt` may be followed by another: two attempts for
    // `user` and `auto`, `rehydrateRetryLimit` (unbounded when absent) for `rehydrate`.
    bool mayAttemptAgain(UploadFlow flow, int attempt) const;

    // ---- Finalisation -----------------------------------------------------------------------
    // The reason's opening of a reserved name that a file took on disk after planning.
    static constexpr const char *staleResolvedFinalNameMarker = "[stale-resolved-final-name]";
    // Places each asset's file in its kind folder of the project's assets folder under its final
    // name: a microphone recording already there keeps its path, a reserved name is used as is
    // (a file found at it fails with the stale-name error), else the preferred name made free.
    // Videos are published with their representations. A move never replaces a file. Returns
    // the rebuilt records in input order. On cancellation every move is undone, last first,
    // before CancelledError is thrown; any other failure leaves the moves made so far in place.
    QCoro::Task<QList<AssetModel>> finalizeToWorkspace(QList<AssetModel> assets, QUuid projectId,
                                                       QHash<QString, QSet<QString>> existingNamesBySubdir,
                                                       bool caseSensitive,
                                                       QHash<QUuid, QString> preferredFileNamesByAssetKey,
                                                       QHash<QUuid, QString> resolvedFileNamesByAssetKey,
                                                       CancellationToken cancellation = {}) const;
    // Refreshes assets whose files already lie where they belong: videos are published again
    // (under their reserved name, else their own), other files are measured where they are.
    QCoro::Task<QList<AssetModel>> finalizeAlreadyPublished(QList<AssetModel> assets, QUuid projectId,
                                                            QHash<QUuid, QString> resolvedFileNamesByAssetKey,
                                                            CancellationToken cancellation = {}) const;
    // One finalisation attempt of one asset: its name reserved, the permit taken, its file placed
    // (or refreshed when already published) and the permit ended, on failure too.
    QCoro::Task<AssetModel> finalizeAsset(AssetModel asset, UploadFlow flow, QUuid projectId,
                                          std::optional<QString> preferredName, ReservePlan reservePlan,
                                          AcquireFinalizePermit acquireFinalizePermit,
                                          CancellationToken cancellation = {}) const;

    // ---- Batches ------------------------------------------------------------------------------
    // The fraction of a whole batch from its assets' latest fractions.
    class BatchUploadProgressTracker {
    public:
        explicit BatchUploadProgressTracker(int totalAssetCount);
        // Stores the asset's fraction (clamped to [0, 1]) and returns the batch's.
        double update(double fraction, const QUuid &assetKey);

    private:
        const int m_totalAssetCount;
        QHash<QUuid, double> m_assetProgressByKey;
    };
    // Called with the batch fraction on a background thread, never the stage's, possibly after
    // the batch has returned.
    using BatchProgress = std::function<void(double)>;
    using BuildPlan = std::function<QCoro::Task<FinalizationPlan>(QList<AssetModel>)>;
    struct BatchRun {
        QList<AssetModel> assets;
        UploadFlow flow = UploadFlow::user;
        bool allowPartialFailures = false;
        QUuid projectId;
        BatchProgress progressHandler;
        BuildPlan buildPlan;
        AcquireFinalizePermit acquireFinalizePermit;
        OnTransition onTransition;
        ShouldRetry shouldRetry;
        IsAssetCancelled isAssetCancelled;
        CancellationToken cancellation;
    };
    // Runs every asset of the batch through its stages at once and returns those that came
    // through, in input order. Without partial failures the first failed asset cancels the rest
    // and its error is thrown once they have ended; with them a failed asset is left out, and the
    // batch fails only when none came through. An asset cancelled on its own is always left out.
    // `preferredNames` is read at the start and receives each successful asset's name.
    QCoro::Task<QList<AssetModel>> runBatch(BatchRun batch, QHash<QUuid, QString> *preferredNames) const;

    struct IngestProgress {
        IngestProgressPhase phase = IngestProgressPhase::pending;
        double step1Progress = 0;
        double step2Progress = 0;
        double step3Progress = 0;
        double overallProgress = 0;
    };
    using IngestProgressHandler = std::function<void(const IngestProgress &)>;
    // Admits the sources and runs them as one batch, telling `progressHandler` (on the calling
    // thread, in order) how far admission, the batch up to its uploads, and preprocessing with
    // finalisation have come. A step's fraction never goes down.
    QCoro::Task<QList<AssetModel>> admit(QList<QUrl> sources, QUuid projectId, UploadFlow flow,
                                         IngestProgressHandler progressHandler,
                                         std::optional<QHash<QUrl, AssetModelType>> assetTypeMap,
                                         AssetModel::ImportMethod importMethod, bool allowPartialFailures,
                                         CancellationToken cancellation = {}) const;

    // ---- Finalization plan ------------------------------------------------------------------
    // The folder of the workspace's "assets" folder that holds an asset of `type`: "video",
    // "audio", "image", "sticker", or "other" for text, subtitle and caption assets.
    static QString workspaceSubdirectory(AssetModelType type);
    // `taken` without the asset's own file name when its file already lies in a workspace assets
    // folder: an asset's own file never blocks its own name.
    static QSet<QString> namesTakenFrom(const AssetModel &asset, QSet<QString> taken);
    // The raw plan: the names on disk in the kind folders the assets need, and for each asset in
    // order a name free there and among the names given to the assets before it. Throws the
    // file system's error when the assets folder cannot be made or a kind folder listed.
    static FinalizationPlan buildFinalizationPlan(const QList<AssetModel> &assets, const QUuid &projectId,
                                                  bool caseSensitive);
    // The names in each kind folder the assets need, as on disk (hidden files left out); an
    // empty list reads nothing.
    static QHash<QString, QSet<QString>> existingFileNamesBySubdirectory(const QList<AssetModel> &assets,
                                                                         const QUuid &projectId);
    // The name an asset would like in the workspace: its own file's name once it lies there,
    // else its human-readable name (its display name when that is empty).
    static QString preferredFileName(const AssetModel &asset);
    // A video named ".webm" gets the extension of the file it was imported from, when known.
    static QString restoringOriginalVideoExtension(const QString &fileName, const AssetModel &asset);
    static const QSet<QString> &replaceableVideoExtensions();

    // ---- Admission --------------------------------------------------------------------------
    // Puts a private copy of each source into the project's ".asset-staging" folder (HEIC and
    // HEIF as PNG), or admits a source that already lies in the workspace's "assets" folder in
    // place, and builds its record; `preferredNames` receives each record's workspace file name.
    // A source that cannot be admitted is logged and skipped, and `refusals` (when given) receives
    // its one line naming it with the reason ("Unsupported file type: clip.webm"). Throws the
    // staging folder's error, or CancelledError after removing the copies this call made.
    QCoro::Task<QList<AssetModel>> copyToLocalStorage(QList<QUrl> sources, QUuid projectId, UploadFlow flow,
                                                      std::optional<QHash<QUrl, AssetModelType>> assetTypeMap,
                                                      AssetModel::ImportMethod importMethod,
                                                      QHash<QUuid, QString> *preferredNames,
                                                      CancellationToken cancellation = {},
                                                      QStringList *refusals = nullptr) const;
    // Removes a staging copy together with every file made from it: the files of the staging
    // folder whose names begin with the copy's key and "-". The key of an admission copy
    // ("<UUID>-<name>") is its whole UUID, so another copy whose UUID merely begins with the same
    // digits stays; a name without one keys by the text before its first "-". Never fails.
    static void removeInternalDestination(const QString &path);

    // ---- Construction -----------------------------------------------------------------------
    struct Services {
        std::shared_ptr<GCSFileUploading> uploadService;
        std::shared_ptr<AssetCacheService> assetCacheService;
        std::shared_ptr<AssetPreprocessingServicing> preprocessingService;
        std::shared_ptr<FIFOPermitLimiter> preprocessPermitLimiter;
        std::shared_ptr<WorkspaceAssetWatcher> workspaceAssetWatcher;
        std::optional<double> retryDelayOverride;
        std::optional<int> rehydrateRetryLimit;
    };
    // With "--run-tests" among the process's arguments, an absent retry delay becomes 0 and an
    // absent rehydrate limit 2; given values are kept.
    explicit AssetUploadPipeline(Services services);
    virtual ~AssetUploadPipeline() = default;

    const std::shared_ptr<GCSFileUploading> uploadService;
    const std::shared_ptr<AssetCacheService> assetCacheService;
    const std::shared_ptr<AssetPreprocessingServicing> preprocessingService;
    const std::shared_ptr<FIFOPermitLimiter> preprocessPermitLimiter;
    const std::shared_ptr<WorkspaceAssetWatcher> workspaceAssetWatcher;
    const WorkspaceAssetSummaryService workspaceAssetSummaryService;
    const UploadProgressAggregator progressAggregator;
    const std::optional<double> retryDelayOverride;
    const std::optional<int> rehydrateRetryLimit;

    // Admission's per-file error lines (the system log's stand-in: the application log at error
    // level under this category).
    static constexpr const char *loggerCategory = "AssetUploadPipeline";
};

} // namespace quorvel

template <>
struct quorvel::coding::StringEnum<quorvel::AssetUploadPipeline::UploadFlow> {
    using F = quorvel::AssetUploadPipeline::UploadFlow;
    static constexpr std::pair<F, const char *> cases[] = {{F::user, "user"}, {F::automatic, "auto"}, {F::rehydrate, "rehydrate"}};
};

template <>
struct quorvel::coding::StringEnum<quorvel::AssetUploadPipeline::TransitionEvent> {
    using E = quorvel::AssetUploadPipeline::TransitionEvent;
    static constexpr std::pair<E, const char *> cases[] = {
        {E::uploadStarted, "uploadStarted"},     {E::uploadCompleted, "uploadCompleted"},
        {E::preprocessingStarted, "preprocessingStarted"}, {E::preprocessingCompleted, "preprocessingCompleted"},
        {E::finalizeStarted, "finalizeStarted"}, {E::finalizeCompleted, "finalizeCompleted"},
        {E::failedCore, "failedCore"},           {E::removed, "removed"},
    };
};
