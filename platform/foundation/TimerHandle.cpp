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

} // namespace detail

bool TimerHandle::cancel()
{
    if (!m_state)
        return false;
    int expected = detail::TimerState::pending;
    if (!m_state->phase.compare_exchange_strong(expected, detail::TimerState::cancelled))
        return false;
    // Whoever wins the race owns the callback; release what it captured now, not at its due time.
    m_state->callback = nullptr;
    return true;
}

bool TimerHandle::isPending() const
{
    return m_state && m_state->phase.load() == detail::TimerState::pending;
}

} // namespace quorvel
