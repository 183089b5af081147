#pragma once

#include <QHash>
#include <QSet>
#include <QUuid>

#include <mutex>

namespace quorvel {

class XpcConnection;

// Which tracked jobs run on which XPC connection, so that a client's loss cancels its chat
// turns. Keeps the connection's identity only, never a reference to it; no connection is
// kept with an empty set.
class FCPBrokerConnectionTracker {
public:
    static FCPBrokerConnectionTracker &shared();

    void registerJob(const QUuid &jobID, const XpcConnection *connection);
    void release(const QUuid &jobID, const XpcConnection *connection);
    // Cancels every job of the connection with the origin connectionInvalidated, each on a task
    // of its own, and returns without waiting. Safe to call twice.
    void connectionInvalidated(const XpcConnection *connection);

    QSet<QUuid> jobs(const XpcConnection *connection) const;
    bool isEmpty() const;

private:
    mutable std::mutex m_lock;
    QHash<quintptr, QSet<QUuid>> m_jobIDsByConnection;
};

} // namespace quorvel
