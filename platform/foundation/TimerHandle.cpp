#include "platform/foundation/TimerHandle.h"

namespace quorvel {

namespace detail {

void TimerState::fire()
{
    int expected = pending;
    if (!phase.compare_exchange_strong(expected, fired))
        return;
    auto run = std::move(callback);
    callback = nullptr;
    run();
}

bool TimerState::cancel()
{
    int expected = pending;
    if (!phase.compare_exchange_strong(expected, cancelled))
        return false;
    // Whoever wins the race owns the callback; release what it captured now, not at its due time.
    callback = nullptr;
    return true;
}

} // namespace detail

bool TimerHandle::cancel()
{
    return m_state && m_state->cancel();
}

bool TimerHandle::isPending() const
{
    return m_state && m_state->phase.load() == detail::TimerState::pending;
}

} // namespace quorvel
