#pragma once

#include "final-cut-agent/broker/BrokerServingParts.h"
#include "final-cut-agent/turns/FinalCutAgentBrokerWorkflowRegistry.h"
#include "final-cut-agent/turns/FinalCutWorkspaceLifecycleQueues.h"
#include "final-cut-agent/turns/QuorvelFCPAgentRuntime.h"
#include "platform/foundation/CancellationToken.h"
#include "platform/foundation/TaskScope.h"

#include <QUrl>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace quorvel {

class FinalCutAgentBrokerJob;
class QuorvelFCPWorkflowLocalAPIServer;

// The broker's request-and-reply channel: workspace snapshots and turn preflights on
// per-workspace lifecycle queues, turns with their jobs in the workflow registry, and the
// stand-alone smoke server of the local tool interface. A smoke server and a turn exclude each
// other: localAPISmokeLock is always taken before the registry's lock. The turns, their clean-ups
// and cancellations run on the main thread and are owned here: requests that go away (on the
// main thread) end them, and hand each running agent's stop to its runtime.
class FinalCutAgentBrokerRequests final : public BrokerRequestServing,
                                          public std::enable_shared_from_this<FinalCutAgentBrokerRequests> {
public:
    struct Services {
        // The runtime of one job; the in-process OpenCode runtime when empty.
        std::function<std::shared_ptr<QuorvelFCPAgentRuntime>(const std::optional<QUrl> &backendURL)> makeRuntime;
        FinalCutAgentBrokerWorkflowRegistry::Clock now = std::chrono::steady_clock::now;
        // How soon a turn preflight waiting behind another turn of its workspace checks again. It
        // waits as long as that turn awaits its start: the registry's pruning of stale
        // reservations ends a wait for one that never starts.
        std::chrono::milliseconds preflightRetryInterval{250};
    };

    static constexpr quint16 localAPIStartingPort = 19876;

    static std::shared_ptr<FinalCutAgentBrokerRequests> create();
    static std::shared_ptr<FinalCutAgentBrokerRequests> create(Services services);

    void workspaceSnapshot(const QByteArray &requestData, BrokerEventSink eventSink,
                           std::function<void(const QuorvelFinalCutWorkspaceSnapshotReply &)> reply) override;
    QuorvelFinalCutAgentBrokerReply startTurn(const QByteArray &requestData, BrokerEventSink eventSink) override;
    void cancelTurn(const QString &jobID, std::function<void(const QuorvelFinalCutAgentBrokerReply &)> reply) override;
    QuorvelFinalCutLocalAPISmokeReply startLocalAPISmoke(const QByteArray &requestData) override;
    QuorvelFinalCutAgentBrokerReply stopLocalAPISmoke(const QString &jobID) override;

    FinalCutAgentBrokerWorkflowRegistry &registry() { return m_registry; }

    // Whether a server was registered under the job id (exact match) and is now stopped.
    bool stopLocalAPISmokeServer(const QString &jobID);
    // The hold time of a smoke server: at least 1 s, 120 s when absent, at most 600 s.
    static std::chrono::milliseconds smokeHoldTime(const std::optional<double> &holdSeconds);
    // The sign-in of a turn: the token trimmed, and the user id, else the token's subject.
    static std::pair<std::optional<QString>, std::optional<QString>>
    resolveSignInSession(const std::optional<QString> &accessToken, const std::optional<QString> &userID);

private:
    explicit FinalCutAgentBrokerRequests(Services services);

    // Snapshots and turn preflights, on the workspace's lifecycle queue.
    using SnapshotReplyBlock = std::function<void(const QuorvelFinalCutWorkspaceSnapshotReply &)>;
    // Runs `snapshot` as a child of the requests `weak` names, holding nothing of them while it
    // waits; a snapshot whose requests went before or during its run is answered that the broker
    // stopped.
    static QCoro::Task<> runSnapshotInScope(std::weak_ptr<FinalCutAgentBrokerRequests> weak, QString workspacePath,
                                            SnapshotReplyBlock reply,
                                            std::function<QCoro::Task<>(FinalCutAgentBrokerRequests &)> snapshot);
    QCoro::Task<> runQueuedWorkspaceSnapshot(QuorvelFinalCutWorkspaceSnapshotRequest request, std::optional<QString> jobID,
                                             BrokerEventSink eventSink, SnapshotReplyBlock reply);
    QCoro::Task<> runReservedWorkspaceSnapshot(QuorvelFinalCutWorkspaceSnapshotRequest request, QString jobID,
                                               BrokerEventSink eventSink, bool waitNoticeSent, SnapshotReplyBlock reply);
    void requeueReservedWorkspaceSnapshot(QuorvelFinalCutWorkspaceSnapshotRequest request, QString jobID,
                                          BrokerEventSink eventSink, SnapshotReplyBlock reply);

    // Turns.
    std::optional<QString> startRefusal(const QuorvelFinalCutAgentTurnRequest &request, const BrokerEventSink &eventSink);
    QCoro::Task<> turnTask(std::shared_ptr<FinalCutAgentBrokerJob> job, QuorvelFinalCutAgentTurnRequest request,
                           CancellationToken cancellation);
    QCoro::Task<> awaitCleanup(std::shared_ptr<FinalCutAgentBrokerJob> job);
    QCoro::Task<> runCleanup(std::shared_ptr<FinalCutAgentBrokerJob> job, OneShot<> done);
    QCoro::Task<> answerCancellation(std::shared_ptr<FinalCutAgentBrokerJob> job,
                                     std::function<void(const QuorvelFinalCutAgentBrokerReply &)> reply);
    void recordTranscript(const FinalCutAgentBrokerJob &job, bool interrupted, const std::optional<QString> &answer,
                          const QString &failurePrefix);

    const Services m_services;
    FinalCutAgentBrokerWorkflowRegistry m_registry;
    FinalCutWorkspaceLifecycleQueues m_workspaceLifecycleQueues;
    std::mutex m_localAPISmokeLock;
    std::map<QString, std::shared_ptr<QuorvelFCPWorkflowLocalAPIServer>> m_localAPISmokeServers;  // ascending ids
    TaskScope m_tasks{QStringLiteral("FinalCutAgentBrokerRequests")}; // last: the turns end before what they read goes
};

} // namespace quorvel
