#include "shared/protocol/BrokerDeadlineWatcher.h"

namespace quorvel::FCPBrokerChannel {

DeadlineWatcher::DeadlineWatcher(std::shared_ptr<Clock> clock, std::shared_ptr<ActivityClock> activity,
                                 std::uint64_t timeoutNanoseconds, ResumeWithError resume,
                                 std::function<void()> onTimedOut)
    : m_clock(std::move(clock)),
      m_activity(std::move(activity)),
      m_timeoutNanoseconds(timeoutNanoseconds),
      m_resume(std::move(resume)),
      m_onTimedOut(std::move(onTimedOut))
{
}

std::shared_ptr<DeadlineWatcher> DeadlineWatcher::startFixed(std::uint64_t timeoutNanoseconds, ResumeWithError resume,
                                                             std::function<void()> onTimedOut,
                                                             std::shared_ptr<Clock> clock)
{
    std::shared_ptr<DeadlineWatcher> watcher(
        new DeadlineWatcher(clock, nullptr, timeoutNanoseconds, std::move(resume), std::move(onTimedOut)));
    watcher->scheduleAt(addSaturating(clock->now(), durationFromNanoseconds(timeoutNanoseconds)));
    return watcher;
}

std::shared_ptr<DeadlineWatcher> DeadlineWatcher::startSliding(std::shared_ptr<ActivityClock> activity,
                                                               std::uint64_t inactivityTimeoutNanoseconds,
                                                               ResumeWithError resume,
                                                               std::function<void()> onTimedOut)
{
    std::shared_ptr<Clock> clock = activity->clock();
    std::shared_ptr<DeadlineWatcher> watcher(new DeadlineWatcher(
        clock, std::move(activity), inactivityTimeoutNanoseconds, std::move(resume), std::move(onTimedOut)));
    watcher->scheduleAt(addSaturating(watcher->m_activity->lastActivity(),
                                      durationFromNanoseconds(inactivityTimeoutNanoseconds)));
    return watcher;
}

void DeadlineWatcher::cancel()
{
    std::lock_guard lock(m_mutex);
    m_cancelled = true;
    m_timer.cancel();
}

void DeadlineWatcher::scheduleAt(Clock::TimePoint due)
{
    // The timer keeps the watcher alive, so a caller need not hold it to be timed out.
    TimerHandle timer = m_clock->scheduleAt(due, [self = shared_from_this()] { self->fire(); });
    std::lock_guard lock(m_mutex);
    if (m_cancelled)
        timer.cancel();
    m_timer = std::move(timer);
}

void DeadlineWatcher::fire()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_cancelled)
            return;
    }
    if (m_activity) {
        // Touched since the timer was set: look again when the slid window ends.
        const Clock::Duration left = m_activity->remaining(durationFromNanoseconds(m_timeoutNanoseconds));
        if (left > Clock::Duration::zero()) {
            scheduleAt(addSaturating(m_clock->now(), left));
            return;
        }
    }
    if (m_resume(BrokerWireError::timedOut(secondsFromNanoseconds(m_timeoutNanoseconds))) && m_onTimedOut)
        m_onTimedOut();
}

} // namespace quorvel::FCPBrokerChannel
