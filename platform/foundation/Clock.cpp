#include "platform/foundation/Clock.h"

#include "platform/foundation/ThreadPriority.h"
#include "platform/foundation/TimerQueue.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace quorvel {

namespace {

// Real time, with one timer thread started on first use. A dedicated thread rather than QTimer
// so timers work the same from threads without an event loop.
class SystemClock final : public Clock {
public:
    ~SystemClock() override
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }

    TimePoint now() const override { return std::chrono::steady_clock::now(); }
    WallTime wallNow() const override { return std::chrono::system_clock::now(); }

    TimerHandle scheduleAt(TimePoint due, std::function<void()> callback) override
    {
        return schedule(due, std::make_shared<detail::TimerState>(std::move(callback)));
    }

    TimerHandle schedule(TimePoint due, std::shared_ptr<detail::TimerState> state) override
    {
        TimerHandle handle;
        bool sooner = false;
        {
            std::lock_guard lock(m_mutex);
            // Whoever schedules first may be a lowered thread: every timer would fire late.
            if (!m_thread.joinable())
                m_thread = startThreadAtProcessPriority([this] { runTimers(); });
            handle = m_timers.add(due, std::move(state));
            // A timer due after the one the thread sleeps for is found when it wakes for that
            // one: most timers are deadlines that are cancelled long before they are due, and
            // each would otherwise wake the thread for nothing.
            sooner = due < m_sleepsUntil;
        }
        if (sooner)
            m_wake.notify_all();
        return handle;
    }

private:
    void runTimers()
    {
        std::unique_lock lock(m_mutex);
        while (!m_stopping) {
            if (auto timer = m_timers.popDue(now())) {
                lock.unlock();
                timer->second->fire();
                lock.lock();
                continue;
            }
            if (auto due = m_timers.nextDue()) {
                m_sleepsUntil = *due;
                m_wake.wait_until(lock, *due);
            } else {
                m_sleepsUntil = TimePoint::max();
                m_wake.wait(lock);
            }
            // Awake: the queue is looked at again before the next sleep.
            m_sleepsUntil = TimePoint::min();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    detail::TimerQueue m_timers;
    bool m_stopping = false;
    // When the thread wakes by itself; the earliest time while it is awake.
    TimePoint m_sleepsUntil = TimePoint::min();
    std::thread m_thread;
};

std::mutex g_sharedMutex;

std::shared_ptr<Clock> &sharedSlot()
{
    static std::shared_ptr<Clock> slot = Clock::system();
    return slot;
}

} // namespace

QDateTime Clock::wallNowDateTime() const
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(wallNow().time_since_epoch());
    return QDateTime::fromMSecsSinceEpoch(ms.count(), Qt::UTC);
}

TimerHandle Clock::scheduleAfter(Duration delay, std::function<void()> callback)
{
    return scheduleAt(addSaturating(now(), delay), std::move(callback));
}

std::shared_ptr<Clock> Clock::system()
{
    static const std::shared_ptr<Clock> clock = std::make_shared<SystemClock>();
    return clock;
}

std::shared_ptr<Clock> Clock::shared()
{
    std::lock_guard lock(g_sharedMutex);
    return sharedSlot();
}

void Clock::setShared(std::shared_ptr<Clock> clock)
{
    std::lock_guard lock(g_sharedMutex);
    sharedSlot() = clock ? std::move(clock) : system();
}

ScopedSharedClock::ScopedSharedClock(std::shared_ptr<Clock> clock)
    : m_previous(Clock::shared())
{
    Clock::setShared(std::move(clock));
}

ScopedSharedClock::~ScopedSharedClock()
{
    Clock::setShared(std::move(m_previous));
}

Clock::TimePoint addSaturating(Clock::TimePoint start, Clock::Duration delta)
{
    if (delta > Clock::Duration::zero() && start > Clock::TimePoint::max() - delta)
        return Clock::TimePoint::max();
    if (delta < Clock::Duration::zero() && start < Clock::TimePoint::min() - delta)
        return Clock::TimePoint::min();
    return start + delta;
}

} // namespace quorvel
