#include "platform/foundation/TimerQueue.h"

namespace quorvel::detail {

TimerHandle TimerQueue::add(TimePoint due, std::shared_ptr<TimerState> state)
{
    m_entries.push(Entry{due, m_nextSequence++, state});
    return TimerHandle(std::move(state));
}

void TimerQueue::dropCancelledHead()
{
    while (!m_entries.empty() && m_entries.top().state->phase.load() != TimerState::pending)
        m_entries.pop();
}

std::optional<std::pair<TimerQueue::TimePoint, std::shared_ptr<TimerState>>> TimerQueue::popDue(TimePoint now)
{
    dropCancelledHead();
    if (m_entries.empty() || m_entries.top().due > now)
        return std::nullopt;
    Entry entry = m_entries.top();
    m_entries.pop();
    return std::make_pair(entry.due, std::move(entry.state));
}

std::optional<TimerQueue::TimePoint> TimerQueue::nextDue()
{
    dropCancelledHead();
    if (m_entries.empty())
        return std::nullopt;
    return m_entries.top().due;
}

std::size_t TimerQueue::pendingCount() const
{
    // The heap cannot be walked; copy it. Only tests ask.
    auto copy = m_entries;
    std::size_t count = 0;
    for (; !copy.empty(); copy.pop())
        count += copy.top().state->phase.load() == TimerState::pending;
    return count;
}

} // namespace quorvel::detail
