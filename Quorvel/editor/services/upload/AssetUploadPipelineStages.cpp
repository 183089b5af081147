/*
 * Drives one asset from wherever it stands to completion. No stage counter is kept: each step
 * derives the stage from the checkpoints of the current record, runs the matching pipeline stage
 * and replaces the record with what comes back, until the record reads as done. Around upload,
 * preprocess and finalize an awaited notice goes out before and after, so an observer can hold the
 * run up. Cancellation ends the run without a failure notice, while other errors are announced and
 * rethrown. The rules for what counts as a cancellation and how many attempts a flow gets stand
 * here too.
 */
#include "Quorvel/editor/services/upload/AssetUploadPipeline.h"

#include "Quorvel/editor/services/upload/IngestionError.h"
#include "Quorvel/editor/services/upload/StageRetryPolicy.h"
#include "shared/process/APIError.h"

#include <QNetworkReply>

namespace quorvel {

using Pipeline = AssetUploadPipeline;

// A cancelled token settles it, whatever the error was. The last parameter decides about a
// transfer aborted with OperationCanceledError: the backend request and the single uploads count
// it as a cancellation, the wait on the upload group does not.
bool StageRetryPolicy::isCancellation(const std::exception_ptr &failure, const CancellationToken &cancellation,
                                      bool cancelledTransferIsCancellation)
{
    if (cancellation.isCancelled() || holds<CancelledError>(failure))
        return true;
    try {
        std::rethrow_exception(failure);
    } catch (const NetworkTransferError &error) {
        return cancelledTransferIsCancellation && error.code() == QNetworkReply::OperationCanceledError;
    } catch (...) {
    }
    return false;
}

bool AssetUploadPipeline::mayAttemptAgain(UploadFlow flow, int attempt) const
{
    // Attempt 1 may be followed by another and attempt 2 may not. Rehydration without a limit may
    // always go on; with a limit of 5, attempt 4 passes and attempt 5 does not.
    if (flow != UploadFlow::rehydrate)
        return attempt < 2;
    return !rehydrateRetryLimit || attempt < *rehydrateRetryLimit;
}

namespace {

// The state of one run; the hooks and stages it calls are the run's inputs.
struct Turn {
    const Pipeline &pipeline;
    // Held by reference, so the StageRun must outlive the Turn; runStages keeps both in its own
    // frame.
    Pipeline::StageRun &run;
    AssetModel current;
    std::optional<QString> currentPreferredName;
    QList<AssetPreprocessingResult> preprocessingResults;

    QCoro::Task<> checkAssetCancelled()
    {
        if (!run.isAssetCancelled)
            co_return;
        QCoro::Task<bool> asking = run.isAssetCancelled(current);
        if (co_await std::move(asking))
            throw Pipeline::ExternalAssetCancellationError(current);
    }

    QCoro::Task<> notify(Pipeline::TransitionEvent event, QList<AssetPreprocessingResult> results,
                         Pipeline::StateMachineEvaluation evaluation)
    {
        if (!run.onTransition)
            co_return;
        // The notice carries the record as it is now, with the preferred file name or else the
        // record's own.
        Pipeline::LifecycleTransitionNotice notice{event, run.flow, {current}, std::move(results), {}, std::move(evaluation)};
        notice.fileNamesByAssetKey.insert(current.assetKey, currentPreferredName.value_or(current.humanReadableFileName));
        QCoro::Task<> observing = run.onTransition(std::move(notice));
        co_await std::move(observing);
    }

    Pipeline::StateMachineEvaluation evaluation() const
    {
        return Pipeline::evaluateAsset(current, run.flow, Pipeline::ProjectMutationAction::apply);
    }

    // After a stage: the asset's own cancellation, then the guard against a stage that did not
    // move the asset on, which would otherwise run again without end.
    QCoro::Task<> afterStage(Pipeline::Stage ran)
    {
        // Asked first, so an asset cancelled during the stage is reported as cancelled and not as
        // stuck.
        QCoro::Task<> checking = checkAssetCancelled();
        co_await std::move(checking);
        if (current.derivedCheckpoints().stage() == ran)
            throw IngestionError::stageMadeNoProgress(coding::toRaw(ran));
    }

