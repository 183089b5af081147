/*
 * Keeps track of which jobs each XPC connection holds, and cancels them when that connection is
 * lost. A job is registered and later released; whatever is still held at invalidation gets one
 * cancellation each. One mutex guards the map and is not held while turns are cancelled.
 */
#include "final-cut-agent/intents/FCPBrokerConnectionTracker.h"

#include "final-cut-agent/intents/FCPTurnRegistryCoordinator.h"
#include "platform/foundation/LogSink.h"
#include "platform/foundation/UuidText.h"

#include <thread>

namespace quorvel {
namespace {

// The address serves only as a key and is not dereferenced.
quintptr identity(const XpcConnection *connection)
{
    return reinterpret_cast<quintptr>(connection);
}

void log(const QString &line)
{
    LogSink::info(QStringLiteral("FinalCutAgentBroker"), line);
}

} // namespace

FCPBrokerConnectionTracker &FCPBrokerConnectionTracker::shared()
{
    // Never destroyed: cancel tasks started on a client's loss may still run while the process ends.
    static auto *tracker = new FCPBrokerConnectionTracker;
    return *tracker;
}

void FCPBrokerConnectionTracker::registerJob(const QUuid &jobID, const XpcConnection *connection)
{
    std::lock_guard guard(m_lock);
    m_jobIDsByConnection[identity(connection)].insert(jobID);
}

void FCPBrokerConnectionTracker::release(const QUuid &jobID, const XpcConnection *connection)
{
    std::lock_guard guard(m_lock);
    const auto found = m_jobIDsByConnection.find(identity(connection));
    if (found == m_jobIDsByConnection.end())
        return;
    // Dropping the emptied set keeps isEmpty() true exactly when no job is held. Releasing an
    // unknown job changes nothing.
    found->remove(jobID);
    if (found->isEmpty())
        m_jobIDsByConnection.erase(found);
}

void FCPBrokerConnectionTracker::connectionInvalidated(const XpcConnection *connection)
{
    QSet<QUuid> jobIDs;
    {
        std::lock_guard guard(m_lock);
        // take removes the entry as it reads it, so a second invalidation finds nothing to cancel.
        jobIDs = m_jobIDsByConnection.take(identity(connection));
    }
    if (jobIDs.isEmpty())
        return;
    log(QStringLiteral("[FinalCutAgentBroker] XPC connection invalidated — cancelling %1 held job(s)")
            .arg(jobIDs.size()));
    for (const QUuid &jobID : jobIDs) {
        // Each cancellation gets its own thread, so a slow one delays neither the caller nor the
        // others. The id is captured by value because the set is gone once this method returns.
        std::thread([jobID] {
            if (!FCPTurnRegistryCoordinator::shared().cancelTurn(jobID, FCPTurnCancellationOrigin::connectionInvalidated))
                log(QStringLiteral("[FinalCutAgentBroker] connection teardown: no live turn for jobID %1")
                        .arg(uuidText(jobID)));
        }).detach();
    }
}

QSet<QUuid> FCPBrokerConnectionTracker::jobs(const XpcConnection *connection) const
{
    std::lock_guard guard(m_lock);
    // Returns a copy, empty for an unknown connection.
    return m_jobIDsByConnection.value(identity(connection));
}

bool FCPBrokerConnectionTracker::isEmpty() const
{
    std::lock_guard guard(m_lock);
    return m_jobIDsByConnection.isEmpty();
}

} // namespace quorvel
