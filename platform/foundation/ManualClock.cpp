/*
 * Holds a time that only advance() moves, firing the queued timers that fall due on the way.
 * m_mutex guards the time and the queue and is released around each callback, so callbacks can
 * read the clock and schedule timers. m_advanceMutex stays held throughout, so a callback must not
 * call advance().
 */
#include "platform/foundation/ManualClock.h"

namespace quorvel {

// m_start copies m_now and so relies on being declared after it.
ManualClock::ManualClock(WallTime wallStart)
    : m_now(TimePoint() + std::chrono::hours(1))
    , m_start(m_now)
    , m_wallStart(wallStart)
{
}

Clock::WallTime ManualClock::defaultWallStart()
{
    // 2024-01-01T00:00:00Z
    return WallTime(std::chrono::seconds(1704067200));
}

Clock::TimePoint ManualClock::now() const
{
    std::lock_guard lock(m_mutex);
    return m_now;
}

Clock::WallTime ManualClock::wallNow() const
{
    std::lock_guard lock(m_mutex);
    return m_wallStart + std::chrono::duration_cast<WallTime::duration>(m_now - m_start);
}

TimerHandle ManualClock::scheduleAt(TimePoint due, std::function<void()> callback)
{
    return schedule(due, std::make_shared<detail::TimerState>(std::move(callback)));
}

TimerHandle ManualClock::schedule(TimePoint due, std::shared_ptr<detail::TimerState> state)
{
    std::lock_guard lock(m_mutex);
    return m_timers.add(due, std::move(state));
}

void ManualClock::advance(Duration by)
{
    std::lock_guard advancing(m_advanceMutex);
    std::unique_lock lock(m_mutex);
    const TimePoint target = addSaturating(m_now, by);
    while (auto timer = m_timers.popDue(target)) {
        // A timer whose due time has already passed fires without turning the clock back.
        m_now = std::max(m_now, timer->first);
        lock.unlock();
        timer->second->fire();
        lock.lock();
    }
    m_now = target;
}

std::size_t ManualClock::pendingTimerCount() const
{
    std::lock_guard lock(m_mutex);
    return m_timers.pendingCount();
}

} // namespace quorvel
