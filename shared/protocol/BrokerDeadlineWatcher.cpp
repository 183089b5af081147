#include "shared/protocol/BrokerDeadlineWatcher.h"

namespace quorvel::FCPBrokerChannel {

DeadlineWatcher::DeadlineWatcher(std::shared_ptr<Clock> clock, std::shared_ptr<ActivityClock> activity,
                                 std::uint64_t timeoutNanoseconds, Guard guard, std::function<void()> onTimedOut)
    : m_clock(std::move(clock)),
      m_activity(std::move(activity)),
      m_timeoutNanoseconds(timeoutNanoseconds),
      m_guard(std::move(guard)),
      m_onTimedOut(std::move(onTimedOut)),
      m_fixedTimer([this] { fire(); })
{
}

std::shared_ptr<DeadlineWatcher> DeadlineWatcher::make(std::shared_ptr<Clock> clock, std::shared_ptr<ActivityClock> activity,
                                                       std::uint64_t timeoutNanoseconds, Guard guard,
                                                       std::function<void()> onTimedOut)
{
    // The watcher and its count in one allocation, through a type that may call the constructor.
    struct Made : DeadlineWatcher {
        Made(std::shared_ptr<Clock> clock, std::shared_ptr<ActivityClock> activity, std::uint64_t timeoutNanoseconds,
             Guard guard, std::function<void()> onTimedOut)
            : DeadlineWatcher(std::move(clock), std::move(activity), timeoutNanoseconds, std::move(guard),
                              std::move(onTimedOut))
        {
        }
    };
    return std::make_shared<Made>(std::move(clock), std::move(activity), timeoutNanoseconds, std::move(guard),
                                  std::move(onTimedOut));
}

std::shared_ptr<DeadlineWatcher> DeadlineWatcher::startFixed(std::uint64_t timeoutNanoseconds, Guard guard,
                                                             std::function<void()> onTimedOut,
                                                             std::shared_ptr<Clock> clock)
{
    // The watcher keeps no clock: the clock's queue holds the watcher, and the two would hold
    // each other until the due time.
    std::shared_ptr<DeadlineWatcher> watcher = make(nullptr, nullptr, timeoutNanoseconds, std::move(guard), std::move(onTimedOut));
    // The clock holds the watcher until the timer fires or falls due: the caller need not hold
    // it to be timed out. No handle is kept, as one held here would hold the watcher for ever.
    clock->schedule(addSaturating(clock->now(), durationFromNanoseconds(timeoutNanoseconds)),
                    std::shared_ptr<detail::TimerState>(watcher, &watcher->m_fixedTimer));
    return watcher;
}

std::shared_ptr<DeadlineWatcher> DeadlineWatcher::startSliding(std::shared_ptr<ActivityClock> activity,
                                                               std::uint64_t inactivityTimeoutNanoseconds, Guard guard,
                                                               std::function<void()> onTimedOut)
{
    std::shared_ptr<Clock> clock = activity->clock();
    std::shared_ptr<DeadlineWatcher> watcher =
        make(clock, std::move(activity), inactivityTimeoutNanoseconds, std::move(guard), std::move(onTimedOut));
    // Never on the clock: a sliding deadline sets a timer of its own at each look.
    watcher->m_fixedTimer.cancel();
    watcher->scheduleAt(addSaturating(watcher->m_activity->lastActivity(),
                                      durationFromNanoseconds(inactivityTimeoutNanoseconds)));
    return watcher;
}

std::optional<DeadlineWatcher::Guard> DeadlineWatcher::stop()
{
    std::lock_guard lock(m_mutex);
    m_cancelled = true;
    m_fixedTimer.cancel();
    m_slidingTimer.cancel();
    m_onTimedOut = nullptr;
    return std::exchange(m_guard, std::nullopt);
}

void DeadlineWatcher::cancel()
{
    stop();
}

bool DeadlineWatcher::settle(QByteArray reply)
{
    const std::optional<Guard> guard = stop();
    return guard && guard->resume(std::move(reply));
}

bool DeadlineWatcher::fail(const BrokerWireError &error)
{
    const std::optional<Guard> guard = stop();
    return guard && guard->resume(error);
}

bool DeadlineWatcher::fail(std::exception_ptr error)
{
    const std::optional<Guard> guard = stop();
    return guard && guard->resume(std::move(error));
}

void DeadlineWatcher::scheduleAt(Clock::TimePoint due)
{
    // The timer keeps the watcher alive, so a caller need not hold it to be timed out.
    TimerHandle timer = m_clock->scheduleAt(due, [self = shared_from_this()] { self->fire(); });
    std::lock_guard lock(m_mutex);
    if (m_cancelled)
        timer.cancel();
    m_slidingTimer = std::move(timer);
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
    // The deadline has passed: this is the watcher's last act, so it keeps nothing back.
    std::function<void()> onTimedOut;
    std::optional<Guard> guard;
    {
        std::lock_guard lock(m_mutex);
        if (m_cancelled)
            return;
        onTimedOut = std::exchange(m_onTimedOut, nullptr);
        guard = std::exchange(m_guard, std::nullopt);
    }
    if (guard && guard->resume(BrokerWireError::timedOut(secondsFromNanoseconds(m_timeoutNanoseconds))) && onTimedOut)
        onTimedOut();
}

} // namespace quorvel::FCPBrokerChannel
