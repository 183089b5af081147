// The asset lifecycle driver: admitted records carried through the pipeline's batch runner, every
// transition turned into project, editor, notification and progress updates, and the batch ended
// as completed, cancelled or failed. Transitions of automatic runs pass the stale filter, so they
// never overwrite a record the project dropped or whose workspace file changed meanwhile.
#include "Quorvel/editor/project-view-model/ProjectAssets.h"

#include "Quorvel/editor/project-view-model/AssetUploadNotifications.h"
#include "Quorvel/editor/project-view-model/ProjectImports.h"
#include "Quorvel/editor/project-view-model/ProjectViewModelSupport.h"
#include "Quorvel/editor/project-view-model/WorkspaceFinalizationNames.h"
#include "Quorvel/editor/services/asset-ingest/WorkspaceAssetWatcher.h"
#include "Quorvel/editor/services/backend/GCSFileUploadService.h"
#include "Quorvel/editor/services/progress/UploadProgressTracker.h"
#include "Quorvel/editor/services/upload/IngestionError.h"
#include "platform/foundation/BlockingExecutor.h"
#include "platform/foundation/JsonCoding.h"
#include "platform/foundation/TextUtilities.h"
#include "platform/foundation/UuidText.h"
#include "shared/config/AppDataPaths.h"
#include "shared/process/LoggingService.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace quorvel {

using namespace ProjectViewModelSupport;
using Category = FeatureFlags::Developer::Logging::Category;
using Event = AssetUploadPipeline::TransitionEvent;
using PipelineStage = AssetModel::DerivedPipelineStage;

namespace {

// Passed with the line number to the upload log, so entries written from lambdas and from
// finishLifecycleRun still appear under the driver's name.
const char *const driverFunction = "runAssetLifecycleStateMachine(for:progressHandler:progressSessionId:flow:allowPartialFailures:)";

// An absent checksum and one of pure whitespace both become an empty string, which the stale
// filter reads as "nothing to compare".
QString trimmedMD5(const AssetModel &asset)
{
    return asset.workspaceContentMD5 ? Text::trimmingWhitespaceAndNewlines(*asset.workspaceContentMD5) : QString();
}


} // namespace

// The state of one run, shared by its callbacks; all of it is touched on the main thread only.
struct ProjectAssets::LifecycleRun {
    bool projectDebugLogging = false;
    bool tracksPendingAssets = false;
    bool reachedPipeline = false; // a project was open, so the batch went to the pipeline
    // The project the run began with. Each write to project records is preceded by a comparison
    // with it, because the user may open another project while the batch is under way.
    ProjectScope scope;
    UploadFlow flow = UploadFlow::user;
    bool allowPartialFailures = false;
    ProgressHandler progressHandler;
    // The caller's token alone, not the combined one the batch gets. finishLifecycleRun asks it
    // whether a failure is to be shown as a cancellation.
    CancellationToken cancellation;
    // Empty until the caller's session is taken over or the first transition with a phase and a
    // text resolves one. Tracker updates for the session are skipped while it is empty.
    std::optional<QUuid> resolvedSessionId;
    Event lastTransitionEvent = Event::uploadStarted;
    QList<AssetModel> batch;
    QList<AssetModel> uploadedAssets;
    QList<AssetModel> preprocessedAssets;
    QList<AssetModel> finalizingAssets;
    QList<AssetModel> finalizedAssets;
    // The assets of the latest failedCore transition. When it stays empty, a failed run is
    // reported and offered for retry with the whole batch.
    QList<AssetModel> failedAssets;
    QList<AssetPreprocessingResult> preprocessingResults;
    // The latest known record of each asset in the batch, updated with every transition and shrunk
    // by the stale filter. The key list below supplies the order, which a hash does not keep.
    QHash<QUuid, AssetModel> assetsByKey;
    QList<QUuid> assetKeys;
    // The pipeline receives the address of this hash, so it has to stay in the shared run and must
    // not become a local of the driver.
    QHash<QUuid, QString> preferredNames;
    // Watcher pauses not yet ended; whatever the pipeline leaves is resumed when the run ends,
    // and, should the run be torn down before that, when the last holder lets the state go.
    QHash<QUuid, WatcherPauseToken> openPauses;
    std::shared_ptr<WorkspaceAssetWatcher> watcher;

    ~LifecycleRun() { resumeOpenPauses(); }
    // Can be called repeatedly: the tokens are cleared after resuming, so the destructor finds
    // nothing left to do after a regular clean-up. In a run that never reached the pipeline the
    // watcher is null and nothing is resumed.
    void resumeOpenPauses()
    {
        if (watcher)
            for (const WatcherPauseToken &token : std::as_const(openPauses))
                watcher->resume(token);
        openPauses.clear();
    }

