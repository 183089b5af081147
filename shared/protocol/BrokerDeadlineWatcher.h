#pragma once

#include "shared/protocol/BrokerCallHolders.h"

#include "platform/foundation/TimerHandle.h"

#include <functional>
#include <memory>
#include <optional>

namespace quorvel::FCPBrokerChannel {

// Watches the deadline of one broker call on the clock's timers. When the deadline passes it
// resumes the caller's guard with timedOut(afterSeconds:), the deadline in seconds; when that
// attempt is the one that resumed the caller, it then runs `onTimedOut` (which invalidates the
// call's connection). A fixed deadline passes once its time is up; a sliding one once a whole
// inactivity window has gone by without a touch of the activity clock.
//
// The call's reply handler holds only the watcher: settle() and fail() stop the deadline and
// resume the same guard. A fixed deadline's timer lives inside the watcher, so a call allocates
// nothing for it; once stopped, the watcher lets go of the guard and of `onTimedOut`, so what
// the clock keeps until the due time is the watcher's own few bytes.
class DeadlineWatcher : public std::enable_shared_from_this<DeadlineWatcher> {
public:
    using Guard = ResumeGuard<QByteArray>;

    static std::shared_ptr<DeadlineWatcher> startFixed(std::uint64_t timeoutNanoseconds, Guard guard,
                                                       std::function<void()> onTimedOut,
                                                       std::shared_ptr<Clock> clock = Clock::shared());
    static std::shared_ptr<DeadlineWatcher> startSliding(std::shared_ptr<ActivityClock> activity,
                                                         std::uint64_t inactivityTimeoutNanoseconds, Guard guard,
                                                         std::function<void()> onTimedOut);

    // Stops watching; a deadline that has not fired yet never fires.
    void cancel();
    // Stops watching and resumes the caller with the reply or the error; false when the caller
    // had been resumed before.
    bool settle(QByteArray reply);
    bool fail(const BrokerWireError &error);
    bool fail(std::exception_ptr error);

private:
    DeadlineWatcher(std::shared_ptr<Clock> clock, std::shared_ptr<ActivityClock> activity,
                    std::uint64_t timeoutNanoseconds, Guard guard, std::function<void()> onTimedOut);
    static std::shared_ptr<DeadlineWatcher> make(std::shared_ptr<Clock> clock, std::shared_ptr<ActivityClock> activity,
                                                 std::uint64_t timeoutNanoseconds, Guard guard,
                                                 std::function<void()> onTimedOut);
    // Stops watching; the guard, unless stopped before.
    std::optional<Guard> stop();
    void scheduleAt(Clock::TimePoint due);
    void fire();

    std::shared_ptr<Clock> m_clock;              // both null for a fixed deadline
    std::shared_ptr<ActivityClock> m_activity;
    std::uint64_t m_timeoutNanoseconds;
    std::mutex m_mutex;
    std::optional<Guard> m_guard;  // let go once stopped
    std::function<void()> m_onTimedOut;
    // A fixed deadline's timer, on the clock through a pointer that shares the watcher.
    detail::TimerState m_fixedTimer;
    // A sliding deadline's timer, set again at each look.
    TimerHandle m_slidingTimer;
    bool m_cancelled = false;
};

} // namespace quorvel::FCPBrokerChannel
