#include "Quorvel/editor/services/audio/ClockTicker.h"

namespace quorvel {

void ClockTicker::start(std::chrono::nanoseconds interval, std::function<void()> tick)
{
    m_interval = interval;
    m_tick = std::move(tick);
    m_running = true;
    scheduleNext();
}

void ClockTicker::stop()
{
    m_running = false;
    m_call.cancel();
}

void ClockTicker::scheduleNext()
{
    m_call.start(m_interval, [this] {
        if (!m_running)
            return;
        // The next tick is scheduled first: the tick may stop or restart the ticker.
        scheduleNext();
        const std::function<void()> tick = m_tick;
        tick();
    });
}

} // namespace quorvel