    void reportProgress(const UploadProgressTracker &tracker) const
    {
        if (progressHandler)
            progressHandler(tracker.progressValue().value_or(0));
    }
};

// ---- The driver --------------------------------------------------------------------------------------

QCoro::Task<QList<AssetModel>> ProjectAssets::runAssetLifecycleStateMachine(QList<AssetModel> assets,
                                                                            ProgressHandler progressHandler,
                                                                            std::optional<QUuid> progressSessionId,
                                                                            UploadFlow flow, bool allowPartialFailures,
                                                                            CancellationToken cancellation)
{
    return m_tasks.run([this, assets, progressHandler, progressSessionId, flow, allowPartialFailures, cancellation
                       ]() mutable -> QCoro::Task<QList<AssetModel>> {
        auto run = std::make_shared<LifecycleRun>();
        run->projectDebugLogging = debugEnabled(Category::projectState);
        // An empty batch returns before any shared state is touched, so the retry context and the
        // pending user assets of an earlier run stay as they are.
        if (assets.isEmpty())
            co_return assets;
        m_imports.logUserAssetUpload(QStringLiteral("runAssetLifecycleStateMachine START assets=%1 flow=%2")
                               .arg(assets.size())
                               .arg(AssetUploadPipeline::flowName(flow)),
                           driverFunction, __LINE__);
        if (debugEnabled(Category::assets)) {
            QStringList items;
            for (qsizetype i = 0; i < std::min<qsizetype>(assets.size(), 20); ++i)
                items.append(lifecycleLogDescription(assets[i]));
            m_imports.logUserAssetUpload(QStringLiteral("runAssetLifecycleStateMachine input assets [%1%2]")
                                   .arg(items.join(QStringLiteral(", ")), assets.size() > 20 ? QStringLiteral(", ...") : QString()),
                               driverFunction, __LINE__);
        }
        // One asset that was not generated is enough to track the whole batch, generated ones
        // included. The flag remembers this, so that clean-up clears the list only for a run that
        // set it.
        if (flow == UploadFlow::user && std::any_of(assets.cbegin(), assets.cend(), [](const AssetModel &asset) {
                return asset.importMethod != AssetModel::ImportMethod::generated;
            })) {
            m_imports.setUserInitiatedPendingAssets(assets);
            run->tracksPendingAssets = true;
            m_imports.logUserAssetUpload(QStringLiteral("runAssetLifecycleStateMachine tracking userInitiatedPendingAssets=%1.").arg(assets.size()),
                               driverFunction, __LINE__);
        }
        m_assetsReadyRetryContext.reset();
        const std::optional<ProjectScope> scope = m_host.currentProjectScope();
        // Goes through finishLifecycleRun although nothing was started, because the pending user
        // assets may already be set. With reachedPipeline still false that function just cleans up
        // and rethrows, without touching session or notification.
        if (!scope) {
            QCoro::Task<QList<AssetModel>> ending =
                finishLifecycleRun(run, std::make_exception_ptr(IngestionError::invalidProjectId()), {});
            co_return co_await std::move(ending);
        }
        run->scope = *scope;
        run->reachedPipeline = true;
        run->flow = flow;
        run->allowPartialFailures = allowPartialFailures;
        run->progressHandler = std::move(progressHandler);
        run->cancellation = cancellation;
        run->batch = assets;
        run->watcher = m_services.workspaceAssetWatcher;
        const std::shared_ptr<AssetUploadPipelining> pipeline = makeAssetUploadPipeline();

        run->resolvedSessionId = progressSessionId;
        if (debugEnabled(Category::assets)) {
            const auto kind = m_globalUploadProgress.sessionKind();
            const auto phase = m_globalUploadProgress.phase();
            m_imports.logUserAssetUpload(QStringLiteral("runAssetLifecycleStateMachine resolvedSessionId=%1 sessionKind=%2 phase=%3")
                                   .arg(shortID(run->resolvedSessionId), kind ? coding::toRaw(*kind) : QStringLiteral("nil"),
                                        phase ? coding::toRaw(*phase) : QStringLiteral("nil")),
                               driverFunction, __LINE__);
        }
        // Admission is over by the time a run starts, so step 1 is set to full even if its own
        // range ended lower. The caller's handler then gets the resulting value at once.
        if (run->resolvedSessionId)
            m_globalUploadProgress.updateStep1Progress(1.0, run->resolvedSessionId);
        run->reportProgress(m_globalUploadProgress);

        // The run copies the whole hash but takes only its own keys out of the shared one. Names
        // of assets admitted for another batch therefore stay available to their own run.
        run->preferredNames = m_pendingPreferredNames;
        for (const AssetModel &asset : std::as_const(assets)) {
            m_pendingPreferredNames.remove(asset.assetKey);
            run->assetsByKey.insert(asset.assetKey, asset);
            run->assetKeys.append(asset.assetKey);
        }

        // The callbacks can outlive the view model. Those that use it lock this pointer first and
        // touch members only while the lock succeeds; capturing "this" alone would not tell them
        // whether it still exists.
        const std::weak_ptr<const void> weak = m_host.lifetime();
        AssetUploadPipeline::BatchRun batch;
        batch.assets = assets;
        batch.flow = flow;
        batch.allowPartialFailures = allowPartialFailures;
        batch.projectId = scope->id;
        // The batch also stops when the view model goes; the run's own question stays the caller's.
        const EitherCancellation batchCancellation(cancellation, m_tasks.token());
        batch.cancellation = batchCancellation.token();
        // Transfers may report from their own threads: the fraction is handed to the main thread.
        batch.progressHandler = [this, weak, run](double fraction) {
            // The queued call runs later on the application object's thread, so the owner is
            // locked inside it and not at the time of posting. The view model may go between the
            // two.
            QMetaObject::invokeMethod(QCoreApplication::instance(), [this, weak, run, fraction] {
                const std::shared_ptr<const void> owner = weak.lock();
                if (!owner)
                    return;
                if (run->resolvedSessionId)
                    m_globalUploadProgress.updateStep2Progress(std::clamp(fraction, 0.0, 1.0), run->resolvedSessionId);
                run->reportProgress(m_globalUploadProgress);
            }, Qt::QueuedConnection);
        };
        // The project's assets are copied before the work moves to the blocking executor. The
        // worker gets values only, because the live project must not be read from another thread.
        // With the owner gone or no project open, the scan runs with an empty list.
        batch.buildPlan = [this, weak, run](QList<AssetModel> planned) -> QCoro::Task<FinalizationPlan> {
            QList<AssetModel> projectAssets;
            if (const std::shared_ptr<const void> owner = weak.lock(); owner && currentProject())
                projectAssets = currentProject()->draft.timeline.assets;
            const QUuid projectId = run->scope.id;
            QCoro::Task<FinalizationPlan> planning =
                BlockingExecutor::shared().runBlocking([projectId, planned, projectAssets] {
                    using Names = WorkspaceFinalizationNames;
                    const Names::WorkspaceNameScan scan =
                        Names::scanWorkspaceAssetsDirectory(projectId, planned, projectAssets);
                    FinalizationPlan plan;
                    plan.assets = planned;
                    plan.existingNamesBySubdir = scan.reservedNames;
                    plan.caseSensitive = scan.caseSensitive;
                    // The names are resolved against those the scan found reserved and by the same
                    // case rule. Both also go into the plan, so whoever uses it works from the
                    // same scan.
                    plan.resolvedFileNamesByAssetKey =
                        Names::uniqueWorkspaceFileNames(planned, scan.reservedNames, scan.caseSensitive);
                    return plan;
                });
            co_return co_await std::move(planning);
        };
        // Pauses the workspace watcher while files are finalized and hands back a closure that
        // ends the pause. The token is stored under a fresh id, so several permits can be open at
        // once and each ends its own.
        batch.acquireFinalizePermit = [run]() -> QCoro::Task<AssetUploadPipeline::FinalizationBoundarySession> {
            const WatcherPauseToken token = run->watcher->pause(QStringLiteral("assetPipelineFinalization"));
            const QUuid id = QUuid::createUuid();
            run->openPauses.insert(id, token);
            co_return AssetUploadPipeline::FinalizationBoundarySession{[run, id] {
                // The lookup makes a second release harmless. It also covers a release that comes
                // after resumeOpenPauses, which has already resumed the token and cleared the
                // table.
                if (const auto open = run->openPauses.constFind(id); open != run->openPauses.cend()) {
                    run->watcher->resume(*open);
                    run->openPauses.erase(open);
                }
            }};
        };
        // A transition is handled without a wait of its own; the pipeline's frame holds no
        // reference to the view model.
        batch.onTransition = [this, weak, run](AssetUploadPipeline::LifecycleTransitionNotice notice) -> QCoro::Task<> {
            // A QCoro task starts running as soon as it is created, and the handler has no wait
            // inside. It therefore finishes within emplace, while the owner is still locked; the
            // co_await afterwards picks up its outcome and passes on an exception.
            std::optional<QCoro::Task<>> handling;
            if (const std::shared_ptr<const void> owner = weak.lock())
                handling.emplace(handleLifecycleTransition(run, std::move(notice)));
            if (handling)
                co_await std::move(*handling);
        };
        // A user batch may be retried as long as its project is open. An automatic one also needs
        // at least one of its assets still in the timeline: if A and B were both removed the
        // answer is false, if B remains it is true. The scope check comes first because the loop
        // dereferences the current project.
        batch.shouldRetry = [this, weak, run](QList<AssetModel> retried) -> QCoro::Task<bool> {
            const std::shared_ptr<const void> owner = weak.lock();
            if (!owner || !m_host.isCurrent(run->scope))
                co_return false;
            if (run->flow == UploadFlow::user)
                co_return true;
            for (const AssetModel &live : currentProject()->draft.timeline.assets)
                for (const AssetModel &asset : std::as_const(retried))
                    if (live.assetKey == asset.assetKey)
                        co_return true;
            co_return false;
        };
        // Answers from the keys the stale filter has collected, which is how a dropped asset gets
        // reported to the pipeline as cancelled. When the view model is gone, every asset counts
        // as cancelled.
        batch.isAssetCancelled = [this, weak](AssetModel asset) -> QCoro::Task<bool> {
            const std::shared_ptr<const void> owner = weak.lock();
            if (!owner)
                co_return true;
            const QSet<QUuid> &keys = testExternallyCancelledAssetKeys ? *testExternallyCancelledAssetKeys
                                                                       : m_externallyCancelledAssetKeys;
            co_return keys.contains(asset.assetKey);
        };

        // C++ allows no co_await inside a catch handler, so the exception is kept and the ending
        // is awaited after the block. Success and failure thus share one way out.
        std::exception_ptr failure;
        QList<AssetModel> delivered;
        try {
            QCoro::Task<QList<AssetModel>> running =
                untilOwnerGoes(pipeline->runBatch(std::move(batch), &run->preferredNames), m_tasks.token(), pipeline, run);
            delivered = co_await std::move(running);
        } catch (...) {
            failure = std::current_exception();
        }
        QCoro::Task<QList<AssetModel>> ending = finishLifecycleRun(run, failure, std::move(delivered));
        co_return co_await std::move(ending);
    });
}

