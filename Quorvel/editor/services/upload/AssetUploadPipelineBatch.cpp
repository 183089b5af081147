// Batches: every admitted asset runs its stages at the same time, their outcomes folded into one
// result in input order, and admission with the progress of its three weighted steps.
#include "Quorvel/editor/services/upload/AssetUploadPipeline.h"

#include "Quorvel/editor/services/upload/StageRetryPolicy.h"
#include "platform/foundation/AsyncChannel.h"
#include "platform/foundation/BlockingExecutor.h"
#include "shared/config/AppDataPaths.h"
#include "shared/runtimes/WorkspaceAssetIdentity.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <atomic>
#include <mutex>

namespace quorvel {
namespace {

using Pipeline = AssetUploadPipeline;

// What one asset's run ended with.
struct AssetOutcome {
    int position = 0;
    std::optional<Pipeline::AssetRunResult> result;
    std::exception_ptr error;
};

// One asset's run, started at once and never awaited by its starter: it ends by sending its
// outcome, and the batch reads every outcome before it returns, so `pipeline` outlives it.
QCoro::Task<> runChild(const Pipeline *pipeline, Pipeline::StageRun run, int position,
                       AsyncChannel<AssetOutcome>::Sender outcomes)
{
    AssetOutcome outcome{position, std::nullopt, nullptr};
    try {
        QCoro::Task<Pipeline::AssetRunResult> running = pipeline->runStages(std::move(run));
        outcome.result = co_await std::move(running);
    } catch (...) {
        outcome.error = std::current_exception();
    }
    outcomes.send(std::move(outcome));
}

} // namespace

AssetUploadPipeline::BatchUploadProgressTracker::BatchUploadProgressTracker(int totalAssetCount)
    : m_totalAssetCount(std::max(1, totalAssetCount))
{
}

double AssetUploadPipeline::BatchUploadProgressTracker::update(double fraction, const QUuid &assetKey)
{
    m_assetProgressByKey.insert(assetKey, fraction > 1 ? 1 : (fraction > 0 ? fraction : 0));
    double sum = 0;
    for (const double value : std::as_const(m_assetProgressByKey))
        sum += value;
    return sum / m_totalAssetCount;
}

QCoro::Task<QList<AssetModel>> AssetUploadPipeline::runBatch(BatchRun batch, QHash<QUuid, QString> *preferredNames) const
{
    QList<AssetModel> delivered;
    if (batch.assets.isEmpty())
        co_return delivered;

    auto coordinator = std::make_shared<FinalizationPlanCoordinator>(batch.buildPlan);
    struct SharedTracker {
        std::mutex mutex;
        BatchUploadProgressTracker tracker;
        std::atomic<quint64> reports{0};
        QHash<QUuid, quint64> newestApplied; // per asset, the number of the newest report applied
        double batchFraction = 0;
    };
    // Each report runs on a thread of its own and may outlive the batch.
    auto tracker = std::shared_ptr<SharedTracker>(new SharedTracker{{}, BatchUploadProgressTracker(int(batch.assets.size())), {}, {}, 0});
    const QHash<QUuid, QString> namesAtStart = preferredNames ? *preferredNames : QHash<QUuid, QString>();
    CancellationToken children;
    const CancellationRegistration forwarding(batch.cancellation, [children]() mutable { children.cancel(); });
    AsyncChannel<AssetOutcome> outcomes;

    for (int position = 0; position < batch.assets.size(); ++position) {
        const AssetModel &asset = batch.assets[position];
        StageRun run;
        run.asset = asset;
        run.flow = batch.flow;
        run.projectId = batch.projectId;
        if (const auto name = namesAtStart.constFind(asset.assetKey); name != namesAtStart.cend())
            run.preferredName = *name;
        if (batch.progressHandler) {
            // The stage that reports goes on at once: the tracker and the handler run on a
            // background thread, never on the reporter's. Reports numbered as they are made keep
            // an older one that runs late from replacing its asset's newer fraction, and the
            // handler is called in the order the batch fraction changed.
            run.uploadProgress = [tracker, handler = batch.progressHandler, key = asset.assetKey](double fraction) {
                const quint64 report = ++tracker->reports;
                BlockingExecutor::utility().post([tracker, handler, key, fraction, report] {
                    const std::lock_guard lock(tracker->mutex);
                    if (report > tracker->newestApplied.value(key)) {
                        tracker->newestApplied.insert(key, report);
                        tracker->batchFraction = tracker->tracker.update(fraction, key);
                    }
                    handler(tracker->batchFraction);
                });
            };
        }
        run.reservePlan = [coordinator](QList<AssetModel> assets) { return coordinator->reservePlan(std::move(assets)); };
        run.planCoordinator = coordinator;
        run.acquireFinalizePermit = batch.acquireFinalizePermit;
        run.onTransition = batch.onTransition;
        run.shouldRetry = batch.shouldRetry;
        run.isAssetCancelled = batch.isAssetCancelled;
        run.cancellation = children;
        runChild(this, std::move(run), position, outcomes.sender());
    }

    QHash<int, AssetModel> byPosition;
    std::exception_ptr firstError;
    std::exception_ptr ending;
    qsizetype pending = batch.assets.size();
    while (pending > 0 && !ending) {
        QCoro::Task<std::optional<AssetOutcome>> reading = outcomes.next();
        const std::optional<AssetOutcome> outcome = co_await std::move(reading);
        --pending;
        if (outcome->result) {
            byPosition.insert(outcome->position, outcome->result->asset);
            if (preferredNames && outcome->result->preferredName)
                preferredNames->insert(outcome->result->asset.assetKey, *outcome->result->preferredName);
            continue;
        }
        const std::exception_ptr &error = outcome->error;
        if (StageRetryPolicy::holds<ExternalAssetCancellationError>(error))
            continue;
        if (StageRetryPolicy::holds<CancelledError>(error) || batch.cancellation.isCancelled()) {
            if (batch.allowPartialFailures && !batch.cancellation.isCancelled())
                continue;
            ending = StageRetryPolicy::holds<CancelledError>(error) ? error : std::make_exception_ptr(CancelledError());
            continue;
        }
        if (!firstError)
            firstError = error;
        if (!batch.allowPartialFailures)
            ending = error;
    }
    if (ending) {
        // The others are cancelled and awaited; what they did is undone by their own stages.
        children.cancel();
        for (; pending > 0; --pending) {
            QCoro::Task<std::optional<AssetOutcome>> reading = outcomes.next();
            co_await std::move(reading);
        }
        std::rethrow_exception(ending);
    }

    for (int position = 0; position < batch.assets.size(); ++position)
        if (const auto found = byPosition.constFind(position); found != byPosition.cend())
            delivered.append(*found);
    if (delivered.isEmpty() && firstError)
        std::rethrow_exception(firstError);
    co_return delivered;
}

namespace {

// The step fractions of one admission and its reports. Lives on the thread that runs `admit`,
// where every access and report happens, as long as a late report may still come.
struct AdmissionProgress {
    Pipeline::IngestProgressHandler handler;
    UploadProgressAggregator aggregator;
    double step1 = 0;
    double step2 = 0;
    double step3 = 0;

