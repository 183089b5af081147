#pragma once

#include <QHash>
#include <QString>
#include <QUuid>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>

namespace quorvel {

class FinalCutAgentBrokerJob;

enum class FinalCutBrokerTurnPhase { syncingWorkspace, preprocessingAssets, workspacePreparedAwaitingAgent, runningAgent, cancelling };

struct FinalCutBrokerTurnRecord {
    QString jobID;
    QUuid threadID;
    QString workspaceURL;  // standardized
    FinalCutBrokerTurnPhase phase = FinalCutBrokerTurnPhase::syncingWorkspace;
    std::shared_ptr<FinalCutAgentBrokerJob> job;
    std::chrono::steady_clock::time_point reservedAt;
    std::optional<std::chrono::steady_clock::time_point> preparedAt;
};

// The turns of the broker's request-and-reply channel, one per chat thread at a time: reserved
// by a workspace preflight, started by a turn start, removed when the job ends, is cancelled
// before it had a job, fails before its agent started, or is left unstarted too long. Any
// thread may call it; one lock guards the table, and a refusal leaves the table unchanged.
class FinalCutAgentBrokerWorkflowRegistry {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr std::chrono::seconds preparedStaleAfter{120};
    static constexpr std::chrono::seconds reservedStaleAfter{1800};

    struct NoTurn {};
    struct RemovedReservation {};
    using CancelResult = std::variant<NoTurn, RemovedReservation, std::shared_ptr<FinalCutAgentBrokerJob>>;

    explicit FinalCutAgentBrokerWorkflowRegistry(Clock now = std::chrono::steady_clock::now);

    // Each gives the refusal's text, or nothing when it went through.
    std::optional<QString> reserveTurn(const QString &jobID, const QUuid &threadID, const QString &workspaceURL);
    std::optional<QString> beginAssetPreprocessing(const QString &jobID);
    std::optional<QString> validateReservation(const QString &jobID, const QUuid &threadID);
    std::optional<QString> beginAgentRun(const std::shared_ptr<FinalCutAgentBrokerJob> &job);

    void releaseReservation(const QString &jobID, const QUuid &threadID);
    void dropUnstartedReservation(const QString &jobID);
    void removeTurn(const QString &jobID);

    std::optional<FinalCutBrokerTurnRecord> record(const QString &jobID);
    std::shared_ptr<FinalCutAgentBrokerJob> job(const QString &jobID);
    CancelResult markCancelling(const QString &jobID);

    bool hasPreparingTurn(const QString &workspaceURL, const std::optional<QString> &excludingJobID);
    bool hasPreparingTurn(const std::optional<QString> &sameWorkspaceAsJobID);
    bool hasTurnPastPreprocessing();
    int activeTurnCount();

    static bool isAwaitingAgentStart(const QString &phaseName);
    static QString phaseName(FinalCutBrokerTurnPhase phase);

private:
    // With m_lock held.
    void pruneStaleReservations(std::chrono::steady_clock::time_point now);
    std::optional<QString> startRefusal(const QString &jobID, const QUuid &threadID) const;

    const Clock m_now;
    std::mutex m_lock;
    QHash<QString, FinalCutBrokerTurnRecord> m_turnsByJobID;
};

} // namespace quorvel
