#pragma once

#include "platform/foundation/Clock.h"
#include "platform/foundation/TimerHandle.h"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace quorvel {

// The idle watchdog of one agent turn: how long the agent has shown no activity, standing still
// while one of its tool calls is served. When the idle limit runs out it grants one more idle
// period (onIdleRetry) while retries remain, then gives up (onGiveUp). Cancelled and given up
// are final; every later call is ignored. Thread-safe; the callbacks run on a blocking-work
// thread, never under the lock, so they may call back in.
//
// The deadline is watched with a timer on the given clock rather than a polling loop, so it is
// honoured at once and a test's manual clock drives it.
class FCPTurnStopwatch : public std::enable_shared_from_this<FCPTurnStopwatch> {
public:
    static constexpr std::chrono::seconds defaultTimeout{300};

    static std::shared_ptr<FCPTurnStopwatch> create(std::shared_ptr<Clock> clock, Clock::Duration timeout,
                                                    qint64 retries, std::function<void()> onIdleRetry,
                                                    std::function<void()> onGiveUp);
    ~FCPTurnStopwatch();

    void start();
    void noteActivity();
    // Pauses nest: the watch runs again at the last resume, with the time that was left.
    void pause();
    void resume();
    void cancel();

    bool isPaused() const;
    bool didGiveUp() const;
    // The idle time left now (while paused: at the pause); nothing before start and once inactive.
    std::optional<Clock::Duration> remaining() const;

private:
    FCPTurnStopwatch(std::shared_ptr<Clock> clock, Clock::Duration timeout, qint64 retries,
                     std::function<void()> onIdleRetry, std::function<void()> onGiveUp);

    bool isInactive() const { return m_didCancel || m_didGiveUp; }
    // Sets the deadline from the remaining time and schedules its timer. Lock held.
    void armLocked();
    void disarmLocked();
    void deadlineReached();

    const std::shared_ptr<Clock> m_clock;
    const Clock::Duration m_timeout;
    const std::function<void()> m_onIdleRetry;
    const std::function<void()> m_onGiveUp;

    mutable std::mutex m_lock;
    Clock::Duration m_remaining;
    qint64 m_remainingRetries;
    qint64 m_pauseCount = 0;
    std::optional<Clock::TimePoint> m_deadline;
    TimerHandle m_timer;
    bool m_didStart = false;
    bool m_didCancel = false;
    bool m_didGiveUp = false;
};

} // namespace quorvel
