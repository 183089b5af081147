#pragma once

#include "shared/protocol/BrokerCallHolders.h"

#include "platform/foundation/TimerHandle.h"

#include <functional>
#include <memory>

namespace quorvel::FCPBrokerChannel {

// Watches the deadline of one broker call on the clock's timers. When the deadline passes it
// resumes the caller with timedOut(afterSeconds:), the deadline in seconds; when that attempt
// is the one that resumed the caller, it then runs `onTimedOut` (which invalidates the call's
// connection). A fixed deadline passes once its time is up; a sliding one once a whole
// inactivity window has gone by without a touch of the activity clock.
class DeadlineWatcher : public std::enable_shared_from_this<DeadlineWatcher> {
public:
    using ResumeWithError = std::function<bool(const BrokerWireError &)>;

    static std::shared_ptr<DeadlineWatcher> startFixed(std::uint64_t timeoutNanoseconds, ResumeWithError resume,
                                                       std::function<void()> onTimedOut,
                                                       std::shared_ptr<Clock> clock = Clock::shared());
    static std::shared_ptr<DeadlineWatcher> startSliding(std::shared_ptr<ActivityClock> activity,
                                                         std::uint64_t inactivityTimeoutNanoseconds,
                                                         ResumeWithError resume, std::function<void()> onTimedOut);

    // Stops watching; a deadline that has not fired yet never fires.
    void cancel();

private:
    DeadlineWatcher(std::shared_ptr<Clock> clock, std::shared_ptr<ActivityClock> activity,
                    std::uint64_t timeoutNanoseconds, ResumeWithError resume, std::function<void()> onTimedOut);
    void scheduleAt(Clock::TimePoint due);
    void fire();

    std::shared_ptr<Clock> m_clock;
    std::shared_ptr<ActivityClock> m_activity;  // null for a fixed deadline
    std::uint64_t m_timeoutNanoseconds;
    ResumeWithError m_resume;
    std::function<void()> m_onTimedOut;
    std::mutex m_mutex;
    TimerHandle m_timer;
    bool m_cancelled = false;
};

} // namespace quorvel::FCPBrokerChannel
