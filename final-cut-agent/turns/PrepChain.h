#pragma once

#include "final-cut-agent/intents/FCPBrokerRuntimeData.h"
#include "final-cut-agent/turns/FCPTurnRun.h"
#include "final-cut-agent/turns/PrepChainContext.h"

#include <QCoroTask>

#include <functional>
#include <optional>

namespace quorvel {

class FCPBrokerRuntimeDataStore;

// Runs the preparation of a Final Cut workspace as a registered chain of stages: registers the
// run in the runtime data store, hands its state to the stages, publishes their progress to the
// panel in order, and retires the run however it ends.
class PrepChain {
public:
    using Body = std::function<QCoro::Task<>(PrepRunState &)>;
    // Runs the agent turn once the workspace is prepared.
    using TurnRunner = std::function<QCoro::Task<>(FCPTurnRunContext, FCPTurnRunEnvironment)>;
    // The workspace's assets section for a publish that asks for it.
    using AssetsReader = std::function<FCPView::Assets(const QString &workspacePath)>;

    // The chat turn runner as the turn dispatch's last stage calls it.
    static TurnRunner turnRunner(std::shared_ptr<const FCPTurnRun> run);

    static constexpr const char *kRegistrationStatus = "Preparing your Final Cut workspace…";

    // The stages a turn dispatch runs before the agent turn (shape check to turn snapshots).
    using TurnPreparation = std::function<QCoro::Task<>(const PrepChainContext &, PrepRunState &)>;

    explicit PrepChain(FCPBrokerRuntimeDataStore &store, TurnRunner runTurn = {}, TurnPreparation prepareTurn = {},
                       AssetsReader readAssets = {});

    // Registers a chain, awaits the body with its state and retires the chain on every exit;
    // the body's error reaches the caller unchanged.
    QCoro::Task<> registerAndRun(QString workspacePath, FCPView::Prep::Recipe recipe, bool blocksChat, Body body) const;
    // Fails with missingTurnFields, registering nothing, unless the context names a prompt, a
    // thread and an agent binding.
    QCoro::Task<> runTurnDispatch(PrepChainContext context) const;

    // Marks the workspace's chains cancelled, except those of the spared recipe; true when it
    // marked any. Takes effect at each chain's next stage boundary.
    bool cancelChains(const QString &workspacePath, std::optional<FCPView::Prep::Recipe> sparing) const;
    // The two checks every stage starts with: the job is still live, then its chain is not
    // cancelled.
    void throwIfCancelled(const QUuid &chainID, const QUuid &jobID) const;

    // The common path of every publish. The caller took seq from the run's sequencer when the
    // progress happened.
    void publish(std::uint64_t seq, const PrepChainContext &context, const PrepRunTag &tag,
                 const PrepRunPublish &mutation, bool includeAssets = false, bool emitEvents = true) const;
    // Takes a seq now and publishes on its own task: for progress callbacks that must not wait.
    void publishDetached(const PrepChainContext &context, const PrepRunTag &tag, PrepRunPublish mutation,
                         bool includeAssets = false) const;

    void publishStep(const PrepChainContext &context, const PrepRunTag &tag, int step, const QString &text) const;
    void publishStatus(const PrepChainContext &context, const PrepRunTag &tag, const QString &text) const;
    void publishExportFinished(const PrepChainContext &context, const PrepRunTag &tag, const QString &scope) const;
    void publishIndexSummary(const PrepChainContext &context, const PrepRunTag &tag, int readyCount,
                             const QString &suffix) const;
    void publishScanResult(const PrepChainContext &context, const PrepRunTag &tag, int total, const QString &text) const;
    void publishAnalysisTotals(const PrepChainContext &context, const PrepRunTag &tag, int total) const;
    void publishAnalysisHeldBack(const PrepChainContext &context, const PrepRunTag &tag, int pendingCount) const;
    // The media indexer's (scanned, found) callback.
    std::function<void(int scanned, int found)> indexProgressSink(const PrepChainContext &context,
                                                                  const PrepRunTag &tag) const;

    // The start of every stage: the cancellation checks, then the step publish.
    void stageFrame(const PrepChainContext &context, const PrepRunState &state, int step, const QString &text) const;
    // Exports the bound library (or its event) as FCPXML; when the tool gives no document the
    // chain goes on with a minimal library document and the media on disk.
    QCoro::Task<> exportLibraryStage(const PrepChainContext &context, PrepRunState &state) const;
    // The last stage of a turn dispatch: hands the prepared workspace to the agent turn.
    QCoro::Task<> runAgentTurn(const PrepChainContext &context, PrepRunState &state) const;
    // The variables that tell the agent which library, event and project it works on.
    static QMap<QString, QString> finalCutEnvironment(const FCPWorkspaceBindingFacts &facts,
                                                      const FCPResolvedTurnTarget &target);

private:
    FCPBrokerRuntimeDataStore &m_store;
    TurnRunner m_runTurn;
    TurnPreparation m_prepareTurn;
    AssetsReader m_readAssets;
};

} // namespace quorvel