QCoro::Task<QList<AssetModel>> ProjectAssets::finishLifecycleRun(std::shared_ptr<LifecycleRun> run,
                                                                 std::exception_ptr failure,
                                                                 QList<AssetModel> delivered)
{
    // Clean-up on every way out: no asymptotic progress, no pending user batch, no watcher pause,
    // and no more calls of the caller's progress handler. A transfer's thread may still have a
    // fraction on its way to this one, which would reach a caller that has stopped listening
    // (and whose handler may reach what it no longer holds).
    const auto cleanUp = [this, run] {
        run->progressHandler = {};
        stopGlobalAsymptoticProgress();
        if (run->tracksPendingAssets) {
            m_imports.setUserInitiatedPendingAssets({});
            m_imports.logUserAssetUpload(QStringLiteral("runAssetLifecycleStateMachine cleared userInitiatedPendingAssets (defer)."),
                               driverFunction, __LINE__);
        }
        run->resumeOpenPauses();
    };
    UploadProgressTracker &tracker = m_globalUploadProgress;

    // No project was open, so there is no session, notification or retry to settle. The run's
    // handler was not set either, which leaves the caller with the exception alone.
    if (failure && !run->reachedPipeline) {
        cleanUp();
        std::rethrow_exception(failure);
    }
    // Tested before the general failure. An ordinary error, such as a broken transfer, that
    // arrives after the caller has cancelled is also shown as a cancellation, and no retry is
    // offered for it.
    if (failure && (isCancellation(failure) || run->cancellation.isCancelled())) {
        m_imports.logUserAssetUpload(QStringLiteral("runAssetLifecycleStateMachine CANCELLED transition=%1 error=%2")
                               .arg(AssetUploadPipeline::transitionEventName(run->lastTransitionEvent), describe(failure)),
                           driverFunction, __LINE__);
        if (run->resolvedSessionId)
            tracker.markSessionFailed(run->resolvedSessionId, QStringLiteral("Upload cancelled."));
        m_uploadNotifications.setUploadNotification(std::nullopt);
        // The last value has to be reported before clean-up, which empties the handler. The two
        // other endings that report progress keep the same order.
        run->reportProgress(tracker);
        cleanUp();
        std::rethrow_exception(failure);
    }
    if (failure) {
        // Without a failedCore transition it is not known which assets failed, so the whole batch
        // stands in for them, both in the rows and in the retry context.
        const QList<AssetModel> failed = run->failedAssets.isEmpty() ? run->batch : run->failedAssets;
        if (run->resolvedSessionId) {
            tracker.updateAssets(m_uploadNotifications.uploadNotificationStatuses(failed), run->resolvedSessionId);
            const std::optional<UploadNotificationState> &shown = m_uploadNotifications.uploadNotification();
            tracker.failSession(run->resolvedSessionId, failure,
                                shown ? shown->statusText : UploadNotificationText::failed());
        }
        run->reportProgress(tracker);
        // A retry is offered only when partial failures were not allowed and the project is still
        // the one the run began with. The driver resets this context when its next run with assets
        // starts.
        if (!run->allowPartialFailures && m_host.isCurrent(run->scope))
            m_assetsReadyRetryContext = AssetsReadyRetryContext{QUuid::createUuid(), failed, run->flow};
        cleanUp();
        std::rethrow_exception(failure);
    }

    // If finalizeCompleted was the last transition, its handler has already logged the stale
    // assets, and logging them again here would double the entries. After another last event the
    // drops found now are new to the log.
    const bool logDrops = run->lastTransitionEvent != Event::finalizeCompleted;
    StaleAutoFilterResult filtered =
        filterStaleAutoLifecycleAssets(Event::finalizeCompleted, delivered, run->preprocessingResults, run->flow, logDrops);
    run->finalizedAssets = filtered.kept;
    run->preprocessingResults = filtered.preprocessingResults;
    // The records belong to the project the run began with; another one open now gets none.
    if (m_host.isCurrent(run->scope)) {
        QCoro::Task<> applying = applyPipelineAssetUpdates(run->finalizedAssets);
        co_await std::move(applying);
        // Saving waits, so the project is compared again before face detection is scheduled. The
        // first check alone would not cover a switch made during the save.
        if (m_host.isCurrent(run->scope))
            scheduleFaceDetection(run->finalizedAssets);
    }
    // The growing estimate is stopped before the final values are written, so that it cannot move
    // the bar while the session is being completed. A rehydrate run completes its session without
    // a ready notification.
    if (run->resolvedSessionId) {
        tracker.cancelAsymptoticProgress();
        const QList<UploadNotificationAssetStatus> rows =
            m_uploadNotifications.uploadNotificationStatuses(run->finalizedAssets);
        if (run->flow != UploadFlow::rehydrate)
            m_uploadNotifications.setUploadNotification(UploadNotificationState{
                UploadNotificationText::ready(), rows, hasLargeUploadFiles(run->finalizedAssets), true});
        tracker.updateAssets(rows, run->resolvedSessionId);
        tracker.updateStep3Progress(1.0, run->resolvedSessionId);
        tracker.completeSession(run->resolvedSessionId, UploadNotificationText::ready());
    }
    run->reportProgress(tracker);
    m_imports.logUserAssetUpload(QStringLiteral("runAssetLifecycleStateMachine COMPLETE finalizedAssets=%1.").arg(run->finalizedAssets.size()),
                       driverFunction, __LINE__);
    cleanUp();
    co_return run->finalizedAssets;
}

