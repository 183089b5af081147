#pragma once

#include "platform/foundation/TimerHandle.h"

#include <QDateTime>

#include <chrono>
#include <functional>
#include <memory>

namespace quorvel {

// The one source of time and timers of the system. Deadlines, timeouts and debounce windows go
// through the process-wide clock, so tests can replace it with a ManualClock and control time.
class Clock {
public:
    using Duration = std::chrono::nanoseconds;
    using TimePoint = std::chrono::steady_clock::time_point;
    using WallTime = std::chrono::system_clock::time_point;

    virtual ~Clock() = default;

    // Monotonic time, for deadlines and durations.
    virtual TimePoint now() const = 0;
    // Calendar time, for timestamps written to files and messages.
    virtual WallTime wallNow() const = 0;
    // wallNow() in UTC, to the millisecond.
    QDateTime wallNowDateTime() const;

    // Calls `callback` once `due` has passed: on the clock's own timer thread, or inside
    // ManualClock::advance(); never inside this call. Callbacks must be short: hop elsewhere
    // (ThreadHop, a queue) for real work.
    virtual TimerHandle scheduleAt(TimePoint due, std::function<void()> callback) = 0;
    TimerHandle scheduleAfter(Duration delay, std::function<void()> callback);
    // The same for a timer whose state the caller keeps, usually inside the object the timer
    // serves, shared through an aliasing pointer: scheduling then allocates nothing. The queue
    // holds the state (and so that object) until the timer fires or its due time passes; a
    // state goes on the clock once, and is cancelled through TimerState::cancel().
    virtual TimerHandle schedule(TimePoint due, std::shared_ptr<detail::TimerState> state) = 0;

    // The process-wide clock; the system clock unless a test replaced it.
    static std::shared_ptr<Clock> shared();
    // Replaces the process-wide clock; null restores the system clock.
    static void setShared(std::shared_ptr<Clock> clock);
    static std::shared_ptr<Clock> system();
};

// Installs a clock as the process-wide one for its lifetime (tests).
class ScopedSharedClock {
public:
    explicit ScopedSharedClock(std::shared_ptr<Clock> clock);
    ~ScopedSharedClock();
    ScopedSharedClock(const ScopedSharedClock &) = delete;
    ScopedSharedClock &operator=(const ScopedSharedClock &) = delete;

private:
    std::shared_ptr<Clock> m_previous;
};

// Adds a duration to a time point without overflowing past the far future.
Clock::TimePoint addSaturating(Clock::TimePoint start, Clock::Duration delta);

} // namespace quorvel
