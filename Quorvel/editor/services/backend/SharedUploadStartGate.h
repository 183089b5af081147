#pragma once

#include "platform/foundation/OneShot.h"

#include <QCoroTask>

#include <map>
#include <mutex>

namespace quorvel {

// Admits shared uploads to the permit limiter one at a time in ticket order: a ticket may ask
// for its permit once every earlier ticket has. A ticket older than the current turn (left over
// after a reset) passes at once rather than waiting for a turn that never comes.
class SharedUploadStartGate {
public:
    explicit SharedUploadStartGate(qint64 nextTurn) : m_nextTurn(nextTurn) {}

    QCoro::Task<> waitUntilReady(qint64 ticket);
    // The ticket has asked for its permit (or given up): the next ticket's turn.
    void markStarted(qint64 ticket);
    // Releases every waiter and sets the turn.
    void reset(qint64 nextTurn);

private:
    std::mutex m_mutex;
    qint64 m_nextTurn;
    std::map<qint64, OneShot<>> m_waiters;
};

} // namespace quorvel
