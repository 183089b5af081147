/*
 * Drives the pipeline's preprocessing stage with doubled services behind a permit limiter, and
 * checks how many calls run together and in which order they start. A stage runner starts one task
 * per asset on a shared pipeline and records each outcome as a summary or a failure. The cases
 * steer a probe by labels such as a.png#1, the file name with the number of the attempt. They
 * start stages, wait until the probe and the permit queue show a standstill, then release a gate
 * or step the clock and check what moved.
 */
#include "Quorvel/editor/harness/suites/SelfTestSuites.h"

#include "Quorvel/editor/harness/diagnostics/AssetsViewDiagnosticsSupport.h"
#include "shared/config/SelfTestExpect.h"
#include "Quorvel/editor/harness/runner/TestContext.h"
#include "Quorvel/editor/harness/doubles/UploadPipelineDoubles.h"
#include "Quorvel/editor/services/upload/AssetUploadPipeline.h"
#include "platform/foundation/ManualClock.h"
#include "shared/config/AppDataPaths.h"
#include "shared/process/FIFOPermitLimiter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace quorvel::SelfTestSuites {

namespace {

namespace Expect = SelfTestExpect;
using AssetsViewDiagnosticsSupport::HostedAssetsViewHarness;

// An uploaded picture in a scratch folder, ready for preprocessing.
AssetModel concurrencySuiteUploadedStill(const QTemporaryDir &folder, const QString &name)
{
    const QString path = folder.filePath(name);
    QFile file(path);
    // The content is 1024 filler bytes plus the name, 1029 bytes for a.png, so files with
    // different names also differ in content. The file closes when the function returns, which
    // flushes the bytes before a stage can start.
    if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray(1024, 'p') + name.toUtf8()) < 0)
        throw std::runtime_error("the scratch file could not be written");
    AssetModel fields;
    fields.assetKey = QUuid::createUuid();
    fields.fileURL = QUrl::fromLocalFile(path);
    fields.type = AssetModelType::image;
    fields.importMethod = AssetModel::ImportMethod::filePicker;
    // The key has to be set before this line, because the cloud URI is derived from it.
    fields.gcsUri = testCloudURI(fields.assetKey);
    return AssetModel::make(fields);
}

// The preprocessing stage of one asset at a time, through the pipeline, into a project id of the
// case's own whose workspace summaries go when the case ends.
class ConcurrencySuiteStageRunner {
public:
    // The parameter is moved into the member, so the pipeline is built from this->probe; the bare
    // name would be the emptied parameter. This relies on probe being declared before pipeline, as
    // members are initialized in declaration order.
    ConcurrencySuiteStageRunner(std::shared_ptr<PreprocessProbe> probe, qint64 permits)
        : probe(std::move(probe)), pipeline(makePipeline(this->probe, permits))
    {
        // The path is captured by value because the action belongs to the test context and may run
        // after this runner is gone.
        TestContext::current().addTearDown([workspace = AppDataPaths::workspaceDirectory(projectId)]() -> QCoro::Task<> {
            QDir(workspace).removeRecursively();
            co_return;
        });
    }

    // Launches the stage in the task scope without waiting for it. The asset is captured by value,
    // so the caller's object need not outlive the task. A stage that returns or throws a standard
    // exception leaves an entry in one of the two hashes, which is what ended() looks for.
    void start(const AssetModel &asset)
    {
        m_tasks.start([this, asset]() -> QCoro::Task<> {
            // Plans each asset under the file name it already has and does no collision check, so
            // names must be unique within a case.
            const AssetUploadPipeline::ReservePlan reserve = [](QList<AssetModel> assets) -> QCoro::Task<FinalizationPlan> {
                FinalizationPlan plan;
                plan.assets = assets;
                for (const AssetModel &held : assets)
                    plan.resolvedFileNamesByAssetKey.insert(held.assetKey, QFileInfo(held.filePath()).fileName());
                co_return plan;
            };
            // Retrying is always allowed; a refusal would keep the flaky case from reaching its
            // second attempt.
            const AssetUploadPipeline::ShouldRetry retry = [](QList<AssetModel>) -> QCoro::Task<bool> { co_return true; };
            try {
                QCoro::Task<AssetUploadPipeline::AssetRunResult> running = pipeline.runPreprocessStage(
                    asset, AssetUploadPipeline::UploadFlow::user, projectId, std::nullopt, reserve, retry, m_tasks.token());
                const AssetUploadPipeline::AssetRunResult result = co_await std::move(running);
                // One asset goes in, so only the first result is read. A missing result or summary
                // is stored as an empty string: the asset still counts as ended, and the
                // comparison of summaries is left to the case.
                const QString summary = result.preprocessingResults.isEmpty()
                                            ? QString()
                                            : result.preprocessingResults.first().summary.value_or(QString());
                summaries.insert(asset.assetKey, summary);
            } catch (const std::exception &error) {
                // Turning the exception into an entry lets the wait in the case finish and report
                // the message.
                failures.insert(asset.assetKey, QString::fromUtf8(error.what()));
            }
        });
    }

