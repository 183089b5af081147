#pragma once

#include "final-cut-agent/intents/FCPBrokerRuntimeData.h"
#include "final-cut-agent/turns/FCPTurnRun.h"
#include "final-cut-agent/turns/PrepChainContext.h"

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

namespace quorvel {

class FCPBrokerRuntimeDataStore;
class FCPEnrichLiveProgress;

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

    // The stages a turn dispatch runs before the agent turn (shape check to turn snapshots);
    // empty: the stages of this class.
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
    // The first of the two: the job's held chat request, when it has one, was not cancelled.
    void throwIfJobCancelled(const QUuid &jobID) const;

    static std::pair<PrepRunPublish, bool> analysisMutation(const QString &message, FCPEnrichLiveProgress &progress,
                                                            bool force, std::optional<qint64> count);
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
    void publishWaitingForInFlightAnalysis(const PrepChainContext &context, const PrepRunTag &tag) const;
    void publishAnalysisSkippedRecentlyEnriched(const PrepChainContext &context, const PrepRunTag &tag) const;
    void publishNoPendingAnalysis(const PrepChainContext &context, const PrepRunTag &tag, int total) const;
    void publishAnalysisCompletedByInFlightRun(const PrepChainContext &context, const PrepRunTag &tag) const;
    void publishProjectSnapshotStart(const PrepChainContext &context, const PrepRunTag &tag,
                                     const QString &projectName) const;
    // One message of an analysis run into the chain that started it: the message becomes the
    // status text, a finished asset moves the analysed count, and the assets section rides
    // along when the run's pacing says so (always with force). Never waits.
    void analysisProgressSink(const QString &message, const PrepChainContext &context, const PrepRunTag &tag,
                              FCPEnrichLiveProgress &progress, bool force, std::optional<qint64> count) const;
    // The closing message of a run, published before the chain moves on.
    QCoro::Task<> publishAnalysisOutcome(const QString &message, const PrepChainContext &context, const PrepRunTag &tag,
                                         FCPEnrichLiveProgress &progress, std::optional<qint64> count) const;
    // The media indexer's (scanned, found) callback.
    std::function<void(int scanned, int found)> indexProgressSink(const PrepChainContext &context,
                                                                  const PrepRunTag &tag) const;

    // The recipes.
    QCoro::Task<> refreshStages(const PrepChainContext &context, PrepRunState &state) const;
    QCoro::Task<> analyzeStages(const PrepChainContext &context, PrepRunState &state) const;
    QCoro::Task<> turnDispatchStages(const PrepChainContext &context, PrepRunState &state) const;

    // The start of every stage: the cancellation checks, then the step publish.
    void stageFrame(const PrepChainContext &context, const PrepRunState &state, int step, const QString &text) const;
    // 1: the folders, a fresh workspace.json when there is none, the seeded instruction files,
    // and the library, event and project the run works on.
    QCoro::Task<> checkWorkspaceShape(const PrepChainContext &context, PrepRunState &state) const;
    // The request's library wins over the stored one; event and project come from workspace.json.
    static FCPWorkspaceBindingFacts resolveBindingFacts(const PrepChainContext &context);
    // 2: exports the bound library (or its event) as FCPXML; when the tool gives no document the
    // chain goes on with a minimal library document and the media on disk.
    QCoro::Task<> exportLibraryStage(const PrepChainContext &context, PrepRunState &state) const;
    // 3: the library FCPXML and workspace.json, under the workspace's metadata lock.
    QCoro::Task<> writeLibrarySidecar(const PrepChainContext &context, PrepRunState &state) const;
    // 4: rebuilds the media manifest on the workspace's manifest queue.
    QCoro::Task<> indexMedia(const PrepChainContext &context, PrepRunState &state) const;
    // 5, then 6 and 7 when analysis is due.
    QCoro::Task<> runAssetStage(const PrepChainContext &context, PrepRunState &state, bool explicitRequest) const;
    QCoro::Task<> scanAssets(const PrepChainContext &context, PrepRunState &state) const;
    // 6: true unless the analysis it ran or waited for ended cancelled or was held back.
    QCoro::Task<bool> analyzeAssets(const PrepChainContext &context, PrepRunState &state, bool explicitRequest) const;
    QCoro::Task<> publishAssetManifest(const PrepChainContext &context, PrepRunState &state) const;
    // 8: the per-thread library (and project) snapshots of this turn.
    QCoro::Task<> captureTurnSnapshot(const PrepChainContext &context, PrepRunState &state) const;
    // The last stage of a turn dispatch: hands the prepared workspace to the agent turn.
    QCoro::Task<> runAgentTurn(const PrepChainContext &context, PrepRunState &state) const;
    // The variables that tell the agent which library, event and project it works on.
    static QMap<QString, QString> finalCutEnvironment(const FCPWorkspaceBindingFacts &facts,
                                                      const FCPResolvedTurnTarget &target);

    // Assets neither analysed nor skipped under the workspace's event policy.
    static int pendingAnalysisCount(const QString &workspacePath);
    // A turn dispatch skips analysis this soon after the workspace's last completed one.
    static constexpr std::chrono::seconds recentEnrichmentWindow{20};

private:
    FCPBrokerRuntimeDataStore &m_store;
    TurnRunner m_runTurn;
    TurnPreparation m_prepareTurn;
    AssetsReader m_readAssets;
};

} // namespace quorvel
