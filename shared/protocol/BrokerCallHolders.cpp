#include "shared/protocol/BrokerCallHolders.h"

namespace quorvel::FCPBrokerChannel {

ActivityClock::ActivityClock(std::shared_ptr<Clock> clock)
    : m_clock(std::move(clock)), m_lastActivity(m_clock->now())
{
}

void ActivityClock::touch()
{
    const Clock::TimePoint now = m_clock->now();
    std::lock_guard lock(m_lock);
    m_lastActivity = now;
}

Clock::TimePoint ActivityClock::lastActivity() const
{
    std::lock_guard lock(m_lock);
    return m_lastActivity;
}

Clock::Duration ActivityClock::remaining(Clock::Duration inactivity) const
{
    const Clock::TimePoint due = addSaturating(lastActivity(), inactivity);
    const Clock::TimePoint now = m_clock->now();
    return due > now ? due - now : Clock::Duration::zero();
}

} // namespace quorvel::FCPBrokerChannel
