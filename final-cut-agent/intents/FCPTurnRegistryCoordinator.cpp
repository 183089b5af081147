/*
 * Keeps the records of agent turns in the runtime data store and moves them through their phases.
 * A turn is registered or claimed from the queue while it prepares, then adopted once its driver
 * exists, which marks it as running. Checks and the changes that depend on them share one perform
 * call, so a thread doesn't get two turns from racing callers. Cancelling marks the turn in the
 * store first and only then stops the driver and the analysis, outside that call. Preparation code
 * learns of a cancel through throwIfCancelled.
 */
#include "final-cut-agent/intents/FCPTurnRegistryCoordinator.h"

#include "final-cut-agent/intents/FCPBrokerRuntimeDataStore.h"
#include "platform/foundation/CancelledError.h"
#include "shared/config/ErrorText.h"

#include <mutex>

namespace quorvel {
namespace {

const QString kPreparingText = QStringLiteral("Preparing your Final Cut workspace…");
const QString kRunningText = QStringLiteral("Running agent turn…");

// Guards the analysis canceller, which is process-wide and not part of the store.
std::mutex &cancellerMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Read or assign the returned reference only while holding cancellerMutex.
FCPTurnRegistryCoordinator::AnalysisCanceller &analysisCanceller()
{
    static FCPTurnRegistryCoordinator::AnalysisCanceller canceller;
    return canceller;
}

} // namespace

// Holds a reference and no state of its own, so coordinators made for the same store are
// interchangeable; the store must outlive them.
FCPTurnRegistryCoordinator::FCPTurnRegistryCoordinator(FCPBrokerRuntimeDataStore &store) : m_store(store) {}

FCPTurnRegistryCoordinator FCPTurnRegistryCoordinator::shared()
{
    return FCPTurnRegistryCoordinator(FCPBrokerRuntimeDataStore::shared());
}

// Replaces the previous canceller; an empty function turns the analysis step of cancelTurn off.
void FCPTurnRegistryCoordinator::setAnalysisCanceller(AnalysisCanceller canceller)
{
    std::lock_guard guard(cancellerMutex());
    analysisCanceller() = std::move(canceller);
}

// Enters the job with no cancellation origin yet. That entry is what throwIfCancelled and
// wasCancelledByUser consult, so a job never held counts as not cancelled.
void FCPTurnRegistryCoordinator::registerHeldRequest(const QUuid &jobID, const QString &workspacePath) const
{
    const QString path = standardizedWorkspacePath(workspacePath);
    m_store.perform([&](FCPBrokerRuntimeData &data) {
        data.heldTurnRequests.insert(jobID, FCPHeldTurnRequestState{path, std::nullopt});
    });
}

// Starts a record in the exporting phase, before a driver exists. Throws when the thread already
// has a record, and leaves that record untouched.
FCPView::Chat::ActiveTurn FCPTurnRegistryCoordinator::registerTurn(const QUuid &jobID, const QUuid &threadID,
                                                                   const QString &workspacePath,
                                                                   const QString &statusText) const
{
    const FCPTurnRecord record{jobID, threadID, standardizedWorkspacePath(workspacePath),
                               FCPView::Chat::TurnPhase::exporting, statusText};
    const bool registered = m_store.perform([&](FCPBrokerRuntimeData &data) {
        if (data.hasRecordOnThread(threadID))
            return false;
        data.turnRegistry.records.insert(jobID, record);
        return true;
    });
    if (!registered)
        throw FCPTurnRegistryError::turnAlreadyActiveForThread(threadID);
    return record.activeTurn();
}

// Attaches the driver and marks the turn as running. A record under this job ID is updated in
// place; without one a new record is made, provided the thread is free.
FCPTurnRegistryCoordinator::AdoptOutcome
FCPTurnRegistryCoordinator::adoptTurn(const QUuid &jobID, const QString &workspacePath,
                                      const FCPTurnDriverHandle &driver, const QUuid &threadID) const
{
    const QString path = standardizedWorkspacePath(workspacePath);
    return m_store.perform([&](FCPBrokerRuntimeData &data) -> AdoptOutcome {
        auto found = data.turnRegistry.records.find(jobID);
        if (found != data.turnRegistry.records.end()) {
            // A cancel may arrive during preparation, when there is no driver to stop. Returning
            // Cancelled without storing the driver keeps that cancel from being overwritten by the
            // running phase.
            if (found->phase == FCPView::Chat::TurnPhase::cancelling)
                return Cancelled{};
            found->phase = FCPView::Chat::TurnPhase::running;
            found->statusText = kRunningText;
            data.turnDrivers.insert(jobID, driver);
            return Adopted{found->activeTurn()};
        }
        if (data.hasRecordOnThread(threadID))
            return ThreadBusy{threadID};
        const FCPTurnRecord record{jobID, threadID, path, FCPView::Chat::TurnPhase::running, kRunningText};
        data.turnRegistry.records.insert(jobID, record);
        data.turnDrivers.insert(jobID, driver);
        return Adopted{record.activeTurn()};
    });
}

// Takes the next follow-up for a thread and registers it as a turn in the same step. A thread that
// still has a record is reported first, with its queue left as it was.
FCPTurnRegistryCoordinator::QueuedTurnClaim
FCPTurnRegistryCoordinator::claimQueuedTurn(const QUuid &threadID, const QUuid &jobID,
                                            const QString &workspacePath) const
{
    const QString path = standardizedWorkspacePath(workspacePath);
    return m_store.perform([&](FCPBrokerRuntimeData &data) -> QueuedTurnClaim {
        if (data.hasRecordOnThread(threadID))
            return ThreadTakenByAnotherTurn{};
        // With the connection gone, the whole queue is dropped and its size returned: three
        // waiting prompts give ConnectionInvalidated{3}. After a user's cancel the origin is
        // cleared instead, since the follow-up runs under this job ID and throwIfCancelled would
        // otherwise stop it too.
        auto held = data.heldTurnRequests.find(jobID);
        if (held != data.heldTurnRequests.end() && held->cancellationOrigin) {
            if (*held->cancellationOrigin == FCPTurnCancellationOrigin::connectionInvalidated)
                return ConnectionInvalidated{data.queuedPromptsByThreadID.take(threadID).size()};
            // A user's cancel stops the turn that ran, not the follow-ups queued behind it.
            held->cancellationOrigin.reset();
        }
        auto queue = data.queuedPromptsByThreadID.find(threadID);
        if (queue == data.queuedPromptsByThreadID.end() || queue->isEmpty())
            return QueueEmpty{};
        // First in, first out: from "A", "B" this claim takes "A", and the next one takes "B" and
        // removes the thread's entry, so no empty list is left behind.
        const QString prompt = queue->takeFirst();
        if (queue->isEmpty())
            data.queuedPromptsByThreadID.erase(queue);
        const FCPTurnRecord record{jobID, threadID, path, FCPView::Chat::TurnPhase::exporting, kPreparingText};
        data.turnRegistry.records.insert(jobID, record);
        return Claimed{prompt, record.activeTurn()};
    });
}

// Returns false when the store finds nothing to mark for the job. True means that the cancel was
// recorded, even if no driver was there to stop yet.
bool FCPTurnRegistryCoordinator::cancelTurn(const QUuid &jobID, FCPTurnCancellationOrigin origin) const
{
    const auto marked = m_store.perform(
        [&](FCPBrokerRuntimeData &data) { return data.markCancellation(jobID, origin); });
    if (!marked)
        return false;
    // The handle is null until a driver has been adopted. The driver is called outside perform, so
    // stopping an agent doesn't happen inside the store's closure.
    if (marked->second)
        marked->second->cancel();
    // Copied under the lock and called after its release: the mutex isn't recursive, so a
    // canceller that called setAnalysisCanceller would otherwise deadlock.
    AnalysisCanceller canceller;
    {
        std::lock_guard guard(cancellerMutex());
        canceller = analysisCanceller();
    }
    if (canceller)
        canceller(marked->first, jobID);
    return true;
}

// A checkpoint for work done before the agent runs; it looks at the held request and not at the
// turn's phase, and either origin makes it throw.
void FCPTurnRegistryCoordinator::throwIfCancelled(const QUuid &jobID) const
{
    const bool cancelled = m_store.perform([&](FCPBrokerRuntimeData &data) {
        const auto held = data.heldTurnRequests.constFind(jobID);
        return held != data.heldTurnRequests.constEnd() && held->cancellationOrigin.has_value();
    });
    if (cancelled)
        throw FCPTurnRegistryError::cancelled(jobID);
}

// False for an invalidated connection and for a job that isn't held or has no origin, as an empty
// optional never equals a value.
bool FCPTurnRegistryCoordinator::wasCancelledByUser(const QUuid &jobID) const
{
    return m_store.perform([&](FCPBrokerRuntimeData &data) {
        const auto held = data.heldTurnRequests.constFind(jobID);
        return held != data.heldTurnRequests.constEnd()
            && held->cancellationOrigin == FCPTurnCancellationOrigin::userRequested;
    });
}

std::optional<FCPView::Chat::ActiveTurn>
FCPTurnRegistryCoordinator::activeTurn(const std::optional<QUuid> &threadID, const QString &workspacePath) const
{
    if (!threadID)
        return std::nullopt;
    const QString path = standardizedWorkspacePath(workspacePath);
    // Both path and thread must match. Records store standardized paths, so the path asked for is
    // standardized too before the comparison.
    return m_store.perform([&](FCPBrokerRuntimeData &data) -> std::optional<FCPView::Chat::ActiveTurn> {
        for (const auto &record : data.turnRegistry.records)
            if (record.workspacePath == path && record.threadID == threadID)
                return record.activeTurn();
        return std::nullopt;
    });
}

// Rethrows the error to sort it by type, so the pointer must hold an exception. Both cancelled
// cases of the registry and CancelledError count as interrupted, everything else as failed.
ChatInterruptionStatus FCPTurnRegistryCoordinator::interruptionStatus(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const FCPTurnRegistryError &registryError) {
        const auto errorCase = registryError.errorCase();
        return errorCase == FCPTurnRegistryError::Case::cancelled
                || errorCase == FCPTurnRegistryError::Case::cancelledDuringPrep
            ? ChatInterruptionStatus::interrupted
            : ChatInterruptionStatus::failed;
    } catch (const CancelledError &) {
        return ChatInterruptionStatus::interrupted;
    } catch (...) {
        return ChatInterruptionStatus::failed;
    }
}

// Empty for an interruption, so that only real failures give a reason for the transcript.
QString FCPTurnRegistryCoordinator::transcriptReason(const std::exception_ptr &error)
{
    return interruptionStatus(error) == ChatInterruptionStatus::failed ? errorText(error) : QString();
}

} // namespace quorvel
