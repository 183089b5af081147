#include "final-cut-agent/turns/PrepChain.h"

#include "final-cut-agent/intents/FCPBrokerRuntimeDataStore.h"
#include "final-cut-agent/intents/FCPIntentChannel.h"
#include "final-cut-agent/intents/FCPPrepChainError.h"
#include "final-cut-agent/intents/FCPTurnRegistryError.h"
#include "final-cut-agent/turns/FCPBrokerExportCLI.h"
#include "final-cut-agent/intents/FCPEnrichLiveProgress.h"
#include "platform/foundation/BlockingExecutor.h"
#include "platform/foundation/LogSink.h"
#include "platform/foundation/UuidText.h"
#include "shared/protocol/FCPClientEvent.h"


namespace quorvel {
namespace {

const QString kPrepLogCategory = QStringLiteral("FinalCutAgentBroker");

QString plural(qint64 count, const QString &word)
{
    return QString::number(count) + QLatin1Char(' ') + word + (count == 1 ? QString() : QStringLiteral("s"));
}

// Removes the run's projection when the run ends, however it ends.
class PrepRunRegistration {
public:
    PrepRunRegistration(FCPBrokerRuntimeDataStore &store, const QUuid &chainID) : m_store(store), m_chainID(chainID) {}
    ~PrepRunRegistration()
    {
        m_store.perform([&](FCPBrokerRuntimeData &data) { data.removePrepRun(m_chainID); });
    }
    PrepRunRegistration(const PrepRunRegistration &) = delete;
    PrepRunRegistration &operator=(const PrepRunRegistration &) = delete;

private:
    FCPBrokerRuntimeDataStore &m_store;
    QUuid m_chainID;
};

} // namespace

PrepChain::PrepChain(FCPBrokerRuntimeDataStore &store, TurnRunner runTurn, TurnPreparation prepareTurn,
                     AssetsReader readAssets)
    : m_store(store), m_runTurn(std::move(runTurn)), m_prepareTurn(std::move(prepareTurn)),
      m_readAssets(std::move(readAssets))
{
}

PrepChain::TurnRunner PrepChain::turnRunner(std::shared_ptr<const FCPTurnRun> run)
{
    return [run = std::move(run)](FCPTurnRunContext context, FCPTurnRunEnvironment environment) {
        return run->runTurn(std::move(context), std::move(environment));
    };
}

QCoro::Task<> PrepChain::registerAndRun(QString workspacePath, FCPView::Prep::Recipe recipe, bool blocksChat,
                                        Body body) const
{
    PrepRunState state;
    state.tag = {QUuid::createUuid(), standardizedWorkspacePath(workspacePath), std::make_shared<PrepRunSequencer>()};
    m_store.perform([&](FCPBrokerRuntimeData &data) {
        data.registerPrepRun(state.tag.chainID, state.tag.normalizedWorkspacePath, blocksChat, recipe);
    });
    const PrepRunRegistration registration(m_store, state.tag.chainID);
    co_await body(state);
}

QCoro::Task<> PrepChain::runTurnDispatch(PrepChainContext context) const
{
    if (!context.prompt || !context.threadID || !context.agentBinding)
        throw FCPPrepChainError::missingTurnFields();
    const QString workspacePath = context.workspacePath;
    // The body only hands back the stages' task; the context lives in the body, which the
    // registration awaits to its end.
    Body body = [this, context = std::move(context)](PrepRunState &state) { return turnDispatchStages(context, state); };
    co_await registerAndRun(workspacePath, FCPView::Prep::Recipe::turnDispatch, false, std::move(body));
}

bool PrepChain::cancelChains(const QString &workspacePath, std::optional<FCPView::Prep::Recipe> sparing) const
{
    return m_store.perform([&](FCPBrokerRuntimeData &data) {
        const QString standardized = standardizedWorkspacePath(workspacePath);
        bool marked = false;
        for (auto &projection : data.prepChains) {
            if (projection.workspacePath != standardized || projection.isCancelled
                || (sparing && projection.recipe == *sparing))
                continue;
            projection.isCancelled = true;
            marked = true;
        }
        return marked;
    });
}

void PrepChain::throwIfCancelled(const QUuid &chainID, const QUuid &jobID) const
{
    throwIfJobCancelled(jobID);
    const bool cancelled = m_store.perform([&](FCPBrokerRuntimeData &data) {
        const auto chain = data.prepChains.constFind(chainID);
        return chain != data.prepChains.constEnd() && chain->isCancelled;
    });
    if (cancelled)
        throw FCPTurnRegistryError::cancelledDuringPrep(jobID);
}

void PrepChain::throwIfJobCancelled(const QUuid &jobID) const
{
    const bool cancelled = m_store.perform([&](FCPBrokerRuntimeData &data) {
        const auto held = data.heldTurnRequests.constFind(jobID);
        return held != data.heldTurnRequests.constEnd() && held->cancellationOrigin.has_value();
    });
    if (cancelled)
        throw FCPTurnRegistryError::cancelled(jobID);
}

void PrepChain::publish(std::uint64_t seq, const PrepChainContext &context, const PrepRunTag &tag,
                        const PrepRunPublish &mutation, bool includeAssets, bool emitEvents) const
{
    const auto accepted = m_store.perform(
        [&](FCPBrokerRuntimeData &data) { return data.acceptPublish(tag.chainID, seq, mutation); });
    if (!accepted) {
        LogSink::info(kPrepLogCategory,
                      QStringLiteral("[FinalCutAgentBroker] dropped stale/out-of-order prep publish (chain %1, seq %2)")
                          .arg(uuidText(tag.chainID))
                          .arg(seq));
        return;
    }
    if (!emitEvents || !context.eventSink)
        return;
    std::optional<FCPView::Assets> assets;
    if (includeAssets && m_readAssets)
        assets = m_readAssets(tag.normalizedWorkspacePath);
    emitClientEvent({context.jobID, context.threadID, FCPClientEvent::Kind::status, accepted->prep.statusText, {}},
                    context.eventSink);
    FCPViewPatch patch;
    if (accepted->isDisplayChain)
        patch.workspace = FCPView::Workspace{QString::fromUtf8(kRegistrationStatus), false, accepted->prep};
    patch.assets = std::move(assets);
    if (patch.workspace || patch.assets)
        emitClientEvent({context.jobID, context.threadID, FCPClientEvent::Kind::viewPatch, {}, std::move(patch)},
                        context.eventSink);
}

void PrepChain::publishDetached(const PrepChainContext &context, const PrepRunTag &tag, PrepRunPublish mutation,
                                bool includeAssets) const
{
    const std::uint64_t seq = tag.sequencer->next();
    BlockingExecutor::shared().post([chain = *this, seq, context, tag, mutation = std::move(mutation), includeAssets] {
        chain.publish(seq, context, tag, mutation, includeAssets);
    });
}

void PrepChain::publishStep(const PrepChainContext &context, const PrepRunTag &tag, int step, const QString &text) const
{
    publish(tag.sequencer->next(), context, tag, {std::optional<qint64>(step), text, {}, {}});
}

void PrepChain::publishStatus(const PrepChainContext &context, const PrepRunTag &tag, const QString &text) const
{
    publish(tag.sequencer->next(), context, tag, {{}, text, {}, {}});
}

void PrepChain::publishExportFinished(const PrepChainContext &context, const PrepRunTag &tag,
                                      const QString &scope) const
{
    publishStatus(context, tag, QStringLiteral("Exported Final Cut ") + scope + QStringLiteral("-scoped FCPXML."));
}

void PrepChain::publishIndexSummary(const PrepChainContext &context, const PrepRunTag &tag, int readyCount,
                                    const QString &suffix) const
{
    publishStatus(context, tag,
                  QStringLiteral("Indexed ") + plural(readyCount, QStringLiteral("ready media item")) + QLatin1Char('.')
                      + suffix);
}

void PrepChain::publishScanResult(const PrepChainContext &context, const PrepRunTag &tag, int total,
                                  const QString &text) const
{
    publish(tag.sequencer->next(), context, tag, {{}, text, {}, qint64(total)});
}

void PrepChain::publishAnalysisTotals(const PrepChainContext &context, const PrepRunTag &tag, int total) const
{
    publish(tag.sequencer->next(), context, tag, {{}, {}, qint64(0), qint64(total)}, false, false);
}

void PrepChain::publishAnalysisHeldBack(const PrepChainContext &context, const PrepRunTag &tag, int pendingCount) const
{
    publish(tag.sequencer->next(), context, tag,
            {{},
             QStringLiteral("⚠️ Asset analysis was stopped — ") + plural(pendingCount, QStringLiteral("asset"))
                 + QStringLiteral(" still pending. Run Analyze to resume."),
             {},
             qint64(pendingCount)});
}

void PrepChain::publishWaitingForInFlightAnalysis(const PrepChainContext &context, const PrepRunTag &tag) const
{
    publishStatus(context, tag, QStringLiteral("Waiting for an in-flight asset analysis to finish…"));
}

void PrepChain::publishAnalysisSkippedRecentlyEnriched(const PrepChainContext &context, const PrepRunTag &tag) const
{
    publishStatus(context, tag, QStringLiteral("Skipping asset analysis — library was enriched recently."));
}

void PrepChain::publishNoPendingAnalysis(const PrepChainContext &context, const PrepRunTag &tag, int total) const
{
    publishScanResult(context, tag, total, QStringLiteral("Asset analysis not needed."));
}

void PrepChain::publishAnalysisCompletedByInFlightRun(const PrepChainContext &context, const PrepRunTag &tag) const
{
    publishScanResult(context, tag, 0, QStringLiteral("Asset analysis already completed by the in-flight run."));
}

void PrepChain::publishProjectSnapshotStart(const PrepChainContext &context, const PrepRunTag &tag,
                                            const QString &projectName) const
{
    publishStatus(context, tag, QStringLiteral("Capturing project snapshot for “") + projectName + QStringLiteral("”…"));
}

std::pair<PrepRunPublish, bool> PrepChain::analysisMutation(const QString &message, FCPEnrichLiveProgress &progress,
                                                             bool force, std::optional<qint64> count)
{
    const bool counted = !count && FCPEnrichLiveProgress::reportsFinishedAsset(message);
    const FCPEnrichLiveProgress::Completion completion = progress.recordCompletion(counted, force);
    std::optional<qint64> shown = count;
    if (!shown && counted && completion.completedCount)
        shown = *completion.completedCount;
    return {PrepRunPublish{{}, message, shown, {}}, completion.sendAssetsPatch};
}

void PrepChain::analysisProgressSink(const QString &message, const PrepChainContext &context, const PrepRunTag &tag,
                                     FCPEnrichLiveProgress &progress, bool force, std::optional<qint64> count) const
{
    auto [mutation, includeAssets] = analysisMutation(message, progress, force, count);
    publishDetached(context, tag, std::move(mutation), includeAssets);
}

QCoro::Task<> PrepChain::publishAnalysisOutcome(const QString &message, const PrepChainContext &context,
                                                const PrepRunTag &tag, FCPEnrichLiveProgress &progress,
                                                std::optional<qint64> count) const
{
    auto [mutation, includeAssets] = analysisMutation(message, progress, true, count);
    const std::uint64_t seq = tag.sequencer->next();
    // Awaited, unlike the progress lines: the chain's next step would otherwise publish first
    // and the closing line, now out of order, would be dropped unseen.
    QCoro::Task<> publishing = BlockingExecutor::shared().runBlocking(
        [chain = *this, seq, context, tag, mutation = std::move(mutation), includeAssets = includeAssets] {
            chain.publish(seq, context, tag, mutation, includeAssets);
        });
    co_await std::move(publishing);
}

std::function<void(int, int)> PrepChain::indexProgressSink(const PrepChainContext &context, const PrepRunTag &tag) const
{
    return [chain = *this, context, tag](int scanned, int found) {
        chain.publishDetached(context, tag,
                              {{},
                               QStringLiteral("Indexing files (%1 scanned, %2 media found)…").arg(scanned).arg(found),
                               {},
                               {}});
    };
}

void PrepChain::stageFrame(const PrepChainContext &context, const PrepRunState &state, int step,
                           const QString &text) const
{
    throwIfCancelled(state.tag.chainID, context.jobID);
    publishStep(context, state.tag, step, text);
}

QCoro::Task<> PrepChain::exportLibraryStage(const PrepChainContext &context, PrepRunState &state) const
{
    if (!state.bindingFacts)
        throw FCPPrepChainError::missingLibraryBinding(context.workspacePath);
    const FCPWorkspaceBindingFacts facts = *state.bindingFacts;
    const bool eventScoped = context.assetScope.value_or(QString()).trimmed().toLower() == QLatin1String("event")
        && facts.eventName && !facts.eventName->isEmpty();
    state.libraryScope = eventScoped ? QStringLiteral("event") : QStringLiteral("library");
    const QString scope = state.libraryScope;
    stageFrame(context, state, 2, QStringLiteral("Exporting Final Cut ") + scope + QStringLiteral("-scoped FCPXML…"));

    const FCPBrokerExportCLI::ExportResult result = co_await FCPBrokerExportCLI::exportFCPXML(
        facts.libraryPath, scope, std::nullopt, facts.eventName, context.accessToken, state.tag.normalizedWorkspacePath);
    if (result.xml) {
        state.libraryExportXML = result.xml;
        state.libraryExportDegraded = false;
        publishExportFinished(context, state.tag, scope);
        co_return;
    }
    publishStatus(context, state.tag,
                  QStringLiteral("⚠️ Final Cut ") + scope + QStringLiteral("-scoped export unavailable (exit ")
                      + QString::number(result.exitCode)
                      + QStringLiteral("); indexing on-disk media only, without Final Cut browser metadata."));
    state.libraryExportXML = FCPBrokerExportCLI::synthesizedLibraryFCPXML(facts.libraryPath, scope, facts.eventName);
    state.libraryExportDegraded = true;
}

QMap<QString, QString> PrepChain::finalCutEnvironment(const FCPWorkspaceBindingFacts &facts,
                                                      const FCPResolvedTurnTarget &target)
{
    QMap<QString, QString> environment;
    environment.insert(QStringLiteral("QUORVEL_FCP_LIBRARY_PATH"), facts.libraryPath);
    environment.insert(QStringLiteral("QUORVEL_FCP_CONTEXT_KIND"), target.kind);
    const std::optional<QString> eventName = target.eventName ? target.eventName : facts.eventName;
    if (eventName && !eventName->trimmed().isEmpty())
        environment.insert(QStringLiteral("QUORVEL_FCP_EVENT_NAME"), *eventName);
    if (target.kind == QLatin1String("project") && target.projectName && !target.projectName->isEmpty())
        environment.insert(QStringLiteral("QUORVEL_FCP_PROJECT_NAME"), *target.projectName);
    return environment;
}

QCoro::Task<> PrepChain::runAgentTurn(const PrepChainContext &context, PrepRunState &state) const
{
    stageFrame(context, state, 9, QStringLiteral("Running agent turn…"));
    if (!state.turnTarget || !state.librarySnapshotPath || !state.bindingFacts)
        throw FCPPrepChainError::missingTurnFields();
    FCPTurnRunContext turn{context.workspacePath, context.accessToken,  context.userId,
                           context.jobID,         context.threadID,     context.agentBinding,
                           context.prompt,        context.displayPrompt, context.eventSink};
    FCPTurnRunEnvironment environment{finalCutEnvironment(*state.bindingFacts, *state.turnTarget),
                                      *state.librarySnapshotPath, state.projectSnapshotPath};
    co_await m_runTurn(std::move(turn), std::move(environment));
}

} // namespace quorvel