// Replaces records that the project still holds and saves it. An asset missing from the timeline
// is not added back, so a deletion made during the run stands. This is the saved counterpart of
// applyLifecycleAssetsInMemory, which serves the single transitions.
QCoro::Task<> ProjectAssets::applyPipelineAssetUpdates(QList<AssetModel> assets)
{
    return m_tasks.run([this, assets]() mutable -> QCoro::Task<> {
        QHash<QUuid, AssetModel> byKey;
        for (const AssetModel &asset : std::as_const(assets))
            byKey.insert(asset.assetKey, asset);
        // The hash is captured by value, so the mutation carries its own copy however long the
        // save takes.
        QCoro::Task<> mutating = m_host.mutateCurrentProjectAndSave([byKey](Project &project) {
            for (AssetModel &asset : project.draft.timeline.assets)
                if (const auto updated = byKey.constFind(asset.assetKey); updated != byKey.cend())
                    asset = *updated;
        });
        co_await std::move(mutating);
        m_host.consumePendingEditorAssetSync();
        pruneRuntimeAssetFlows();
    });
}

void ProjectAssets::stopGlobalAsymptoticProgress()
{
    m_globalUploadProgress.cancelAsymptoticProgress();
}

// ---- Transitions --------------------------------------------------------------------------------------

