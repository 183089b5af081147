#pragma once

#include "platform/foundation/CancellationToken.h"

#include <QCoroTask>

#include <deque>
#include <memory>
#include <mutex>

namespace quorvel {

// Bounds how many expensive asynchronous jobs of one kind run at once. A caller that finds no
// free permit waits in line; freed permits are handed to waiting callers strictly in arrival
// order (transferred, so the active count does not dip). A waiter whose token is cancelled
// leaves at once with CancelledError and never receives a permit.
//
// Contract: every successful acquire() is matched by exactly one release() on every path out of
// the guarded work; a failed acquire() is never followed by release(). PermitGuard does that.
class FIFOPermitLimiter {
public:
    explicit FIFOPermitLimiter(qint64 limit);
    FIFOPermitLimiter(const FIFOPermitLimiter &) = delete;
    FIFOPermitLimiter &operator=(const FIFOPermitLimiter &) = delete;

    // A free permit is taken at once even when the token is already cancelled (the caller's own
    // cancellation check then releases it).
    QCoro::Task<void> acquire(CancellationToken cancellation = CancellationToken());
    void release();

    qint64 limit() const { return m_limit; }
    qint64 activeCount() const;
    // Queued waiters, cancelled ones not yet skipped by a release included.
    qint64 queuedCount() const;

private:
    struct Waiter;

    const qint64 m_limit;
    mutable std::mutex m_mutex; // plays the actor: guards the count and the queue
    qint64 m_activeCount = 0;
    std::deque<std::shared_ptr<Waiter>> m_waiters;
};

// Releases a held permit once, when the guard dies or release() is called.
class [[nodiscard]] PermitGuard {
public:
    explicit PermitGuard(FIFOPermitLimiter &limiter) : m_limiter(&limiter) {}
    ~PermitGuard() { release(); }
    PermitGuard(const PermitGuard &) = delete;
    PermitGuard &operator=(const PermitGuard &) = delete;

    void release()
    {
        if (m_limiter)
            std::exchange(m_limiter, nullptr)->release();
    }

private:
    FIFOPermitLimiter *m_limiter;
};

} // namespace quorvel