    // A failed stage counts as ended too, so the cases check failures separately. An empty list
    // gives true at once.
    bool ended(const QList<AssetModel> &assets) const
    {
        for (const AssetModel &asset : assets)
            if (!summaries.contains(asset.assetKey) && !failures.contains(asset.assetKey))
                return false;
        return true;
    }

    const std::shared_ptr<PreprocessProbe> probe;
    const QUuid projectId = QUuid::createUuid();
    const AssetUploadPipeline pipeline;
    QHash<QUuid, QString> summaries;
    QHash<QUuid, QString> failures;

private:
    static AssetUploadPipeline makePipeline(const std::shared_ptr<PreprocessProbe> &probe, qint64 permits)
    {
        AssetUploadPipeline::Services services;
        services.uploadService = std::make_shared<ScriptedUploadService>();
        services.preprocessingService = std::make_shared<ProbedPreprocessingService>(probe);
        // The permits bound the preprocessing calls: with 2, a and b run while c and d queue.
        services.preprocessPermitLimiter = std::make_shared<FIFOPermitLimiter>(permits);
        // With no delay a failed attempt asks for a permit again at once, so the retry order
        // depends on the queue and not on elapsed time.
        services.retryDelayOverride = 0;
        return AssetUploadPipeline(std::move(services));
    }

    TaskScope m_tasks{QStringLiteral("ConcurrencySuiteStageRunner")}; // last: ends the stages first
};

// The probe is taken by reference, so it must outlive the returned task.
QCoro::Task<> concurrencySuiteStarted(PreprocessProbe &probe, QString label)
{
    QCoro::Task<> starting = probe.waitUntilStarted(label);
    co_await starting;
}

// The stages that cannot run yet have come to the permits and wait there.
QCoro::Task<> concurrencySuiteQueued(const ConcurrencySuiteStageRunner &runner, qint64 waiting)
{
    // The count covers waiters and not holders: four stages on two permits settle at 2.
    const std::shared_ptr<FIFOPermitLimiter> permits = runner.pipeline.preprocessPermitLimiter;
    QCoro::Task<bool> queued = HostedAssetsViewHarness::waitUntil([permits, waiting] { return permits->queuedCount() == waiting; });
    co_await std::move(queued);
}

} // namespace