QCoro::Task<> ProjectAssets::handleLifecycleTransition(std::shared_ptr<LifecycleRun> run,
                                                       AssetUploadPipeline::LifecycleTransitionNotice notice)
{
    // Recorded before the stale filter, so that a cancellation message names the latest event even
    // when none of its assets were kept.
    run->lastTransitionEvent = notice.event;
    const QList<AssetModel> transitionAssets = applyTransitionEvent(notice.event, notice.assets);
    const StaleAutoFilterResult filtered =
        filterStaleAutoLifecycleAssets(notice.event, transitionAssets, notice.preprocessingResults, run->flow, true);
    // Dropped assets leave the batch view first. Otherwise their last known stage would go on
    // holding back the status of those that remain.
    for (const QUuid &key : filtered.dropped)
        run->assetsByKey.remove(key);
    const QList<AssetModel> &kept = filtered.kept;
    // With nothing kept the transition ends here: the records, the progress and the notification
    // stay as the previous one left them.
    if (kept.isEmpty())
        co_return;
    for (const AssetModel &asset : kept)
        run->assetsByKey.insert(asset.assetKey, asset);
    // Rebuilds the whole batch in its original order, because a notice may concern just some of
    // it. If only B of A, B and C was uploaded, A and C enter the status with their last known
    // records, and the batch stays at upload.
    QList<AssetModel> batchAssets;
    for (const QUuid &key : std::as_const(run->assetKeys))
        if (const auto found = run->assetsByKey.constFind(key); found != run->assetsByKey.cend())
            batchAssets.append(*found);

    const BatchPipelineStatus decision = batchPipelineStatus(batchAssets, run->flow);
    const NotificationStepDecision &step = decision.notificationStep;
    // A run started without a session gets one at its first transition that has a phase and a
    // text. Step 1 is then set to full, as the driver does for a session passed in.
    if (!run->resolvedSessionId && run->flow != UploadFlow::rehydrate && step.phase && step.statusText) {
        run->resolvedSessionId = m_uploadNotifications.resolveUploadProgressSessionId(std::nullopt, run->flow,
                                                                                      *step.statusText, *step.phase);
        if (run->resolvedSessionId)
            m_globalUploadProgress.updateStep1Progress(1.0, run->resolvedSessionId);
    }

    const auto log = [this](const QString &message) { m_imports.logUserAssetUpload(message, driverFunction, __LINE__); };
    bool stepTwoCheck = false;
    switch (notice.event) {
    case Event::uploadStarted:
        log(QStringLiteral("runAssetLifecycleStateMachine Step 2 (uploadToGCS) START assets=%1.").arg(kept.size()));
        break;
    case Event::uploadCompleted:
        run->uploadedAssets = kept;
        // Step 2 is closed only when the batch as a whole is past upload. One uploaded asset of
        // three leaves the decision at upload, and this call does nothing.
        completeUploadStepIfPastUpload(run->resolvedSessionId, decision.stage);
        run->reportProgress(m_globalUploadProgress);
        log(QStringLiteral("runAssetLifecycleStateMachine Step 2 (uploadToGCS) COMPLETE uploadedAssets=%1.").arg(kept.size()));
        if (run->projectDebugLogging)
            LoggingService::log({QStringLiteral("[ProjectViewModel.runAssetLifecycleStateMachine] Step 2 complete: %1 asset(s) uploaded")
                                     .arg(kept.size())},
                                QStringLiteral(" "), QStringLiteral("ProjectViewModel+AssetUploadLifecycle"));
        // Throws before the records reach the project, so a batch with a repeated key is not
        // written to it by this transition.
        ensureUniqueAssetKeys(run->uploadedAssets, QStringLiteral("runAssetLifecycleStateMachine(uploadedAssets)"));
        break;
    case Event::preprocessingStarted:
        log(QStringLiteral("runAssetLifecycleStateMachine Step 3 (preprocess) START assets=%1.").arg(kept.size()));
        stepTwoCheck = true;
        break;
    case Event::preprocessingCompleted:
        run->preprocessedAssets = kept;
        run->preprocessingResults = filtered.preprocessingResults;
        log(QStringLiteral("runAssetLifecycleStateMachine Step 3 (preprocess) COMPLETE assets=%1.").arg(kept.size()));
        stepTwoCheck = true;
        break;
    case Event::finalizeStarted:
        run->finalizingAssets = kept;
        log(QStringLiteral("runAssetLifecycleStateMachine Step 4 (finalizeToWorkspace) START assets=%1.").arg(kept.size()));
        stepTwoCheck = true;
        break;
    case Event::finalizeCompleted: {
        run->finalizedAssets = kept;
        run->preprocessingResults = filtered.preprocessingResults;
        log(QStringLiteral("runAssetLifecycleStateMachine Step 4 (finalizeToWorkspace) COMPLETE finalizedAssets=%1.").arg(kept.size()));
        ensureUniqueAssetKeys(run->finalizedAssets, QStringLiteral("runAssetLifecycleStateMachine(finalizedAssets)"));
        std::optional<QString> workspace;
        // A workspace that cannot be resolved costs only the summaries. The error is logged and
        // the transition goes on, so records and progress are still updated.
        try {
            workspace = AppDataPaths::workspaceDirectory(run->scope.id);
        } catch (...) {
            warn(QStringLiteral("workspaceDir failed: ") + describe(std::current_exception()));
        }
        if (!workspace) {
            if (run->projectDebugLogging)
                LoggingService::log({QStringLiteral("[ProjectViewModel.runAssetLifecycleStateMachine] ⚠️ Unable to resolve workspace URL for summaries")},
                                    QStringLiteral(" "), QStringLiteral("ProjectViewModel+AssetUploadLifecycle"));
        } else if (!run->finalizedAssets.isEmpty() && !run->preprocessingResults.isEmpty()) {
            // Summaries are written just for assets that have a preprocessing result. With
            // finalized assets A and B and a result for A, only A is passed on.
            const QHash<QUuid, AssetPreprocessingResult> lookup = preprocessingResultsByAssetKey(run->preprocessingResults);
            QList<AssetModel> withResults;
            for (const AssetModel &asset : std::as_const(run->finalizedAssets))
                if (lookup.contains(asset.assetKey))
                    withResults.append(asset);
            writeWorkspaceAssetSummaries(*workspace, withResults, run->preprocessingResults, std::nullopt);
        }
        stepTwoCheck = true;
        break;
    }
    case Event::failedCore:
        run->failedAssets = kept;
        break;
    case Event::removed:
        break;
    }

    // A run whose project was closed or replaced still reports its progress, but its records go
    // into no other project: the one open now may hold assets of the same keys (the same project
    // opened anew).
    if (m_host.isCurrent(run->scope))
        applyLifecycleAssetsInMemory(kept);
    // Runs the estimated progress while the batch is at preprocess, starting it only when none is
    // active so that a later transition does not start a second one. Any other stage stops it.
    if (decision.isPreprocessing) {
        if (!m_globalUploadProgress.hasAsymptoticProgressTask())
            m_globalUploadProgress.startAsymptoticProgress();
    } else {
        m_globalUploadProgress.cancelAsymptoticProgress();
    }
    if (stepTwoCheck)
        completeUploadStepIfPastUpload(run->resolvedSessionId, decision.stage);
    // The notification gets the whole batch, not just the assets of this notice, so rows of assets
    // that did not change stay listed.
    m_uploadNotifications.applyNotificationStep(step, run->flow, batchAssets, run->resolvedSessionId);
    run->reportProgress(m_globalUploadProgress);
    co_return;
}

