#pragma once

#include "shared/protocol/BrokerWireError.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/OneShot.h"

#include <QByteArray>

#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>

// The values that one broker call shares with its callbacks. The call logic itself (opening the
// connection, racing the reply against the deadline) lives with the panel's broker client, which
// adds its request functions to this namespace.
namespace quorvel::FCPBrokerChannel {

// Deadlines, in nanoseconds.
inline constexpr std::uint64_t defaultTimeoutNanoseconds = 30'000'000'000ULL;
inline constexpr std::uint64_t timelineMentionTimeoutNanoseconds = 360'000'000'000ULL;  // extension only
inline constexpr std::uint64_t defaultInactivityTimeoutNanoseconds = 1'020'000'000'000ULL;

inline double secondsFromNanoseconds(std::uint64_t nanoseconds)
{
    return static_cast<double>(nanoseconds) / 1e9;
}

inline Clock::Duration durationFromNanoseconds(std::uint64_t nanoseconds)
{
    constexpr auto maximum = static_cast<std::uint64_t>(Clock::Duration::max().count());
    return Clock::Duration(static_cast<Clock::Duration::rep>(std::min(nanoseconds, maximum)));
}

// Resumes the waiting caller exactly once: the reply, the deadline and a missing proxy all go
// through the same guard, whichever comes first wins, and every later attempt does nothing.
// Copies share one state.
template <class Reply = QByteArray>
class ResumeGuard {
public:
    // True when this attempt resumed the caller, false when it had been resumed before.
    bool resume(Reply reply) const { return m_continuation.resume(std::move(reply)); }
    bool resume(const BrokerWireError &error) const { return m_continuation.fail(error); }
    // Any other error, thrown to the caller as it is.
    bool resume(std::exception_ptr error) const { return m_continuation.fail(std::move(error)); }

    bool didResume() const { return m_continuation.isSettled(); }

    // The caller's side: the reply, or the error thrown.
    QCoro::Task<Reply> wait() const { return m_continuation.wait(); }
    // The same, awaited in place on a guard the coroutine holds.
    typename OneShot<Reply>::Awaiter operator co_await() const & { return m_continuation.operator co_await(); }
    typename OneShot<Reply>::Awaiter operator co_await() const && = delete;
    Reply waitBlocking() const { return m_continuation.waitBlocking(); }

private:
    OneShot<Reply> m_continuation;
};

// The time of the last sign of life of a streaming call, on the monotonic clock.
class ActivityClock {
public:
    explicit ActivityClock(std::shared_ptr<Clock> clock = Clock::shared());

    void touch();
    Clock::TimePoint lastActivity() const;
    // Time left until `inactivity` has passed since the last touch; zero once it has.
    Clock::Duration remaining(Clock::Duration inactivity) const;
    const std::shared_ptr<Clock> &clock() const { return m_clock; }

private:
    std::shared_ptr<Clock> m_clock;
    mutable std::mutex m_lock;
    Clock::TimePoint m_lastActivity;
};

} // namespace quorvel::FCPBrokerChannel
