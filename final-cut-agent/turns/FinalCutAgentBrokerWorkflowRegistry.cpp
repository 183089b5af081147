/*
 * Tracks chat turns in a hash keyed by job ID and moves each one through its phases under a single
 * mutex. reserveTurn creates a record without a job, beginAssetPreprocessing advances it, and
 * beginAgentRun attaches the job once startRefusal has nothing against it. Whether a record has a
 * job decides how it can leave: jobless ones can expire, be released or be erased by a cancel,
 * while one with a job stays until removeTurn. Expired records go when a later reservation or one
 * of the summary queries calls pruneStaleReservations, as no timer runs here.
 */
#include "final-cut-agent/turns/FinalCutAgentBrokerWorkflowRegistry.h"

#include "final-cut-agent/broker/FinalCutAgentBrokerJob.h"
#include "platform/foundation/Paths.h"

namespace quorvel {

namespace {

using Phase = FinalCutBrokerTurnPhase;

// A turn still in syncingWorkspace does not count as preparing, so it neither passes startRefusal
// nor shows up in hasPreparingTurn.
bool isPreparing(Phase phase)
{
    return phase == Phase::preprocessingAssets || phase == Phase::workspacePreparedAwaitingAgent;
}

} // namespace

FinalCutAgentBrokerWorkflowRegistry::FinalCutAgentBrokerWorkflowRegistry(Clock now)
    : m_now(std::move(now))
{
}

// isAwaitingAgentStart compares against these same strings, so a renamed phase has to change in
// both places.
QString FinalCutAgentBrokerWorkflowRegistry::phaseName(FinalCutBrokerTurnPhase phase)
{
    switch (phase) {
    case Phase::syncingWorkspace:
        return QStringLiteral("syncingWorkspace");
    case Phase::preprocessingAssets:
        return QStringLiteral("preprocessingAssets");
    case Phase::workspacePreparedAwaitingAgent:
        return QStringLiteral("workspacePreparedAwaitingAgent");
    case Phase::runningAgent:
        return QStringLiteral("runningAgent");
    case Phase::cancelling:
        return QStringLiteral("cancelling");
    }
    return {};
}

// The textual twin of isPreparing, for callers that hold a phase name instead of the enum value.
bool FinalCutAgentBrokerWorkflowRegistry::isAwaitingAgentStart(const QString &phaseName)
{
    return phaseName == QLatin1String("workspacePreparedAwaitingAgent") || phaseName == QLatin1String("preprocessingAssets");
}

void FinalCutAgentBrokerWorkflowRegistry::pruneStaleReservations(std::chrono::steady_clock::time_point now)
{
    // The loop header has no increment because erase already returns the next element; advancing
    // again would skip a record.
    for (auto it = m_turnsByJobID.begin(); it != m_turnsByJobID.end();) {
        const FinalCutBrokerTurnRecord &record = it.value();
        bool stale = false;
        // Records with a job do not expire, however long the agent runs. A prepared turn is
        // measured from preparedAt and the other phases from reservedAt, so a turn reserved at
        // second 0 and still preprocessing survives at 1799 and is dropped at 1800.
        if (!record.job) {
            if (record.phase == Phase::workspacePreparedAwaitingAgent)
                stale = record.preparedAt && now - *record.preparedAt >= preparedStaleAfter;
            else
                stale = now - record.reservedAt >= reservedStaleAfter;
        }
        it = stale ? m_turnsByJobID.erase(it) : std::next(it);
    }
}

std::optional<QString> FinalCutAgentBrokerWorkflowRegistry::reserveTurn(const QString &jobID, const QUuid &threadID,
                                                                        const QString &workspaceURL)
{
    // The clock is an injected callable, so it is read before locking; m_lock is not recursive,
    // and a clock that called back into the registry would deadlock under it.
    const auto now = m_now();
    std::lock_guard lock(m_lock);
    // Pruning comes first so that an expired reservation cannot refuse a new one for the same job
    // or thread.
    pruneStaleReservations(now);
    if (m_turnsByJobID.contains(jobID))
        return QStringLiteral("This Final Cut chat turn is already registered with the broker.");
    // The table is keyed by job, so one turn per thread has to be enforced by a scan. It must
    // share the lock with the insert, or two callers could both find the thread free.
    for (const FinalCutBrokerTurnRecord &record : std::as_const(m_turnsByJobID))
        if (record.threadID == threadID)
            return QStringLiteral("This Final Cut chat thread is already preparing or running.");
    m_turnsByJobID.insert(jobID, FinalCutBrokerTurnRecord{jobID, threadID, Paths::standardized(workspaceURL),
                                                          Phase::syncingWorkspace, nullptr, now, std::nullopt});
    return std::nullopt;
}

std::optional<QString> FinalCutAgentBrokerWorkflowRegistry::beginAssetPreprocessing(const QString &jobID)
{
    std::lock_guard lock(m_lock);
    const auto it = m_turnsByJobID.find(jobID);
    // Cancelling a jobless turn erases its record, so a missing entry is reported as a cancel; one
    // that expired or was released gets the same text.
    if (it == m_turnsByJobID.end())
        return QStringLiteral("Final Cut chat workspace preflight was cancelled before asset preprocessing started.");
    if (it->phase != Phase::syncingWorkspace)
        return QStringLiteral("The Final Cut chat turn reservation is not ready for asset preprocessing.");
    // reservedAt is left as it was, so preprocessing uses up the same allowance that began with
    // the reservation.
    it->phase = Phase::preprocessingAssets;
    return std::nullopt;
}

std::optional<QString> FinalCutAgentBrokerWorkflowRegistry::startRefusal(const QString &jobID, const QUuid &threadID) const
{
    const auto it = m_turnsByJobID.constFind(jobID);
    if (it == m_turnsByJobID.cend())
        return QStringLiteral("No reserved Final Cut chat turn was found for this broker job.");
    if (it->threadID != threadID)
        return QStringLiteral("The reserved Final Cut chat turn belongs to a different thread.");
    // Running and cancelling turns fail here too, which keeps a second start from replacing the
    // job of a turn already under way.
    if (!isPreparing(it->phase))
        return QStringLiteral("The Final Cut chat turn reservation is not ready to start the agent yet.");
    return std::nullopt;
}

// The answer holds just for the moment of the call, since a cancel can follow at once;
// beginAgentRun therefore repeats the check itself.
std::optional<QString> FinalCutAgentBrokerWorkflowRegistry::validateReservation(const QString &jobID, const QUuid &threadID)
{
    std::lock_guard lock(m_lock);
    return startRefusal(jobID, threadID);
}

// Check and transition share one lock, so a cancel lands either before, and the start is refused,
// or after, and it finds the job. The job pointer must not be null.
std::optional<QString> FinalCutAgentBrokerWorkflowRegistry::beginAgentRun(const std::shared_ptr<FinalCutAgentBrokerJob> &job)
{
    std::lock_guard lock(m_lock);
    if (auto refusal = startRefusal(job->jobID, job->threadID))
        return refusal;
    // operator[] would insert a blank record for an unknown key, but startRefusal has just shown
    // that the key exists.
    FinalCutBrokerTurnRecord &record = m_turnsByJobID[job->jobID];
    record.phase = Phase::runningAgent;
    record.job = job;
    return std::nullopt;
}

// Does nothing when the thread differs or a job is attached, so a late release cannot remove a
// running turn.
void FinalCutAgentBrokerWorkflowRegistry::releaseReservation(const QString &jobID, const QUuid &threadID)
{
    std::lock_guard lock(m_lock);
    const auto it = m_turnsByJobID.find(jobID);
    if (it != m_turnsByJobID.end() && it->threadID == threadID && !it->job)
        m_turnsByJobID.erase(it);
}

void FinalCutAgentBrokerWorkflowRegistry::dropUnstartedReservation(const QString &jobID)
{
    std::lock_guard lock(m_lock);
    const auto it = m_turnsByJobID.find(jobID);
    if (it != m_turnsByJobID.end() && !it->job)
        m_turnsByJobID.erase(it);
}

void FinalCutAgentBrokerWorkflowRegistry::removeTurn(const QString &jobID)
{
    std::lock_guard lock(m_lock);
    m_turnsByJobID.remove(jobID);
}

// Returns a copy, so later phase changes do not show in it, though the job pointer is shared with
// the table.
std::optional<FinalCutBrokerTurnRecord> FinalCutAgentBrokerWorkflowRegistry::record(const QString &jobID)
{
    std::lock_guard lock(m_lock);
    const auto it = m_turnsByJobID.constFind(jobID);
    if (it == m_turnsByJobID.cend())
        return std::nullopt;
    return *it;
}

// Null means either an unknown ID or a reservation whose agent has not started.
std::shared_ptr<FinalCutAgentBrokerJob> FinalCutAgentBrokerWorkflowRegistry::job(const QString &jobID)
{
    std::lock_guard lock(m_lock);
    const auto it = m_turnsByJobID.constFind(jobID);
    return it == m_turnsByJobID.cend() ? nullptr : it->job;
}

FinalCutAgentBrokerWorkflowRegistry::CancelResult FinalCutAgentBrokerWorkflowRegistry::markCancelling(const QString &jobID)
{
    std::lock_guard lock(m_lock);
    const auto it = m_turnsByJobID.find(jobID);
    if (it == m_turnsByJobID.end())
        return NoTurn{};
    if (!it->job) {
        m_turnsByJobID.erase(it);
        return RemovedReservation{};
    }
    // The record stays in the table, so its thread keeps refusing new reservations until
    // removeTurn is called.
    it->phase = Phase::cancelling;
    return it->job;
}

bool FinalCutAgentBrokerWorkflowRegistry::hasPreparingTurn(const QString &workspaceURL,
                                                           const std::optional<QString> &excludingJobID)
{
    const QString path = Paths::standardized(workspaceURL);
    const auto now = m_now();
    std::lock_guard lock(m_lock);
    pruneStaleReservations(now);
    // An empty excludingJobID compares unequal to every job ID, so nothing is excluded then.
    for (const FinalCutBrokerTurnRecord &record : std::as_const(m_turnsByJobID))
        if (record.jobID != excludingJobID && isPreparing(record.phase) && Paths::standardized(record.workspaceURL) == path)
            return true;
    return false;
}

// With a known job ID this looks for other preparing turns in that job's workspace. With no ID, or
// one not in the table, path stays empty and a preparing turn in any workspace counts.
bool FinalCutAgentBrokerWorkflowRegistry::hasPreparingTurn(const std::optional<QString> &sameWorkspaceAsJobID)
{
    std::optional<QString> path;
    {
        // The path is copied out before pruning, which might remove the very record that names the
        // workspace. The lock is then dropped so that the clock again runs outside it.
        std::lock_guard lock(m_lock);
        if (sameWorkspaceAsJobID)
            if (const auto it = m_turnsByJobID.constFind(*sameWorkspaceAsJobID); it != m_turnsByJobID.cend())
                path = Paths::standardized(it->workspaceURL);
    }
    const auto now = m_now();
    std::lock_guard lock(m_lock);
    pruneStaleReservations(now);
    for (const FinalCutBrokerTurnRecord &record : std::as_const(m_turnsByJobID)) {
        if (record.jobID == sameWorkspaceAsJobID || !isPreparing(record.phase))
            continue;
        if (!path || Paths::standardized(record.workspaceURL) == *path)
            return true;
    }
    return false;
}

bool FinalCutAgentBrokerWorkflowRegistry::hasTurnPastPreprocessing()
{
    const auto now = m_now();
    std::lock_guard lock(m_lock);
    pruneStaleReservations(now);
    for (const FinalCutBrokerTurnRecord &record : std::as_const(m_turnsByJobID))
        if (record.phase == Phase::workspacePreparedAwaitingAgent || record.phase == Phase::runningAgent
            || record.phase == Phase::cancelling)
            return true;
    return false;
}

// Counts records in every phase, including turns still syncing and those being cancelled.
int FinalCutAgentBrokerWorkflowRegistry::activeTurnCount()
{
    const auto now = m_now();
    std::lock_guard lock(m_lock);
    pruneStaleReservations(now);
    return int(m_turnsByJobID.size());
}

} // namespace quorvel