    // One stage and its notices. Returns true once the asset is complete.
    QCoro::Task<bool> step()
    {
        run.cancellation.throwIfCancelled();
        QCoro::Task<> checking = checkAssetCancelled();
        co_await std::move(checking);
        const Pipeline::Stage stage = current.derivedCheckpoints().stage();
        switch (stage) {
        case Pipeline::Stage::done:
            co_return true;
        case Pipeline::Stage::convert: {
            QCoro::Task<AssetModel> converting =
                pipeline.runConvertStage(current, run.flow, run.projectId, run.shouldRetry, run.cancellation);
            current = co_await std::move(converting);
            QCoro::Task<> after = afterStage(stage);
            co_await std::move(after);
            co_return false;
        }
        case Pipeline::Stage::upload: {
            QCoro::Task<> started = notify(Pipeline::TransitionEvent::uploadStarted, {}, evaluation());
            co_await std::move(started);
            QCoro::Task<AssetModel> uploading =
                pipeline.runUploadStage(current, run.flow, run.uploadProgress, run.shouldRetry, run.cancellation);
            current = co_await std::move(uploading);
            QCoro::Task<> after = afterStage(stage);
            co_await std::move(after);
            // evaluation() reads current, which by now is the uploaded record that passed
            // afterStage, so a stage that made no progress is not announced as completed.
            QCoro::Task<> completed = notify(Pipeline::TransitionEvent::uploadCompleted, {}, evaluation());
            co_await std::move(completed);
            co_return false;
        }
        case Pipeline::Stage::preprocess: {
            QCoro::Task<> started = notify(Pipeline::TransitionEvent::preprocessingStarted, {}, evaluation());
            co_await std::move(started);
            QCoro::Task<Pipeline::AssetRunResult> preprocessing = pipeline.runPreprocessStage(
                current, run.flow, run.projectId, currentPreferredName, run.reservePlan, run.shouldRetry, run.cancellation);
            Pipeline::AssetRunResult result = co_await std::move(preprocessing);
            current = std::move(result.asset);
            // Kept beyond this step for the finalize notices and the final result. They stay empty
            // when the run starts with an asset already past preprocessing.
            preprocessingResults = std::move(result.preprocessingResults);
            currentPreferredName = std::move(result.preferredName);
            QCoro::Task<> after = afterStage(stage);
            co_await std::move(after);
            QCoro::Task<> completed =
                notify(Pipeline::TransitionEvent::preprocessingCompleted, preprocessingResults, evaluation());
            co_await std::move(completed);
            co_return false;
        }
        case Pipeline::Stage::finalize: {
            QCoro::Task<> started = notify(Pipeline::TransitionEvent::finalizeStarted, preprocessingResults, evaluation());
            co_await std::move(started);
            QCoro::Task<AssetModel> finalizing = pipeline.runFinalizeStage(
                current, run.flow, run.projectId, currentPreferredName, run.reservePlan, run.planCoordinator,
                run.acquireFinalizePermit, run.shouldRetry, run.cancellation);
            current = co_await std::move(finalizing);
            QCoro::Task<> after = afterStage(stage);
            co_await std::move(after);
            QCoro::Task<> completed =
                notify(Pipeline::TransitionEvent::finalizeCompleted, preprocessingResults, evaluation());
            co_await std::move(completed);
            co_return false;
        }
        }
        co_return true;
    }
};

} // namespace

QCoro::Task<AssetUploadPipeline::AssetRunResult> AssetUploadPipeline::runStages(StageRun run) const
{
    Turn turn{*this, run, run.asset, run.preferredName, {}};
    std::exception_ptr failure;
    try {
        for (;;) {
            QCoro::Task<bool> stepping = turn.step();
            if (co_await std::move(stepping))
                co_return AssetRunResult{turn.current, turn.preprocessingResults, turn.currentPreferredName};
        }
    } catch (...) {
        // Saved and handled below, because a co_await is not allowed inside a catch block.
        failure = std::current_exception();
    }
    if (StageRetryPolicy::holds<ExternalAssetCancellationError>(failure))
        std::rethrow_exception(failure);
    // The token may have been cancelled because this asset was. Asking the hook once more lets
    // that more specific error win over the plain CancelledError.
    if (StageRetryPolicy::holds<CancelledError>(failure) || run.cancellation.isCancelled()) {
        QCoro::Task<> checking = turn.checkAssetCancelled();
        co_await std::move(checking);
        throw CancelledError();
    }
    // The notice is awaited before the error is rethrown, so the observer has dealt with the
    // failure by the time the caller sees it.
    QCoro::Task<> failing =
        turn.notify(TransitionEvent::failedCore, turn.preprocessingResults, evaluateFailure(turn.current, run.flow));
    co_await std::move(failing);
    std::rethrow_exception(failure);
}

} // namespace quorvel