// The preprocessing stage under the pipeline's permits, watched by the probe: never more calls
// at once than permits, the waiting ones started in arrival order, and a failed attempt retried
// behind the assets that were already waiting.
std::vector<TestCase> AssetUploadPipelineConcurrencyTests()
{
    return {
        {QStringLiteral("testPreprocessingRunsAtMostThePermitsAtOnceInArrivalOrder"),
         []() -> QCoro::Task<> {
             QTemporaryDir folder;
             const auto probe = std::make_shared<PreprocessProbe>();
             // Declared after the folder, so the runner and its stages are destroyed before the
             // scratch files go.
             ConcurrencySuiteStageRunner runner(probe, 2);
             QList<AssetModel> assets;
             for (const QString &name : {QStringLiteral("a.png"), QStringLiteral("b.png"), QStringLiteral("c.png"), QStringLiteral("d.png")}) {
                 assets.append(concurrencySuiteUploadedStill(folder, name));
                 // A gated success keeps its permit until the case releases it, which freezes the
                 // run at a known point.
                 probe->script(name, {ProbeOutcomes::GatedSuccess{}});
             }
             // The order of these calls is the arrival order that the start order is compared
             // with.
             for (const AssetModel &asset : assets)
                 runner.start(asset);
             QCoro::Task<> a = concurrencySuiteStarted(*probe, QStringLiteral("a.png#1"));
             co_await a;
             QCoro::Task<> b = concurrencySuiteStarted(*probe, QStringLiteral("b.png#1"));
             co_await b;
             // Without this wait c and d might simply not have reached the permits yet, and their
             // not having started would prove nothing.
             QCoro::Task<> settled = concurrencySuiteQueued(runner, 2);
             co_await settled;
             Expect::equal(probe->activeCount(), 2, QStringLiteral("calls running with two permits"));
             Expect::that(!probe->hasStarted(QStringLiteral("c.png#1")) && !probe->hasStarted(QStringLiteral("d.png#1")),
                          QStringLiteral("a third call ran without a permit"));

             // Frees one permit while b keeps the other, so just one waiter can go on.
             Expect::that(probe->releaseGate(QStringLiteral("a.png#1")), QStringLiteral("a was not held"));
             QCoro::Task<> c = concurrencySuiteStarted(*probe, QStringLiteral("c.png#1"));
             co_await c;
             // c and b hold both permits here, so d could have started only out of turn or over
             // the limit.
             Expect::that(!probe->hasStarted(QStringLiteral("d.png#1")), QStringLiteral("d overtook c"));
             Expect::that(probe->releaseGate(QStringLiteral("b.png#1")), QStringLiteral("b was not held"));
             QCoro::Task<> d = concurrencySuiteStarted(*probe, QStringLiteral("d.png#1"));
             co_await d;
             probe->releaseGate(QStringLiteral("c.png#1"));
             probe->releaseGate(QStringLiteral("d.png#1"));
             const bool ended = co_await HostedAssetsViewHarness::waitUntil([&] { return runner.ended(assets); });
             Expect::that(ended, QStringLiteral("the stages did not end after the releases"));

             // Each attempt is listed, so an unexpected second call such as a.png#2 would show as
             // an extra entry.
             Expect::equal(probe->startOrder(),
                           QStringList{QStringLiteral("a.png#1"), QStringLiteral("b.png#1"), QStringLiteral("c.png#1"),
                                       QStringLiteral("d.png#1")},
                           QStringLiteral("start order"));
             // The peak covers the whole run, including the handovers that the count taken earlier
             // could not see.
             Expect::equal(probe->maxActiveCountValue(), 2, QStringLiteral("peak of calls at once"));
             Expect::that(runner.failures.isEmpty(), QStringLiteral("a stage failed: ") + runner.failures.values().join(QStringLiteral("; ")));
             for (const AssetModel &asset : assets)
                 Expect::equal(runner.summaries.value(asset.assetKey),
                               QStringLiteral("summary-") + QFileInfo(asset.filePath()).fileName() + QStringLiteral("#1"),
                               QStringLiteral("summary of ") + asset.filePath());
         }},
        {QStringLiteral("testAFailedAttemptIsRetriedBehindTheWaitingAsset"),
         []() -> QCoro::Task<> {
             QTemporaryDir folder;
             const auto clock = std::make_shared<ManualClock>();
             const auto probe = std::make_shared<PreprocessProbe>(clock);
             // With a single permit, a running attempt shuts out the other asset.
             ConcurrencySuiteStageRunner runner(probe, 1);
             const AssetModel flaky = concurrencySuiteUploadedStill(folder, QStringLiteral("flaky.png"));
             const AssetModel steady = concurrencySuiteUploadedStill(folder, QStringLiteral("steady.png"));
             // One outcome per attempt: flaky.png#1 fails after 100 ms on the manual clock,
             // flaky.png#2 succeeds without delay.
             probe->script(QStringLiteral("flaky.png"),
                           {ProbeOutcomes::Failure{QStringLiteral("backend busy"), 100}, ProbeOutcomes::Success{0}});
             probe->script(QStringLiteral("steady.png"), {ProbeOutcomes::GatedSuccess{}});
             runner.start(flaky);
             QCoro::Task<> first = concurrencySuiteStarted(*probe, QStringLiteral("flaky.png#1"));
             co_await first;
             // Started only once flaky is running with the sole permit, so steady has to queue.
             runner.start(steady);
             // The first attempt fails only once the clock passes its delay, with steady waiting.
             QCoro::Task<> waiting = concurrencySuiteQueued(runner, 1);
             co_await waiting;
             QCoro::Task<> pastFirstAttempt = Expect::step(*clock, std::chrono::milliseconds(100));
             co_await pastFirstAttempt;
             QCoro::Task<> second = concurrencySuiteStarted(*probe, QStringLiteral("steady.png#1"));
             co_await second;
             // Steady has started and left the queue, so a count of 1 now means that flaky's retry
             // is waiting. The check below thus sees a retry that has asked and been held back,
             // not one that is late.
             QCoro::Task<> settled = concurrencySuiteQueued(runner, 1);
             co_await settled;
             Expect::that(!probe->hasStarted(QStringLiteral("flaky.png#2")),
                          QStringLiteral("the retry ran while the waiting asset held the only permit"));
             // Steady's end frees the permit for flaky.png#2, which needs no further step of the
             // clock.
             probe->releaseGate(QStringLiteral("steady.png#1"));
             const bool ended = co_await HostedAssetsViewHarness::waitUntil([&] { return runner.ended({flaky, steady}); });
             Expect::that(ended, QStringLiteral("the stages did not end"));
             Expect::equal(probe->startOrder(),
                           QStringList{QStringLiteral("flaky.png#1"), QStringLiteral("steady.png#1"), QStringLiteral("flaky.png#2")},
                           QStringLiteral("start order"));
             Expect::equal(probe->maxActiveCountValue(), 1, QStringLiteral("peak of calls at once"));
             // The #2 shows that the summary comes from the retry. The empty failures below show
             // that the pipeline absorbed the first error before it could reach the runner's
             // catch.
             Expect::equal(runner.summaries.value(flaky.assetKey), QStringLiteral("summary-flaky.png#2"),
                           QStringLiteral("the retried asset's summary"));
             Expect::that(runner.failures.isEmpty(), QStringLiteral("a stage failed: ") + runner.failures.values().join(QStringLiteral("; ")));
         }},
    };
}

} // namespace quorvel::SelfTestSuites
