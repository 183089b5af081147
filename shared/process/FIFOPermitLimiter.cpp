#include "shared/process/FIFOPermitLimiter.h"

#include "platform/foundation/CancelledError.h"
#include "platform/foundation/OneShot.h"

namespace quorvel {

// One suspended caller. Its own lock guards the state, because cancellation reaches it from the
// cancelling thread, outside the limiter's lock. The OneShot settles exactly once, so the move
// out of `waiting` decides alone whether the caller gets a permit or the cancellation error.
struct FIFOPermitLimiter::Waiter {
    enum class State { waiting, resumed, cancelled };

    std::mutex lock;
    State state = State::waiting;
    OneShot<void> continuation;

    // Returns true when this call moved the waiter out of `waiting`.
    bool leaveWaiting(State next)
    {
        std::lock_guard guard(lock);
        if (state != State::waiting)
            return false;
        state = next;
        return true;
    }
};

FIFOPermitLimiter::FIFOPermitLimiter(qint64 limit) : m_limit(limit) {}

qint64 FIFOPermitLimiter::activeCount() const
{
    std::lock_guard guard(m_mutex);
    return m_activeCount;
}

qint64 FIFOPermitLimiter::queuedCount() const
{
    std::lock_guard guard(m_mutex);
    return qint64(m_waiters.size());
}

QCoro::Task<void> FIFOPermitLimiter::acquire(CancellationToken cancellation)
{
    auto waiter = std::make_shared<Waiter>();
    {
        std::lock_guard guard(m_mutex);
        if (m_activeCount < m_limit) {
            ++m_activeCount;
            co_return;
        }
        // The decision and the append are one step: no release can slip in between.
        m_waiters.push_back(waiter);
    }

    // Runs at once when the token is already cancelled; the waiter then stays queued and is
    // dropped by a later release.
    CancellationRegistration onCancel(cancellation, [waiter] {
        if (waiter->leaveWaiting(Waiter::State::cancelled))
            waiter->continuation.fail(CancelledError());
    });
    QCoro::Task<void> resumed = waiter->continuation.wait();
    co_await std::move(resumed);
}

void FIFOPermitLimiter::release()
{
    std::shared_ptr<Waiter> next;
    {
        std::lock_guard guard(m_mutex);
        while (!m_waiters.empty()) {
            std::shared_ptr<Waiter> candidate = std::move(m_waiters.front());
            m_waiters.pop_front();
            if (candidate->leaveWaiting(Waiter::State::resumed)) {
                next = std::move(candidate);
                break;
            }
        }
        if (!next && m_activeCount > 0)
            --m_activeCount;
    }
    // The permit passes to `next` unchanged in count; resumed after every lock is let go.
    if (next)
        next->continuation.resume();
}

} // namespace quorvel
