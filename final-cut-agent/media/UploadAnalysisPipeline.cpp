#include "final-cut-agent/media/UploadAnalysisPipeline.h"

#include "final-cut-agent/media/SemanticSummaryFolders.h"
#include "platform/foundation/AsyncChannel.h"

namespace quorvel::SemanticPreflight {

namespace {

using UploadResults = AsyncChannel<UploadTaskResult>;
using AnalysisResults = AsyncChannel<AnalysisTaskResult>;

// One child task each; it reports on its channel and is otherwise left to run.
QCoro::Task<> uploadChild(PipelineTasks tasks, CacheMissAsset miss, qint64 total, SemanticPreflightInputs inputs,
                          UploadResults::Sender results)
{
    UploadOutcome outcome;
    std::exception_ptr failure;
    try {
        UploadedAsset asset = co_await tasks.upload(miss, total, inputs);
        outcome.value = UploadOutcome::Success{std::move(asset)};
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && isCancellation(failure))
        outcome.value = UploadOutcome::Cancelled{};
    else if (failure)
        outcome.value = UploadOutcome::Failed{errorDescription(failure)};
    results.send({miss.record, std::move(outcome)});
}

QCoro::Task<> analysisChild(PipelineTasks tasks, UploadedAsset asset, qint64 total, SemanticPreflightInputs inputs,
                            AnalysisResults::Sender results)
{
    const FCPAssetManifestRecord record = asset.record;
    AnalysisTaskResult result{record, {AnalysisOutcome::Cancelled{}}};
    try {
        result = co_await tasks.analyze(asset, total, inputs);
    } catch (...) {
        // The analysis body never throws; a stand-in that does leaves its asset uncounted.
    }
    results.send(std::move(result));
}

// The pipeline's state, owned by the one coroutine that drives it.
struct Pipeline {
    QList<CacheMissAsset> misses;
    qint64 total = 0;
    SemanticPreflightInputs inputs;
    PipelineTasks tasks;
    // The children's token: cancelled with the run, or when an upload reports a cancellation.
    CancellationToken children;
    UploadResults uploadResults;
    AnalysisResults analysisResults;
    qsizetype next = 0;
    int uploadsInFlight = 0;
    int analysesInFlight = 0;
    qint64 succeeded = 0;
    qint64 failed = 0;

    SemanticPreflightInputs childInputs() const
    {
        SemanticPreflightInputs copy = inputs;
        copy.cancellation = children;
        return copy;
    }

    void startUpload()
    {
        uploadChild(tasks, misses[next++], total, childInputs(), uploadResults.sender());
        ++uploadsInFlight;
    }

    void startAnalysis(UploadedAsset asset)
    {
        analysisChild(tasks, std::move(asset), total, childInputs(), analysisResults.sender());
        ++analysesInFlight;
    }

    void refill()
    {
        while (next < misses.size() && uploadsInFlight < maxUploadsInFlight)
            startUpload();
    }

    void recordFailure(const FCPAssetManifestRecord &record, const QString &message)
    {
        ++failed;
        writeErrorSummary(record, inputs.workspacePath, message);
    }

    void handle(const AnalysisTaskResult &result)
    {
        --analysesInFlight;
        if (std::holds_alternative<AnalysisOutcome::Success>(result.outcome.value))
            ++succeeded;
        else if (const auto *failure = std::get_if<AnalysisOutcome::Failed>(&result.outcome.value))
            recordFailure(result.record, failure->errorMessage);
    }
};

QCoro::Task<> receiveAnalysis(Pipeline &pipeline)
{
    if (const std::optional<AnalysisTaskResult> result = co_await pipeline.analysisResults.next())
        pipeline.handle(*result);
}

QCoro::Task<> drive(Pipeline &pipeline)
{
    pipeline.refill();
    while (pipeline.uploadsInFlight > 0) {
        if (pipeline.inputs.cancellation.isCancelled()) {
            pipeline.children.cancel();
            break;
        }
        if (pipeline.analysesInFlight >= maxAnalysesInFlight)
            co_await receiveAnalysis(pipeline);
        const std::optional<UploadTaskResult> result = co_await pipeline.uploadResults.next();
        --pipeline.uploadsInFlight;
        bool stop = false;
        if (const auto *success = std::get_if<UploadOutcome::Success>(&result->outcome.value)) {
            if (pipeline.analysesInFlight >= maxAnalysesInFlight)
                co_await receiveAnalysis(pipeline);
            pipeline.startAnalysis(success->asset);
        } else if (const auto *failure = std::get_if<UploadOutcome::Failed>(&result->outcome.value)) {
            pipeline.recordFailure(result->record, failure->errorMessage);
        } else {
            pipeline.children.cancel();
            stop = true;
        }
        if (stop)
            break;
        pipeline.refill();
    }
    // Analyses still running are counted and summarised, also after a cancellation; uploads
    // still running are waited for and dropped.
    while (pipeline.analysesInFlight > 0)
        co_await receiveAnalysis(pipeline);
    while (pipeline.uploadsInFlight > 0) {
        co_await pipeline.uploadResults.next();
        --pipeline.uploadsInFlight;
    }
}

// Cancelling the run cancels the children; a plain function keeps the lambda out of the coroutine.
std::unique_ptr<CancellationRegistration> forwardCancellation(const CancellationToken &from, CancellationToken to)
{
    return std::make_unique<CancellationRegistration>(from, [to]() mutable { to.cancel(); });
}

} // namespace

PipelineTasks PipelineTasks::standard()
{
    return {&uploadAssetWithRetry, &analyzeAssetWithRetry};
}

QCoro::Task<std::pair<qint64, qint64>> runUploadAndAnalysisPipeline(QList<CacheMissAsset> misses, qint64 total,
                                                                    SemanticPreflightInputs inputs, PipelineTasks tasks)
{
    if (misses.isEmpty())
        co_return std::pair<qint64, qint64>(0, 0);
    Pipeline pipeline;
    pipeline.misses = std::move(misses);
    pipeline.total = total;
    pipeline.inputs = std::move(inputs);
    pipeline.tasks = std::move(tasks);
    const std::unique_ptr<CancellationRegistration> forwarding = forwardCancellation(pipeline.inputs.cancellation, pipeline.children);
    co_await drive(pipeline);
    co_return std::pair<qint64, qint64>(pipeline.succeeded, pipeline.failed);
}

} // namespace quorvel::SemanticPreflight
