// The open project's asset records: merging new ones without duplicates, starting their uploads,
// the flow each runs under, applying the lifecycle's evaluations and events to them, face
// presence and the agents' summaries, the pipeline they run through, and the retry of a failed
// batch.
#include "Quorvel/editor/project-view-model/ProjectAssets.h"

#include "Quorvel/editor/project-view-model/AssetUploadNotifications.h"
#include "Quorvel/editor/project-view-model/ProjectErrors.h"
#include "Quorvel/editor/project-view-model/ProjectImports.h"

#include "Quorvel/editor/project-view-model/ProjectViewModelSupport.h"
#include "Quorvel/editor/services/asset-ingest/AssetSnapshotManager.h"
#include "Quorvel/editor/services/face-presence/AssetFacePresenceService.h"
#include "Quorvel/editor/services/backend/GCSFileUploadService.h"
#include "Quorvel/editor/services/progress/UploadProgressTracker.h"
#include "shared/process/FIFOPermitLimiter.h"
#include "platform/foundation/CancelledError.h"
#include "platform/foundation/TextUtilities.h"
#include "platform/foundation/UuidText.h"

#include <QDir>
#include <QFileInfo>

namespace quorvel {

using namespace ProjectViewModelSupport;
using Category = FeatureFlags::Developer::Logging::Category;
using Event = AssetUploadPipeline::TransitionEvent;
using Stage = AssetModel::RuntimePresentationStage;

namespace {

// Cleans the path as text only: "/a/./b/../c.mp4" becomes "/a/c.mp4". Symbolic links are not
// resolved, so two links to one file still count as two files. An empty path stays empty.
QString standardizedPath(const AssetModel &asset)
{
    const QString path = asset.filePath();
    return path.isEmpty() ? path : QDir::cleanPath(path);
}

// Appends the records whose key and file the list does not hold yet; within the batch the first
// of a key or file wins.
void mergeAssets(QList<AssetModel> &list, const QList<AssetModel> &incoming)
{
    // Seeded from the list first, so records already in the project win over incoming ones. With
    // key A at /v/a.mp4 in the list, an incoming B at /v/a.mp4 is dropped for its path, while C at
    // /v/c.mp4 is appended.
    QSet<QUuid> keys;
    QSet<QString> paths;
    for (const AssetModel &asset : std::as_const(list)) {
        keys.insert(asset.assetKey);
        paths.insert(standardizedPath(asset));
    }
    for (const AssetModel &asset : incoming) {
        const QString path = standardizedPath(asset);
        // One match, by key or by path, is enough to drop the record. A known key therefore does
        // not update the stored record; changes to existing records go through
        // applyPipelineAssetUpdates.
        if (keys.contains(asset.assetKey) || paths.contains(path))
            continue;
        keys.insert(asset.assetKey);
        paths.insert(path);
        list.append(asset);
    }
}

} // namespace

// Members are initialised in the order the class declares them, not the order written here. The
// notifications and the rehydration read m_host, m_services and m_uploadStatus, so those must stay
// declared before them. Both read m_host and not the parameter, which has been moved from by then.
ProjectAssets::ProjectAssets(TaskScope &tasks, ProjectSaveGate &saveGate, ProjectImports &imports,
                             UploadProgressTracker &progress, ProjectErrors &errors, Services services, Host host)
    : m_tasks(tasks)
    , m_saveGate(saveGate)
    , m_imports(imports)
    , m_globalUploadProgress(progress)
    , m_errors(errors)
    , m_services(std::move(services))
    , m_host(std::move(host))
    , m_uploadNotifications(progress, m_uploadStatus, m_host.uploadNotificationChanged)
    , m_rehydration(tasks, m_services.assetCacheService,
                    {.currentProject = m_host.currentProject,
                     .currentProjectScope = m_host.currentProjectScope,
                     .isCurrent = m_host.isCurrent,
                     .currentProjectWorkspaceURL = m_host.currentProjectWorkspaceURL,
                     .applyPipelineAssetUpdates = [this](QList<AssetModel> assets) { return applyPipelineAssetUpdates(std::move(assets)); },
                     .setRuntimeAssetFlow = [this](const QUuid &key, UploadFlow flow) { setRuntimeAssetFlow(key, flow); },
                     .runAssetLifecycle =
                         [this](QList<AssetModel> assets, UploadFlow flow, CancellationToken cancellation) {
                             return runAssetLifecycleStateMachine(std::move(assets), {}, std::nullopt, flow, true,
                                                                  std::move(cancellation));
                         }})
{
    // Creates the first limiters, so pipelines and the upload service have them from the start.
    resetPermitLimiters();
}

ProjectAssets::~ProjectAssets() = default;

// Rehydration is cancelled outright; face detection shares this token and notices the cancellation
// before its next asset and before it records its answers.
void ProjectAssets::cancelBackgroundWork()
{
    m_rehydration.cancelRehydratedAssetLifecycleTask();
    m_faceDetectionTasks.cancel();
}

void ProjectAssets::resetPermitLimiters()
{
    // Waiters of the old limiters belong to the work just cancelled; new work starts afresh.
    m_projectUploadPermitLimiter = std::make_shared<FIFOPermitLimiter>(24);
    // Preprocessing has permits of its own, so waiting uploads cannot use them up. A pipeline
    // keeps the limiter it was built with; one built after this call gets the new one.
    m_projectPreprocessPermitLimiter = std::make_shared<FIFOPermitLimiter>(50);
    // The service holds the limiter it was last given, so it must be handed the new one or uploads
    // would go on sharing the old permits.
    if (m_services.uploadService)
        m_services.uploadService->setUploadPermitLimiter(m_projectUploadPermitLimiter);
}

// ---- What the user sees of the uploads ------------------------------------------------------------

void ProjectAssets::setUploadStatus(const QUrl &file, UploadUIStatusModel status)
{
    // Replaces an earlier status of the same file; the callback runs even when the value is
    // unchanged.
    m_uploadStatus.insert(file, status);
    m_host.uploadStatusChanged();
}

void ProjectAssets::resetUploadStatus()
{
    // The snapshot is dropped even when there is no status to clear; the callback runs only when
    // something the user could see has gone.
    m_lastAssetSnapshot.clear();
    if (m_uploadStatus.isEmpty())
        return;
    m_uploadStatus.clear();
    m_host.uploadStatusChanged();
}

void ProjectAssets::resetUploadNotificationState()
{
    m_uploadNotifications.reset();
    // Forgetting the failed batch means that it can no longer be retried once the upload state has
    // been reset.
    m_assetsReadyRetryContext.reset();
    m_globalUploadProgress.reset();
    resetUploadStatus();
}

QCoro::Task<> ProjectAssets::cancelUploadActivity()
{
    return m_tasks.run([this]() mutable -> QCoro::Task<> {
        // Kept in a local because it is needed twice, first to signal the cancellation and, after
        // other awaits, to wait for the task's end.
        std::optional<ProjectImports::UserUploadTask> userTask = m_imports.userInitiatedAssetUploadTask();
        // Signalled before the service is awaited, so the user's import can already unwind while
        // the running uploads are being cancelled.
        if (userTask)
            userTask->cancellation.cancel();
        if (m_services.uploadService) {
            QCoro::Task<> cancelling =
                untilOwnerGoes(m_services.uploadService->cancelAllUploads(), m_tasks.token(), m_services.uploadService);
            co_await std::move(cancelling);
        }
        m_rehydration.cancelRehydratedAssetLifecycleTask();
        // The import must have ended before the state below is cleared; otherwise its last steps
        // could write a status or a notification after the reset.
        if (userTask) {
            QCoro::Task<> unwinding = userTask->ended.wait(m_tasks.token());
            co_await std::move(unwinding);
        }
        // Replaced only now, when the cancelled work has let go, so new uploads do not queue
        // behind its permits.
        resetPermitLimiters();
        resetUploadNotificationState();
    });
}

// ---- Retry of a failed batch ------------------------------------------------------------------

void ProjectAssets::setAssetsReadyRetryContext(std::optional<AssetsReadyRetryContext> context)
{
    m_assetsReadyRetryContext = std::move(context);
}

void ProjectAssets::retryAssetsReady()
{
    if (!m_assetsReadyRetryContext)
        return;
    // The context is taken out as it is read, so a second request finds nothing and starts no
    // second run; it can be offered again only after a new context is set.
    AssetsReadyRetryContext context = *std::exchange(m_assetsReadyRetryContext, std::nullopt);
    m_tasks.start([this, context = std::move(context)]() mutable { return runRetry(std::move(context)); });
}

// The context is taken by value so that the coroutine's frame holds it for as long as the run
// lasts. The retry covers the pending assets alone and keeps the flow of the batch that failed.
QCoro::Task<> ProjectAssets::runRetry(AssetsReadyRetryContext context)
{
    try {
        QCoro::Task<QList<AssetModel>> running =
            runAssetLifecycleStateMachine(context.pendingAssets, {}, std::nullopt, context.flow, true);
        // Nobody awaits a retry, so its failure has to be caught here: cancellation ends it
        // silently, and other errors go to the toolbar.
        co_await std::move(running);
    } catch (const CancelledError &) {
        // the owner goes
    } catch (...) {
        m_errors.setToolbarError(std::current_exception());
    }
}

// ---- Records ------------------------------------------------------------------------------------

QCoro::Task<> ProjectAssets::addAsset(AssetModel asset)
{
    return m_tasks.run([this, asset]() -> QCoro::Task<> {
        debug(Category::projectState, QStringLiteral("[ProjectViewModel.addAsset] Adding asset: %1, assetKey=%2")
                                          .arg(QFileInfo(asset.filePath()).fileName(), uuidText(asset.assetKey)));
        // Registered before the save is awaited, so the record's flow is already known to whatever
        // looks it up meanwhile.
        registerDefaultRuntimeAssetFlows({asset});
        // The upload starts only once the record is on disk: a crash meanwhile leaves no upload
        // of an asset the project never kept.
        QCoro::Task<> mutating =
            m_host.mutateCurrentProjectAndSave([asset](Project &project) { mergeAssets(project.draft.timeline.assets, {asset}); });
        co_await std::move(mutating);
        // Drops the flow again when the merge refused the record, for example because its file
        // already belongs to the project under another key.
        pruneRuntimeAssetFlows();
        // The count is -1 when the project was closed during the save.
        debug(Category::projectState, QStringLiteral("[ProjectViewModel.addAsset] After mutation, current project has %1 assets")
                                          .arg(currentProject() ? currentProject()->draft.timeline.assets.size() : -1));
        enqueueUploads({asset});
    });
}

QCoro::Task<> ProjectAssets::addAssets(QList<AssetModel> assets)
{
    return m_tasks.run([this, assets]() mutable -> QCoro::Task<> {
        // An empty batch returns before the mutation, so it causes no save.
        if (assets.isEmpty())
            co_return;
        debug(Category::projectState, QStringLiteral("[ProjectViewModel.addAssets] Adding %1 asset(s)").arg(assets.size()));
        registerDefaultRuntimeAssetFlows(assets);
        // The whole batch goes through one mutation and one save. The list is copied into the
        // closure because this coroutine suspends while the mutation is carried out.
        QCoro::Task<> mutating =
            m_host.mutateCurrentProjectAndSave([assets](Project &project) { mergeAssets(project.draft.timeline.assets, assets); });
        co_await std::move(mutating);
        pruneRuntimeAssetFlows();
        enqueueUploads(assets);
        resetUploadStatus();
    });
}

void ProjectAssets::enqueueUploads(const QList<AssetModel> &assets)
{
    if (!m_services.uploadService)
        return;
    // Read from the current project at this moment, after the caller's save. With no project open
    // the set stays empty, so generated files are held back while the others still pass.
    QSet<QUuid> projectKeys;
    if (currentProject())
        for (const AssetModel &asset : currentProject()->draft.timeline.assets)
            projectKeys.insert(asset.assetKey);
    QList<AssetModel> taken;
    for (const AssetModel &asset : assets) {
        // A generated file is uploaded only once it belongs to the project: a conversion whose
        // project changed meanwhile must not upload a file nobody keeps.
        if (asset.importMethod == AssetModel::ImportMethod::generated && !projectKeys.contains(asset.assetKey)) {
            debug(Category::projectState,
                  QStringLiteral("[ProjectViewModel.enqueueUploads] ⚠️ Skipping upload for generated asset not yet in project: ")
                      + QFileInfo(asset.filePath()).fileName());
            continue;
        }
        taken.append(asset);
    }
    if (!taken.isEmpty())
        m_services.uploadService->startUploadsIfNeeded(taken);
}

// Overwrites an earlier flow, unlike registerDefaultRuntimeAssetFlows, which keeps it.
void ProjectAssets::setRuntimeAssetFlow(const QUuid &assetKey, UploadFlow flow)
{
    m_runtimeAssetFlows.insert(assetKey, flow);
}

// Called after an awaited save, when the project may have changed or closed. Flows for A, B and C
// with only A and C left in the project lose B; with no project open the table is emptied.
void ProjectAssets::pruneRuntimeAssetFlows()
{
    if (!currentProject()) {
        m_runtimeAssetFlows.clear();
        return;
    }
    QSet<QUuid> keys;
    for (const AssetModel &asset : currentProject()->draft.timeline.assets)
        keys.insert(asset.assetKey);
    m_runtimeAssetFlows.removeIf([&keys](const auto &entry) { return !keys.contains(entry.key()); });
}

void ProjectAssets::setRuntimeAssetFlow(UploadFlow flow, const QList<AssetModel> &assets)
{
    for (const AssetModel &asset : assets)
        m_runtimeAssetFlows.insert(asset.assetKey, flow);
}

// Fills gaps only: a flow set earlier survives, so adding a record again does not turn a user's
// import into an automatic one or the reverse.
void ProjectAssets::registerDefaultRuntimeAssetFlows(const QList<AssetModel> &assets)
{
    for (const AssetModel &asset : assets)
        if (!m_runtimeAssetFlows.contains(asset.assetKey))
            m_runtimeAssetFlows.insert(asset.assetKey, AssetUploadPipeline::isAutomaticImport(asset) ? UploadFlow::automatic
                                                                                                      : UploadFlow::user);
}

// Turns one evaluation into effects in a fixed order: progress, then the change to the project,
// then the notification. The change is awaited, so the notification follows a finished mutation,
// and an exception from the mutation leaves the notification step undone.
QCoro::Task<> ProjectAssets::applyStateMachineEvaluation(AssetUploadPipeline::StateMachineEvaluation evaluation,
                                                         UploadFlow flow, QList<AssetModel> assets,
                                                         std::optional<QUuid> sessionId)
{
    return m_tasks.run([this, evaluation, flow, assets, sessionId]() mutable -> QCoro::Task<> {
        // The check keeps a later evaluation of the same run from starting the progress a second
        // time while it is still moving.
        if (evaluation.derivedUX.beginsAsymptoticProgress && !m_globalUploadProgress.hasAsymptoticProgressTask())
            m_globalUploadProgress.startAsymptoticProgress();
        using Mutation = AssetUploadPipeline::ProjectMutationAction;
        switch (evaluation.derivedUX.projectMutation) {
        case Mutation::add: {
            QCoro::Task<> adding = addAssets(assets);
            co_await std::move(adding);
            break;
        }
        case Mutation::apply: {
            QCoro::Task<> applying = applyPipelineAssetUpdates(assets);
            co_await std::move(applying);
            break;
        }
        case Mutation::remove: {
            QCoro::Task<> removing = removeAssetsStillInProject(assets);
            co_await std::move(removing);
            break;
        }
        case Mutation::none:
            break;
        }
        m_uploadNotifications.applyNotificationStep(evaluation.notificationStep, flow, assets, sessionId);
    });
}

QCoro::Task<> ProjectAssets::removeAssetsStillInProject(QList<AssetModel> assets)
{
    return m_tasks.run([this, assets]() mutable -> QCoro::Task<> {
        for (const AssetModel &asset : std::as_const(assets)) {
            // Looked up afresh on each turn, because the awaited removal below lets other work
            // replace or close the project. The list reference must not be kept across that await.
            if (!currentProject())
                co_return;
            const QList<AssetModel> &list = currentProject()->draft.timeline.assets;
            const auto found = std::find_if(list.cbegin(), list.cend(),
                                            [&](const AssetModel &candidate) { return candidate.assetKey == asset.assetKey; });
            // Skipping a missing key also covers an asset named twice in the batch, as its second
            // turn finds nothing.
            if (found == list.cend())
                continue;
            QCoro::Task<> removing = removeAsset(*found, false);
            co_await std::move(removing);
        }
    });
}

AssetModel ProjectAssets::makeAdmittedAsset(const AssetModel &old, const AdmittedAssetOverrides &overrides)
{
    return AssetUploadPipeline::rebuiltAsset(old, overrides);
}

namespace {

// The representations looked up again and converted, uploaded and finalized derived afresh from
// the record; preprocessed is left as it is.
AssetModel withResolvedCheckpoints(const AssetModel &asset)
{
    // The three flags are assigned from the record and not merely switched on, so they can also
    // fall back to false. A record with a playable representation but no GCS URI ends as converted
    // and not uploaded, whatever it said before.
    AssetModel result = asset.resolvingRuntimeRepresentations();
    result.runtimeCheckpointState.converted = result.hasPlayableRepresentations();
    result.runtimeCheckpointState.uploaded = result.hasGCSURI();
    result.runtimeCheckpointState.finalized = result.publishedRelativePath().has_value();
    return result;
}

} // namespace

// Returns a changed copy and leaves storing it to the caller.
AssetModel ProjectAssets::applyTransitionEvent(Event event, const AssetModel &asset,
                                               std::optional<Stage> presentationStage)
{
    AssetModel result = withResolvedCheckpoints(asset);
    // The end of finalizing implies that preprocessing is done, so it sets the same two marks even
    // if the earlier event was not applied to this record.
    if (event == Event::preprocessingCompleted || event == Event::finalizeCompleted) {
        result.preprocessingCompleted = true;
        result.runtimeCheckpointState.preprocessed = true;
        // Resolved a second time so that the derived flags come from the record with preprocessing
        // marked as done.
        result = withResolvedCheckpoints(result);
    }
    // The stage is cleared after finalizing and after removal, even if the caller passed one, so
    // the asset no longer shows a step in progress.
    result.runtimeCheckpointState.presentationStage =
        event == Event::finalizeCompleted || event == Event::removed ? std::nullopt : presentationStage;
    return result;
}

// The stage names the step the asset is in after the event, so a completed step already shows the
// next one: uploadCompleted gives preprocess, and preprocessingCompleted gives finalize.
QList<AssetModel> ProjectAssets::applyTransitionEvent(Event event, const QList<AssetModel> &assets)
{
    std::optional<Stage> stage;
    switch (event) {
    case Event::uploadStarted:
        stage = Stage::upload;
        break;
    case Event::uploadCompleted:
    case Event::preprocessingStarted:
        stage = Stage::preprocess;
        break;
    case Event::preprocessingCompleted:
    case Event::finalizeStarted:
        stage = Stage::finalize;
        break;
    case Event::failedCore:
        stage = Stage::failed;
        break;
    // These two end the run and leave the stage empty.
    case Event::finalizeCompleted:
    case Event::removed:
        break;
    }
    QList<AssetModel> result;
    result.reserve(assets.size());
    // The result keeps the input's order and length, with one record for each given.
    for (const AssetModel &asset : assets)
        result.append(applyTransitionEvent(event, asset, stage));
    return result;
}

// ---- Face presence ------------------------------------------------------------------------------

void ProjectAssets::scheduleFaceDetection(const QList<AssetModel> &assets)
{
    // Only videos and images are examined, and a record whose containsFace already tests true is
    // left out, so repeated calls do not redo it.
    QList<AssetModel> kept;
    for (const AssetModel &asset : assets)
        if ((asset.type == AssetModelType::video || asset.type == AssetModelType::image) && !asset.containsFace)
            kept.append(asset);
    if (kept.isEmpty() || !currentProject())
        return;
    // The token is handed over by value, so the run holds its own handle to the cancellation; the
    // list is moved because the caller does not wait.
    m_tasks.start([this, kept = std::move(kept)]() mutable { return runFaceDetection(std::move(kept), m_faceDetectionTasks); });
}

QCoro::Task<> ProjectAssets::runFaceDetection(QList<AssetModel> assets, CancellationToken token)
{
    // Taken before the first await. After the loop it tells whether the project is still the one
    // the assets came from.
    const std::optional<ProjectScope> scope = m_host.currentProjectScope();
    QHash<QUuid, bool> answers;
    // Assets are examined one after another, and the token is read before each, so a cancelled run
    // stops without starting the next detection.
    for (const AssetModel &asset : std::as_const(assets)) {
        if (token.isCancelled())
            co_return;
        // The view model's teardown ends the detection's waits; the detection itself finishes
        // on its thread for whoever else waits for it.
        QCoro::Task<std::optional<bool>> detecting =
            m_services.facePresenceService->detectFacePresence(asset, m_host.snapshotManager().get(), m_tasks.token());
        // An empty answer is not stored as "no face"; the record stays as it is.
        if (const std::optional<bool> answer = co_await std::move(detecting))
            answers.insert(asset.assetKey, *answer);
    }
    // The answers belong to the project the detection began for.
    if (token.isCancelled() || answers.isEmpty() || !scope || !m_host.isCurrent(*scope))
        co_return;
    // The answers are gathered first and written in one mutation, so a batch of ten assets costs
    // one save and not ten.
    QCoro::Task<> recording = m_host.mutateCurrentProjectAndSave([answers](Project &project) {
        // Matched by key against the project as it is now, because records may have been changed,
        // moved or removed during the detection. Testing containsFace again keeps a value that was
        // recorded meanwhile.
        for (AssetModel &asset : project.draft.timeline.assets)
            if (!asset.containsFace && answers.contains(asset.assetKey))
                asset.containsFace = answers.value(asset.assetKey);
    });
    co_await std::move(recording);
}

// ---- Summaries ----------------------------------------------------------------------------------

QHash<QUuid, AssetPreprocessingResult> ProjectAssets::preprocessingResultsByAssetKey(
    const QList<AssetPreprocessingResult> &results)
{
    // Results without a key, or with one that does not parse as a UUID after trimming, are left
    // out. When two results carry the same key the later one replaces the earlier.
    QHash<QUuid, AssetPreprocessingResult> byKey;
    for (const AssetPreprocessingResult &result : results) {
        if (!result.assetKey)
            continue;
        if (const std::optional<QUuid> key = parseUuid(Text::trimmingWhitespaceAndNewlines(*result.assetKey)))
            byKey.insert(*key, result);
    }
    return byKey;
}

void ProjectAssets::writeWorkspaceAssetSummaries(const QString &workspaceURL, const QList<AssetModel> &assets,
                                                 const QList<AssetPreprocessingResult> &preprocessingResults,
                                                 const std::optional<QString> &fallbackSummary)
{
    if (assets.isEmpty())
        return;
    const QHash<QUuid, AssetPreprocessingResult> byKey = preprocessingResultsByAssetKey(preprocessingResults);
    // The writer refuses a summary folder that would lie outside the workspace; its failures are
    // logged there and change nothing here. The writes belong to the process's blocking-work
    // threads, not to the view model: they land even when the view model goes first.
    for (const AssetModel &asset : assets) {
        // An asset with its own result is written with that summary and its keyframes, and the
        // fallback is passed along. One without a result is written only when there is a fallback;
        // with neither, no write is posted for it.
        if (const auto result = byKey.constFind(asset.assetKey); result != byKey.cend())
            WorkspaceAssetSummaryService::postSummaryWrite(workspaceURL, asset, result->summary,
                                                           WorkspaceAssetSummaryService::keyframePayloads(*result),
                                                           fallbackSummary);
        else if (fallbackSummary)
            WorkspaceAssetSummaryService::postSummaryWrite(workspaceURL, asset, std::nullopt, {}, fallbackSummary);
    }
}

std::shared_ptr<AssetUploadPipelining> ProjectAssets::makeAssetUploadPipeline() const
{
    // Built from the services and the preprocessing limiter of this moment; after
    // resetPermitLimiters a new pipeline is needed to use the new permits.
    auto pipeline = std::make_shared<AssetUploadPipeline>(AssetUploadPipeline::Services{
        m_services.uploadService, m_services.assetCacheService, m_services.preprocessingService, m_projectPreprocessPermitLimiter,
        m_services.workspaceAssetWatcher, std::nullopt, std::nullopt});
    // The factory receives the real pipeline, so it can wrap it or replace it; a null answer falls
    // through to the ordinary forwarding pipeline.
    if (m_services.testAssetUploadPipelineFactory)
        if (std::shared_ptr<AssetUploadPipelining> chosen = m_services.testAssetUploadPipelineFactory(pipeline))
            return chosen;
    return std::make_shared<ForwardingAssetUploadPipeline>(std::move(pipeline));
}

} // namespace quorvel
