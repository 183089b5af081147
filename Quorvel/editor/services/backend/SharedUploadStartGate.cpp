/*
 * Holds a turn number and the waiting tickets under one mutex; waitUntilReady() parks a ticket
 * there, markStarted() and reset() wake it.
 */
#include "Quorvel/editor/services/backend/SharedUploadStartGate.h"

#include <vector>

namespace quorvel {

QCoro::Task<> SharedUploadStartGate::waitUntilReady(qint64 ticket)
{
    OneShot<> waiter;
    {
        const std::lock_guard lock(m_mutex);
        if (ticket <= m_nextTurn)
            co_return;
        // Stored under the same lock as the comparison, so the turn cannot advance unseen in
        // between.
        m_waiters[ticket] = waiter;
    }
    co_await waiter.wait();
}

void SharedUploadStartGate::markStarted(qint64 ticket)
{
    std::optional<OneShot<>> next;
    {
        const std::lock_guard lock(m_mutex);
        if (ticket != m_nextTurn)
            return;
        m_nextTurn = ticket + 1;
        if (const auto it = m_waiters.find(m_nextTurn); it != m_waiters.end()) {
            next = it->second;
            m_waiters.erase(it);
        }
    }
    // Resumed after the lock is released: a waiter that runs on into markStarted() would otherwise
    // meet a mutex still held.
    if (next)
        next->resume();
}

void SharedUploadStartGate::reset(qint64 nextTurn)
{
    std::map<qint64, OneShot<>> released;
    {
        const std::lock_guard lock(m_mutex);
        released.swap(m_waiters);
        m_nextTurn = nextTurn;
    }
    for (auto &[ticket, waiter] : released)
        waiter.resume();
}

} // namespace quorvel
