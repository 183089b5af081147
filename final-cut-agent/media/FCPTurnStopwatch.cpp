/*
 * Runs an idle countdown for one agent turn and reports its expiry through two callbacks.
 * Starting, activity and the last resume arm a clock timer, while pausing and cancelling disarm
 * it, with m_lock held for each change. The timer ends in deadlineReached, which either spends a
 * retry and arms again or gives up. A running watch has a deadline; a paused one has none and
 * keeps its time in m_remaining.
 */
#include "final-cut-agent/media/FCPTurnStopwatch.h"

#include "platform/foundation/BlockingExecutor.h"

#include <cassert>

namespace quorvel {

std::shared_ptr<FCPTurnStopwatch> FCPTurnStopwatch::create(std::shared_ptr<Clock> clock, Clock::Duration timeout,
                                                           qint64 retries, std::function<void()> onIdleRetry,
                                                           std::function<void()> onGiveUp)
{
    // The constructor is private, so make_shared cannot reach it. The shared_ptr must exist before
    // anything arms, because armLocked relies on weak_from_this.
    return std::shared_ptr<FCPTurnStopwatch>(
        new FCPTurnStopwatch(std::move(clock), timeout, retries, std::move(onIdleRetry), std::move(onGiveUp)));
}

FCPTurnStopwatch::FCPTurnStopwatch(std::shared_ptr<Clock> clock, Clock::Duration timeout, qint64 retries,
                                   std::function<void()> onIdleRetry, std::function<void()> onGiveUp)
    : m_clock(std::move(clock))
    , m_timeout(timeout)
    , m_onIdleRetry(std::move(onIdleRetry))
    , m_onGiveUp(std::move(onGiveUp))
    , m_remaining(timeout)
    , m_remainingRetries(retries)
{
}

FCPTurnStopwatch::~FCPTurnStopwatch()
{
    m_timer.cancel();
}

void FCPTurnStopwatch::armLocked()
{
    assert(m_pauseCount == 0);
    m_timer.cancel();
    m_deadline = m_clock->now() + m_remaining;
    // A weak reference, so a pending timer does not keep an abandoned watch alive.
    std::weak_ptr<FCPTurnStopwatch> weak = weak_from_this();
    m_timer = m_clock->scheduleAt(*m_deadline, [weak] {
        if (auto self = weak.lock())
            self->deadlineReached();
    });
}

void FCPTurnStopwatch::disarmLocked()
{
    m_timer.cancel();
    m_deadline.reset();
}

void FCPTurnStopwatch::start()
{
    const std::lock_guard guard(m_lock);
    if (isInactive() || m_didStart)
        return;
    m_didStart = true;
    m_remaining = m_timeout;
    m_pauseCount = 0;
    armLocked();
}

void FCPTurnStopwatch::noteActivity()
{
    const std::lock_guard guard(m_lock);
    if (isInactive() || !m_didStart)
        return;
    // Activity does not refill the retries. During a pause only the stored time goes back to full,
    // and the last resume counts from there.
    m_remaining = m_timeout;
    if (m_pauseCount == 0)
        armLocked();
}

void FCPTurnStopwatch::pause()
{
    const std::lock_guard guard(m_lock);
    if (isInactive() || !m_didStart)
        return;
    // Only the outermost pause measures: pausing 100 s into a 300 s limit stores 200 s, and nested
    // pauses leave that alone. A deadline already passed stores zero.
    if (m_pauseCount == 0 && m_deadline)
        m_remaining = std::max(Clock::Duration::zero(), *m_deadline - m_clock->now());
    if (m_pauseCount == 0)
        disarmLocked();
    ++m_pauseCount;
}

void FCPTurnStopwatch::resume()
{
    const std::lock_guard guard(m_lock);
    if (isInactive() || !m_didStart || m_pauseCount == 0)
        return;
    if (--m_pauseCount == 0)
        armLocked();
}

void FCPTurnStopwatch::cancel()
{
    const std::lock_guard guard(m_lock);
    m_didCancel = true;
    disarmLocked();
}

bool FCPTurnStopwatch::isPaused() const
{
    const std::lock_guard guard(m_lock);
    return m_pauseCount > 0;
}

bool FCPTurnStopwatch::didGiveUp() const
{
    const std::lock_guard guard(m_lock);
    return m_didGiveUp;
}

std::optional<Clock::Duration> FCPTurnStopwatch::remaining() const
{
    const std::lock_guard guard(m_lock);
    if (isInactive() || !m_didStart)
        return std::nullopt;
    // Started, active and without a deadline means paused.
    if (!m_deadline)
        return m_remaining;
    return std::max(Clock::Duration::zero(), *m_deadline - m_clock->now());
}

void FCPTurnStopwatch::deadlineReached()
{
    std::function<void()> callback;
    {
        const std::lock_guard guard(m_lock);
        // A timer that lost a race with pause, activity or cancel finds no passed deadline.
        if (isInactive() || !m_deadline || *m_deadline > m_clock->now())
            return;
        // With a 300 s limit and one retry, unbroken silence brings onIdleRetry at 300 s and
        // onGiveUp at 600 s.
        m_remaining = m_timeout;
        if (m_remainingRetries >= 1) {
            --m_remainingRetries;
            armLocked();
            callback = m_onIdleRetry;
        } else {
            m_didGiveUp = true;
            disarmLocked();
            callback = m_onGiveUp;
        }
    }
    if (callback)
        BlockingExecutor::shared().post(std::move(callback));
}

} // namespace quorvel
