#include "final-cut-agent/media/UploadAnalysisPipeline.h"

#include "final-cut-agent/media/SemanticSummaryFolders.h"
#include "platform/foundation/OneShot.h"
#include "platform/foundation/TaskGroup.h"

#include <mutex>

namespace quorvel::SemanticPreflight {

namespace {

// What the upload and analysis jobs share; jobs run on the thread that drives the pipeline, the
// lock keeps the counts right wherever a job ends.
struct Pipeline {
    qint64 total = 0;
    SemanticPreflightInputs inputs;
    PipelineTasks tasks;
    // The children's token: cancelled with the run, or when an upload reports a cancellation.
    CancellationToken children;
    TaskGroup uploads{maxUploadsInFlight};
    TaskGroup analyses{maxAnalysesInFlight};
    std::mutex lock;
    qint64 succeeded = 0;
    qint64 failed = 0;

    SemanticPreflightInputs childInputs() const
    {
        SemanticPreflightInputs copy = inputs;
        copy.cancellation = children;
        return copy;
    }

    void recordFailure(const FCPAssetManifestRecord &record, const QString &message)
    {
        {
            const std::lock_guard guard(lock);
            ++failed;
        }
        writeErrorSummary(record, inputs.workspacePath, message);
    }

    void handle(const AnalysisTaskResult &result)
    {
        if (std::holds_alternative<AnalysisOutcome::Success>(result.outcome.value)) {
            const std::lock_guard guard(lock);
            ++succeeded;
        } else if (const auto *failure = std::get_if<AnalysisOutcome::Failed>(&result.outcome.value)) {
            recordFailure(result.record, failure->errorMessage);
        }
    }
};

void addAnalysis(const std::shared_ptr<Pipeline> &pipeline, UploadedAsset asset, OneShot<> started);

// Counted also after a cancellation, so analyses that still fail are counted and summarised. One
// that gets its slot only after the pipeline stopped does not run: no analysis starts then.
QCoro::Task<> analysisJob(std::shared_ptr<Pipeline> pipeline, UploadedAsset asset, OneShot<> started)
{
    started.resume();
    if (pipeline->children.isCancelled())
        co_return;
    const SemanticPreflightInputs inputs = pipeline->childInputs();
    AnalysisTaskResult result{asset.record, {AnalysisOutcome::Cancelled{}}};
    try {
        result = co_await pipeline->tasks.analyze(asset, pipeline->total, inputs);
    } catch (...) {
        // The analysis body never throws; a stand-in that does leaves its asset uncounted.
    }
    pipeline->handle(result);
}

// Once the pipeline has stopped, a result is waited for but neither counted nor summarised,
// and no analysis starts. A successful upload keeps its slot until its analysis has started, so
// while 50 analyses run no further upload starts: uploaded media never piles up unanalysed
// behind them.
QCoro::Task<> uploadJob(std::shared_ptr<Pipeline> pipeline, CacheMissAsset miss)
{
    const SemanticPreflightInputs inputs = pipeline->childInputs();
    std::optional<UploadedAsset> uploaded;
    std::exception_ptr failure;
    try {
        inputs.cancellation.throwIfCancelled();
        uploaded = co_await pipeline->tasks.upload(miss, pipeline->total, inputs);
    } catch (...) {
        failure = std::current_exception();
    }
    if (pipeline->children.isCancelled())
        co_return;
    if (uploaded) {
        const OneShot<> started;
        addAnalysis(pipeline, std::move(*uploaded), started);
        try {
            co_await started.wait(pipeline->children);
        } catch (const CancelledError &) {
            // Stopped while waiting for a slot: that analysis will not run.
        }
    } else if (isCancellation(failure))
        pipeline->children.cancel();
    else
        pipeline->recordFailure(miss.record, errorDescription(failure));
}

// Plain functions: the lambdas stay out of the coroutines.
void addAnalysis(const std::shared_ptr<Pipeline> &pipeline, UploadedAsset asset, OneShot<> started)
{
    pipeline->analyses.add([pipeline, asset, started] { return analysisJob(pipeline, asset, started); });
}

void addUploads(const std::shared_ptr<Pipeline> &pipeline, const QList<CacheMissAsset> &misses)
{
    for (const CacheMissAsset &miss : misses)
        pipeline->uploads.add([pipeline, miss] { return uploadJob(pipeline, miss); });
}

std::unique_ptr<CancellationRegistration> forwardCancellation(const CancellationToken &from, CancellationToken to)
{
    return std::make_unique<CancellationRegistration>(from, [to]() mutable { to.cancel(); });
}

std::shared_ptr<Pipeline> makePipeline(qint64 total, SemanticPreflightInputs inputs, PipelineTasks tasks)
{
    auto pipeline = std::make_shared<Pipeline>();
    pipeline->total = total;
    pipeline->inputs = std::move(inputs);
    pipeline->tasks = std::move(tasks);
    return pipeline;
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
    const std::shared_ptr<Pipeline> pipeline = makePipeline(total, std::move(inputs), std::move(tasks));
    const std::unique_ptr<CancellationRegistration> forwarding =
        forwardCancellation(pipeline->inputs.cancellation, pipeline->children);
    // Uploads start in list order, 24 at a time; each successful one queues its analysis, 50
    // of which run at a time. Every upload has ended, and so queued its analysis, before the
    // analyses are awaited.
    addUploads(pipeline, misses);
    co_await pipeline->uploads.waitAll();
    co_await pipeline->analyses.waitAll();
    const std::lock_guard guard(pipeline->lock);
    co_return std::pair<qint64, qint64>(pipeline->succeeded, pipeline->failed);
}

} // namespace quorvel::SemanticPreflight