ProjectAssets::StaleAutoFilterResult ProjectAssets::filterStaleAutoLifecycleAssets(
    Event event, const QList<AssetModel> &assets, const QList<AssetPreprocessingResult> &preprocessingResults,
    UploadFlow flow, bool logDrops)
{
    StaleAutoFilterResult result;
    // User and rehydrate runs pass through untouched. Only automatic runs can lose assets here,
    // and only they add to the cancelled keys.
    if (flow != UploadFlow::automatic) {
        result.kept = assets;
        result.preprocessingResults = preprocessingResults;
        return result;
    }
    // Without a project no record can be current: all assets are dropped and marked as cancelled,
    // and the preprocessing results stay behind. These drops are not logged one by one.
    if (!currentProject()) {
        for (const AssetModel &asset : assets) {
            result.dropped.insert(asset.assetKey);
            m_externallyCancelledAssetKeys.insert(asset.assetKey);
        }
        return result;
    }
    QHash<QUuid, AssetModel> live;
    for (const AssetModel &asset : currentProject()->draft.timeline.assets)
        live.insert(asset.assetKey, asset);
    for (const AssetModel &asset : assets) {
        std::optional<QString> reason;
        if (const auto current = live.constFind(asset.assetKey); current == live.cend()) {
            reason = QStringLiteral("live asset missing");
        } else {
            const QString incoming = trimmedMD5(asset);
            const QString existing = trimmedMD5(*current);
            // Two checksums must both be present to disagree. Incoming "a1" against live "b2" is
            // dropped, while an empty value on either side keeps the asset, since a record not yet
            // hashed says nothing about a changed file.
            if (!incoming.isEmpty() && !existing.isEmpty() && incoming != existing)
                reason = QStringLiteral("workspaceContentMD5 mismatch incoming='%1' live='%2'").arg(incoming, existing);
        }
        if (!reason) {
            result.kept.append(asset);
            continue;
        }
        result.dropped.insert(asset.assetKey);
        // The batch's isAssetCancelled callback reads this set, so a drop here also tells the
        // pipeline that the asset is cancelled.
        m_externallyCancelledAssetKeys.insert(asset.assetKey);
        if (logDrops)
            logSupersededAutoLifecycleDrop(event, asset, *reason);
    }
    // Without drops the results pass through as they came, even one without a usable key.
    // Filtering starts only when an asset was dropped, and then such a result goes too.
    if (result.dropped.isEmpty()) {
        result.preprocessingResults = preprocessingResults;
    } else {
        QSet<QUuid> keptKeys;
        for (const AssetModel &asset : std::as_const(result.kept))
            keptKeys.insert(asset.assetKey);
        result.preprocessingResults = filterPreprocessingResults(preprocessingResults, keptKeys);
    }
    return result;
}

