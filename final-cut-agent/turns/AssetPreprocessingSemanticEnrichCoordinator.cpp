#include "final-cut-agent/turns/AssetPreprocessingSemanticEnrichCoordinator.h"

#include "final-cut-agent/intents/FCPEnrichLiveProgress.h"
#include "final-cut-agent/turns/AssetMediaManifestCoordinator.h"
#include "final-cut-agent/turns/PrepChain.h"
#include "platform/foundation/BlockingExecutor.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/Sleep.h"
#include "platform/foundation/TextUtilities.h"
#include "shared/config/FeatureFlags.h"

#include <QHash>

namespace quorvel {
namespace {

QCoro::Task<FCPSemanticAssetPreflightSummary> standardPreflight(SemanticPreflightInputs inputs,
                                                                SemanticPreflight::ManifestWrite manifestWrite)
{
    return SemanticPreflight::run(std::move(inputs), std::move(manifestWrite));
}

QCoro::Task<int> countPending(const QString &workspacePath)
{
    return BlockingExecutor::shared().runBlocking([workspacePath] { return PrepChain::pendingAnalysisCount(workspacePath); });
}

// The closing line of a run, and the analysed count it sets.
std::optional<std::pair<QString, std::optional<qint64>>> outcomeLine(const FCPSemanticAssetPreflightSummary &summary,
                                                                     bool cancelled)
{
    const qint64 processed = summary.processedCount;
    if (cancelled)
        return std::pair{QString(QStringLiteral("Asset analysis stopped: ") + QString::number(processed)
                             + (processed == 1 ? QStringLiteral(" summary") : QStringLiteral(" summaries"))
                             + QStringLiteral(" finished and kept; re-run to analyze the rest.")),
                         std::optional<qint64>()};
    if (processed > 0 || summary.errorCount > 0)
        return std::pair{QString(QStringLiteral("Finished AI asset analysis: ") + QString::number(processed)
                             + QStringLiteral(" ready, ") + QString::number(summary.errorCount)
                             + QStringLiteral(" error(s).")),
                         std::optional<qint64>(processed)};
    if (summary.skippedCount >= 1)
        return std::pair{QString(QStringLiteral("Asset analysis skipped for ") + QString::number(summary.skippedCount)
                             + (summary.skippedCount == 1 ? QStringLiteral(" asset") : QStringLiteral(" assets"))
                             + QStringLiteral(" by Event include/skip setting.")),
                         std::optional<qint64>()};
    return std::nullopt;
}

} // namespace

std::shared_ptr<AssetPreprocessingSemanticEnrichCoordinator> AssetPreprocessingSemanticEnrichCoordinator::coordinator(
    const QString &workspacePath)
{
    static std::mutex tableLock;
    // Never destroyed: a coordinator handed out stays valid until the process ends.
    static auto *table = new QHash<QString, std::shared_ptr<AssetPreprocessingSemanticEnrichCoordinator>>();
    const QString key = Paths::standardized(workspacePath);
    const std::lock_guard guard(tableLock);
    auto &entry = (*table)[key];
    if (!entry)
        entry.reset(new AssetPreprocessingSemanticEnrichCoordinator(key));
    return entry;
}

AssetPreprocessingSemanticEnrichCoordinator::AssetPreprocessingSemanticEnrichCoordinator(QString workspacePath)
    : m_workspacePath(std::move(workspacePath)), m_runPreflight(standardPreflight)
{
}

void AssetPreprocessingSemanticEnrichCoordinator::setPreflightRun(PreflightRun run)
{
    std::lock_guard guard(m_mutex);
    m_runPreflight = run ? std::move(run) : PreflightRun(standardPreflight);
}

std::shared_ptr<AssetPreprocessingSemanticEnrichCoordinator::InFlightRun>
AssetPreprocessingSemanticEnrichCoordinator::inFlight() const
{
    std::lock_guard guard(m_mutex);
    return m_inFlight;
}

bool AssetPreprocessingSemanticEnrichCoordinator::suppressedByUserStop() const
{
    std::lock_guard guard(m_mutex);
    return m_analysisSuppressedByUserStop;
}

std::shared_ptr<AssetPreprocessingSemanticEnrichCoordinator::InFlightRun>
AssetPreprocessingSemanticEnrichCoordinator::claim(const QUuid &ownerJobID)
{
    std::lock_guard guard(m_mutex);
    if (m_inFlight)
        return nullptr;
    m_inFlight = std::make_shared<InFlightRun>(InFlightRun{ownerJobID, {}});
    return m_inFlight;
}

void AssetPreprocessingSemanticEnrichCoordinator::release(const std::shared_ptr<InFlightRun> &run)
{
    std::lock_guard guard(m_mutex);
    if (m_inFlight == run)
        m_inFlight.reset();
}

bool AssetPreprocessingSemanticEnrichCoordinator::cancelIfOwned(const QUuid &jobID)
{
    std::lock_guard guard(m_mutex);
    if (!m_inFlight || m_inFlight->ownerJobID != jobID)
        return false;
    m_inFlight->cancellation.cancel();
    return true;
}

bool AssetPreprocessingSemanticEnrichCoordinator::stopInFlightAnalysisByUser()
{
    std::lock_guard guard(m_mutex);
    if (!m_inFlight)
        return false;
    m_inFlight->cancellation.cancel();
    m_analysisSuppressedByUserStop = true;
    return true;
}

QCoro::Task<AssetPreprocessingSemanticEnrichCoordinator::AnalysisOutcome>
AssetPreprocessingSemanticEnrichCoordinator::runAnalysis(const PrepChain &chain, PrepChainContext context,
                                                         PrepRunTag tag, bool explicitRequest)
{
    if (explicitRequest) {
        std::lock_guard guard(m_mutex);
        m_analysisSuppressedByUserStop = false;
    }
    bool joinedRunWasCancelled = false;
    for (;;) {
        chain.throwIfCancelled(tag.chainID, context.jobID);
        if (const std::shared_ptr<InFlightRun> joined = inFlight()) {
            chain.publishWaitingForInFlightAnalysis(context, tag);
            while (inFlight() == joined) {
                chain.throwIfJobCancelled(context.jobID);
                QCoro::Task<> pause = quorvel::sleep(joinPollInterval);
                co_await std::move(pause);
            }
            joinedRunWasCancelled = joined->cancellation.isCancelled();
            continue;
        }
        QCoro::Task<int> counting = countPending(m_workspacePath);
        const int pending = co_await std::move(counting);
        if (pending == 0) {
            chain.publishNoPendingAnalysis(context, tag, 0);
            co_return AnalysisOutcome{{}, joinedRunWasCancelled};
        }
        if (suppressedByUserStop() && !explicitRequest) {
            chain.publishAnalysisHeldBack(context, tag, pending);
            co_return AnalysisOutcome{{}, true};
        }
        // The slot is taken before the recount, so two requests can never both start a run.
        std::shared_ptr<InFlightRun> run = claim(context.jobID);
        if (!run)
            continue;
        QCoro::Task<AnalysisOutcome> started = startRun(chain, context, tag, std::move(run));
        co_return co_await std::move(started);
    }
}

QCoro::Task<AssetPreprocessingSemanticEnrichCoordinator::AnalysisOutcome>
AssetPreprocessingSemanticEnrichCoordinator::startRun(const PrepChain &chain, const PrepChainContext &context,
                                                      const PrepRunTag &tag, std::shared_ptr<InFlightRun> run)
{
    // Frees the slot however the run ends.
    struct Release {
        AssetPreprocessingSemanticEnrichCoordinator *coordinator;
        std::shared_ptr<InFlightRun> run;
        void now()
        {
            if (run)
                coordinator->release(std::exchange(run, nullptr));
        }
        ~Release() { now(); }
    } release{this, run};

    QCoro::Task<int> recounting = countPending(m_workspacePath);
    const int pending = co_await std::move(recounting);
    if (pending == 0) {
        chain.publishAnalysisCompletedByInFlightRun(context, tag);
        co_return AnalysisOutcome{};
    }
    const auto manifest = AssetMediaManifestCoordinator::coordinator(m_workspacePath);
    chain.publishAnalysisTotals(context, tag, pending);
    auto progress = std::make_shared<FCPEnrichLiveProgress>();

    SemanticPreflightInputs inputs;
    inputs.workspacePath = m_workspacePath;
    inputs.backendBaseURL = FeatureFlags::backendBaseURL();
    inputs.accessToken = Text::trimmingWhitespaceAndNewlines(context.accessToken.value_or(QString()));
    inputs.onStatus = [chain, context, tag, progress](const QString &message) {
        chain.analysisProgressSink(message, context, tag, *progress, false, std::nullopt);
    };
    inputs.cancellation = run->cancellation;
    SemanticPreflight::ManifestWrite manifestWrite = [manifest](std::function<void()> rewrite) {
        return manifest->runOnWorkQueue(std::move(rewrite));
    };
    PreflightRun preflight;
    {
        std::lock_guard guard(m_mutex);
        preflight = m_runPreflight;
    }
    QCoro::Task<FCPSemanticAssetPreflightSummary> running = preflight(std::move(inputs), std::move(manifestWrite));
    const FCPSemanticAssetPreflightSummary summary = co_await std::move(running);
    release.now();
    const bool cancelled = run->cancellation.isCancelled();
    if (const auto line = outcomeLine(summary, cancelled)) {
        QCoro::Task<> closing = chain.publishAnalysisOutcome(line->first, context, tag, *progress, line->second);
        co_await std::move(closing);
    }
    co_return AnalysisOutcome{summary, cancelled};
}

} // namespace quorvel
