#pragma once

// The decisions about live chat turns: admit, adopt, claim a follow-up, cancel, look up.
// Each decision is one operation of the runtime data store.

#include "final-cut-agent/intents/FCPBrokerRuntimeData.h"
#include "final-cut-agent/intents/FCPTurnRegistryError.h"
#include "shared/protocol/ChatModels.h"

#include <exception>
#include <functional>
#include <variant>

namespace quorvel {

class FCPBrokerRuntimeDataStore;

class FCPTurnRegistryCoordinator {
public:
    struct Adopted { FCPView::Chat::ActiveTurn activeTurn; };
    struct ThreadBusy { QUuid threadID; };
    struct Cancelled {};
    using AdoptOutcome = std::variant<Adopted, ThreadBusy, Cancelled>;

    struct Claimed { QString prompt; FCPView::Chat::ActiveTurn activeTurn; };
    struct ConnectionInvalidated { qsizetype discardedCount = 0; };
    struct QueueEmpty {};
    struct ThreadTakenByAnotherTurn {};
    using QueuedTurnClaim = std::variant<Claimed, ConnectionInvalidated, QueueEmpty, ThreadTakenByAnotherTurn>;

    // Cancels the in-flight media analysis of a workspace when this job owns it. The analysis
    // coordinator installs it; without one there is nothing to cancel.
    using AnalysisCanceller = std::function<void(const QString &workspacePath, const QUuid &jobID)>;

    explicit FCPTurnRegistryCoordinator(FCPBrokerRuntimeDataStore &store);
    static FCPTurnRegistryCoordinator shared();

    static void setAnalysisCanceller(AnalysisCanceller canceller);

    void registerHeldRequest(const QUuid &jobID, const QString &workspacePath) const;
    // Throws turnAlreadyActiveForThread when any workspace has a turn on the thread.
    FCPView::Chat::ActiveTurn registerTurn(const QUuid &jobID, const QUuid &threadID, const QString &workspacePath,
                                           const QString &statusText) const;
    AdoptOutcome adoptTurn(const QUuid &jobID, const QString &workspacePath, const FCPTurnDriverHandle &driver,
                           const QUuid &threadID) const;
    QueuedTurnClaim claimQueuedTurn(const QUuid &threadID, const QUuid &jobID, const QString &workspacePath) const;
    // False when the job holds no request and nothing was cancelled.
    bool cancelTurn(const QUuid &jobID, FCPTurnCancellationOrigin origin) const;
    void throwIfCancelled(const QUuid &jobID) const;
    bool wasCancelledByUser(const QUuid &jobID) const;
    std::optional<FCPView::Chat::ActiveTurn> activeTurn(const std::optional<QUuid> &threadID,
                                                        const QString &workspacePath) const;

    static ChatInterruptionStatus interruptionStatus(const std::exception_ptr &error);
    // What the transcript keeps of a turn that ended with `error`: the error's line when the turn
    // failed, so that a reopened chat says why; nothing for a turn that was stopped.
    static QString transcriptReason(const std::exception_ptr &error);

private:
    FCPBrokerRuntimeDataStore &m_store;
};

} // namespace quorvel