QList<AssetPreprocessingResult> ProjectAssets::filterPreprocessingResults(const QList<AssetPreprocessingResult> &results,
                                                                          const QSet<QUuid> &keepingAssetKeys)
{
    QList<AssetPreprocessingResult> kept;
    for (const AssetPreprocessingResult &result : results) {
        // The key arrives as optional text. Missing and unparsable keys both end up empty and
        // cannot be matched to a kept asset, so the result is dropped with a warning.
        const std::optional<QUuid> key = result.assetKey ? parseUuid(*result.assetKey) : std::nullopt;
        if (!key) {
            warn(QStringLiteral("Dropping preprocessing result during stale .auto lifecycle filtering because assetKey is missing or invalid."));
            continue;
        }
        if (keepingAssetKeys.contains(*key))
            kept.append(result);
    }
    return kept;
}

void ProjectAssets::logSupersededAutoLifecycleDrop(Event event, const AssetModel &asset, const QString &reason)
{
    const QString message = QStringLiteral("Dropping superseded .auto lifecycle transition event=%1 assetKey=%2 reason=%3")
                                .arg(AssetUploadPipeline::transitionEventName(event), uuidText(asset.assetKey), reason);
    warn(message);
    m_imports.logUserAssetUpload(message, "logSupersededAutoLifecycleDrop(event:asset:reason:)", __LINE__);
}