    void report(Pipeline::IngestProgressPhase phase) const
    {
        if (handler)
            handler({phase, step1, step2, step3, aggregator.weightedProgress(step1, step2, step3)});
    }

    void observe(Pipeline::TransitionEvent event)
    {
        using Event = Pipeline::TransitionEvent;
        using Phase = Pipeline::IngestProgressPhase;
        switch (event) {
        case Event::uploadStarted:
            report(Phase::step2);
            break;
        case Event::uploadCompleted:
            step2 = 1;
            report(Phase::step2);
            report(Phase::step3);
            break;
        case Event::preprocessingStarted:
        case Event::preprocessingCompleted:
        case Event::finalizeStarted:
            report(Phase::step3);
            break;
        case Event::finalizeCompleted:
            step3 = 1;
            report(Phase::step3);
            break;
        case Event::failedCore:
        case Event::removed:
            report(Phase::failed);
            break;
        }
    }
};

} // namespace

QCoro::Task<QList<AssetModel>> AssetUploadPipeline::admit(QList<QUrl> sources, QUuid projectId, UploadFlow flow,
                                                          IngestProgressHandler progressHandler,
                                                          std::optional<QHash<QUrl, AssetModelType>> assetTypeMap,
                                                          AssetModel::ImportMethod importMethod,
                                                          bool allowPartialFailures, CancellationToken cancellation) const
{
    if (sources.isEmpty())
        co_return QList<AssetModel>();
    auto progress = std::make_shared<AdmissionProgress>();
    progress->handler = std::move(progressHandler);
    progress->aggregator = progressAggregator;
    progress->report(IngestProgressPhase::step1);

    QHash<QUuid, QString> preferredNames;
    QCoro::Task<QList<AssetModel>> admitting =
        copyToLocalStorage(sources, projectId, flow, assetTypeMap, importMethod, &preferredNames, cancellation);
    const QList<AssetModel> admitted = co_await std::move(admitting);
    progress->step1 = 1;
    progress->report(IngestProgressPhase::step1);

    const bool caseSensitive =
        WorkspaceAssetIdentity::volumeSupportsCaseSensitiveNames(AppDataPaths::workspaceDirectory(projectId));
    progress->report(IngestProgressPhase::step2);

    BatchRun batch;
    batch.assets = admitted;
    batch.flow = flow;
    batch.allowPartialFailures = allowPartialFailures;
    batch.projectId = projectId;
    // Batch fractions may come from any thread: each is handed to the thread running admit.
    QObject *const home = QCoreApplication::instance();
    batch.progressHandler = [progress, home](double fraction) {
        QMetaObject::invokeMethod(home, [progress, fraction] {
            progress->step2 = std::max(progress->step2, fraction);
            progress->report(IngestProgressPhase::step2);
        }, Qt::QueuedConnection);
    };
    // The plan lists the workspace's kind folders, which may hold any number of files: never on
    // the calling (main) thread.
    batch.buildPlan = [projectId, caseSensitive](QList<AssetModel> assets) -> QCoro::Task<FinalizationPlan> {
        QCoro::Task<FinalizationPlan> planning = BlockingExecutor::shared().runBlocking(
            [assets, projectId, caseSensitive] { return buildFinalizationPlan(assets, projectId, caseSensitive); });
        co_return co_await std::move(planning);
    };
    batch.onTransition = [progress](LifecycleTransitionNotice notice) -> QCoro::Task<> {
        progress->observe(notice.event);
        co_return;
    };
    batch.cancellation = cancellation;
    QCoro::Task<QList<AssetModel>> running = runBatch(std::move(batch), &preferredNames);
    const QList<AssetModel> delivered = co_await std::move(running);
    progress->report(IngestProgressPhase::complete);
    co_return delivered;
}

} // namespace quorvel
