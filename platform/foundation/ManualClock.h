#pragma once

#include "platform/foundation/Clock.h"
#include "platform/foundation/TimerQueue.h"

#include <mutex>

namespace quorvel {

// A clock that moves only when told to (tests). Timers fire inside advance(), on its caller's
// thread, in due order (ties in scheduling order), with now() reading each timer's due time
// while its callback runs.
class ManualClock final : public Clock {
public:
    // Wall time starts at 2024-01-01T00:00:00Z unless given.
    explicit ManualClock(WallTime wallStart = defaultWallStart());

    TimePoint now() const override;
    WallTime wallNow() const override;
    TimerHandle scheduleAt(TimePoint due, std::function<void()> callback) override;
    TimerHandle schedule(TimePoint due, std::shared_ptr<detail::TimerState> state) override;

    // Moves time forward; a timer scheduled by a callback fires too when it falls due in range.
    void advance(Duration by);
    std::size_t pendingTimerCount() const;

    static WallTime defaultWallStart();

private:
    mutable std::mutex m_mutex;
    // Serialises advance() calls, so timers of one advance never interleave with another's.
    std::mutex m_advanceMutex;
    TimePoint m_now;
    const TimePoint m_start;
    const WallTime m_wallStart;
    detail::TimerQueue m_timers;
};

} // namespace quorvel