QString ProjectAssets::lifecycleLogDescription(const AssetModel &asset)
{
    const AssetModel::RuntimeCheckpointState &state = asset.runtimeCheckpointState;
    // Visible needs the two local checkpoints, converted and finalized; ready needs uploaded and
    // preprocessed as well. An asset finalized before its upload is done is logged as visible=true
    // and ready=false.
    const bool visible = state.converted && state.finalized;
    const bool ready = visible && state.uploaded && state.preprocessed;
    return QStringLiteral("%1:%2:visible=%3:ready=%4")
        .arg(shortID(asset.assetKey), asset.displayFileName(), visible ? QStringLiteral("true") : QStringLiteral("false"),
             ready ? QStringLiteral("true") : QStringLiteral("false"));
}

void ProjectAssets::applyLifecycleAssetsInMemory(const QList<AssetModel> &assets)
{
    if (assets.isEmpty())
        return;
    QHash<QUuid, AssetModel> byKey;
    for (const AssetModel &asset : assets)
        byKey.insert(asset.assetKey, asset);
    // The lambda refers to the local hash, so it must be run before this function returns and not
    // be stored. The editor sync and the pruning follow it because both are meant to see the
    // replaced records.
    m_host.mutateProjectInMemory([&byKey](Project &project) {
        for (AssetModel &asset : project.draft.timeline.assets)
            if (const auto updated = byKey.constFind(asset.assetKey); updated != byKey.cend())
                asset = *updated;
    });
    m_host.consumePendingEditorAssetSync();
    pruneRuntimeAssetFlows();
}

// Sets step 2 to full once the batch's stage lies beyond upload. The transfers' own fractions may
// stop short of 1.0, for instance when nothing had to be sent, and this closes the gap. Without a
// session it does nothing.
void ProjectAssets::completeUploadStepIfPastUpload(const std::optional<QUuid> &sessionId, PipelineStage stage)
{
    if (sessionId && (stage == PipelineStage::preprocess || stage == PipelineStage::finalize || stage == PipelineStage::done))
        m_globalUploadProgress.updateStep2Progress(1.0, sessionId);
}

} // namespace quorvel
