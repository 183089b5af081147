#pragma once

#include "platform/foundation/TimerHandle.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace quorvel::detail {

// Timers ordered by due time, ties in scheduling order. Not thread-safe: its clock locks it.
class TimerQueue {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    TimerHandle add(TimePoint due, std::shared_ptr<TimerState> state);

    // The earliest timer due at or before `now`, removed from the queue.
    std::optional<std::pair<TimePoint, std::shared_ptr<TimerState>>> popDue(TimePoint now);

    std::optional<TimePoint> nextDue();
    std::size_t pendingCount() const;

private:
    struct Entry {
        TimePoint due;
        std::uint64_t sequence;
        std::shared_ptr<TimerState> state;
        bool operator>(const Entry &other) const
        {
            return due != other.due ? due > other.due : sequence > other.sequence;
        }
    };

    void dropCancelledHead();
    void popHead();
    // Drops every timer that has fired or been cancelled, wherever it sits.
    void sweep();

    // A heap, the earliest first.
    std::vector<Entry> m_entries;
    std::uint64_t m_nextSequence = 0;
    // The size at which the next add sweeps first.
    std::size_t m_sweepAt = 64;
};

} // namespace quorvel::detail
