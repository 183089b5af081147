#include "platform/foundation/TimerQueue.h"

#include <algorithm>
#include <functional>

namespace quorvel::detail {

TimerHandle TimerQueue::add(TimePoint due, std::shared_ptr<TimerState> state)
{
    // A timer cancelled long before it is due (most deadlines are) leaves the heap only once it
    // reaches the head, and holds whatever shares its state until then: once the heap has doubled
    // since the last sweep, the cancelled ones are swept out, so it holds about twice what is
    // pending rather than every timer set within the span of the farthest.
    if (m_entries.size() >= m_sweepAt)
        sweep();
    m_entries.push_back(Entry{due, m_nextSequence++, state});
    std::push_heap(m_entries.begin(), m_entries.end(), std::greater<>());
    return TimerHandle(std::move(state));
}

void TimerQueue::sweep()
{
    std::erase_if(m_entries, [](const Entry &entry) { return entry.state->phase.load() != TimerState::pending; });
    std::make_heap(m_entries.begin(), m_entries.end(), std::greater<>());
    m_sweepAt = std::max<std::size_t>(64, 2 * m_entries.size());
}

void TimerQueue::popHead()
{
    std::pop_heap(m_entries.begin(), m_entries.end(), std::greater<>());
    m_entries.pop_back();
}

void TimerQueue::dropCancelledHead()
{
    while (!m_entries.empty() && m_entries.front().state->phase.load() != TimerState::pending)
        popHead();
}

std::optional<std::pair<TimerQueue::TimePoint, std::shared_ptr<TimerState>>> TimerQueue::popDue(TimePoint now)
{
    dropCancelledHead();
    if (m_entries.empty() || m_entries.front().due > now)
        return std::nullopt;
    std::pair<TimePoint, std::shared_ptr<TimerState>> due{m_entries.front().due, m_entries.front().state};
    popHead();
    return due;
}

std::optional<TimerQueue::TimePoint> TimerQueue::nextDue()
{
    dropCancelledHead();
    if (m_entries.empty())
        return std::nullopt;
    return m_entries.front().due;
}

std::size_t TimerQueue::pendingCount() const
{
    return std::size_t(std::count_if(m_entries.begin(), m_entries.end(),
                                     [](const Entry &entry) { return entry.state->phase.load() == TimerState::pending; }));
}

} // namespace quorvel::detail
