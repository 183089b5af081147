/*
 * Builds due times on a clock and measures against them, with TimePoint::max() standing for a
 * deadline that does not come due; expired(), remaining() and extend() test for it before
 * comparing or adding.
 */
#include "platform/foundation/Deadline.h"

namespace quorvel {

Deadline::Deadline(TimePoint due, std::shared_ptr<Clock> clock)
    : m_due(due)
    , m_clock(clock ? std::move(clock) : Clock::shared())
{
}

Deadline Deadline::after(Duration delay, std::shared_ptr<Clock> clock)
{
    // The constructor replaces a null clock too, but only after now() has been called here.
    if (!clock)
        clock = Clock::shared();
    const TimePoint due = addSaturating(clock->now(), delay);
    return Deadline(due, std::move(clock));
}

Deadline Deadline::at(TimePoint due, std::shared_ptr<Clock> clock)
{
    return Deadline(due, std::move(clock));
}

Deadline Deadline::never(std::shared_ptr<Clock> clock)
{
    return Deadline(TimePoint::max(), std::move(clock));
}

bool Deadline::expired() const
{
    return !isNever() && m_clock->now() >= m_due;
}

Deadline::Duration Deadline::remaining() const
{
    if (isNever())
        return Duration::max();
    const TimePoint now = m_clock->now();
    return now >= m_due ? Duration::zero() : m_due - now;
}

void Deadline::extend(Duration delta)
{
    if (!isNever())
        m_due = addSaturating(m_due, delta);
}

void Deadline::slide(Duration window)
{
    // Unlike extend(), this also moves a deadline that was never due.
    m_due = addSaturating(m_clock->now(), window);
}

} // namespace quorvel
