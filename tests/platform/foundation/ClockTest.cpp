/*
 * Tests the clocks and what is built on them: timers, deadlines, single-result waits and
 * cancellable coroutine sleeps. Most tests advance a manual clock, which runs due callbacks inside
 * advance(), so they need no real waiting. The few that use the system clock wait for its timer
 * thread with a generous limit. Sleeps also need the Qt event loop, since a fired timer only
 * queues the wake-up of the sleeping coroutine.
 */
#include "platform/foundation/CancelledError.h"
#include "platform/foundation/ManualClock.h"
#include "platform/foundation/OneShot.h"
#include "platform/foundation/Sleep.h"
#include "platform/foundation/ThreadPriority.h"

#include "tests/testkit/TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace quorvel;
using namespace std::chrono_literals;

TEST(ManualClock, AdvanceFiresDueTimersInOrderWithNowAtTheirDueTime)
{
    struct Case {
        const char *name;
        std::vector<Clock::Duration> delays;
        std::vector<Clock::Duration> advances;
        // Cumulative: each entry lists the timer indexes fired since the start, not just in that
        // step. In the partial advances row the clock reaches 1, 2, 30 and 1020 s, giving nothing,
        // then 0, then 2, then 1.
        std::vector<std::vector<int>> firedAfterEachAdvance;
    };
    const Case cases[] = {
        {"out of order", {30s, 2s, 60s}, {61s}, {{1, 0, 2}}},
        {"ties keep scheduling order", {5s, 5s, 1s}, {5s}, {{2, 0, 1}}},
        {"partial advances", {2s, 1020s, 30s}, {1s, 1s, 28s, 990s}, {{}, {0}, {0, 2}, {0, 2, 1}}},
        {"zero delay fires on the next advance", {0s}, {0s}, {{0}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ManualClock clock;
        const auto start = clock.now();
        std::vector<int> fired;
        for (int i = 0; i < int(c.delays.size()); ++i) {
            clock.scheduleAfter(c.delays[i], [&, i, due = start + c.delays[i]] {
                // During a callback the clock shows that timer's own due time, not the end of the
                // advance. With a 61 s advance, the 2 s timer still sees start + 2 s.
                EXPECT_EQ(clock.now(), due);
                fired.push_back(i);
            });
        }
        for (size_t step = 0; step < c.advances.size(); ++step) {
            clock.advance(c.advances[step]);
            EXPECT_EQ(fired, c.firedAfterEachAdvance[step]) << "after advance " << step;
        }
    }
}

TEST(ManualClock, TimerScheduledByACallbackFiresWithinTheSameAdvance)
{
    ManualClock clock;
    std::vector<std::string> fired;
    clock.scheduleAfter(1s, [&] {
        fired.push_back("outer");
        // Scheduled when the clock shows 1 s, so it is due at 2 s, inside the 3 s advance. The
        // next one is due at 11 s and stays pending.
        clock.scheduleAfter(1s, [&] { fired.push_back("inner"); });
        clock.scheduleAfter(10s, [&] { fired.push_back("late"); });
    });
    clock.advance(3s);
    EXPECT_EQ(fired, (std::vector<std::string>{"outer", "inner"}));
    EXPECT_EQ(clock.pendingTimerCount(), 1u);
}

TEST(ManualClock, CancelledTimerNeverFiresAndCancelReportsOnce)
{
    ManualClock clock;
    bool fired = false;
    TimerHandle handle = clock.scheduleAfter(1s, [&] { fired = true; });
    EXPECT_TRUE(handle.isPending());
    EXPECT_TRUE(handle.cancel());
    EXPECT_FALSE(handle.cancel());
    clock.advance(2s);
    EXPECT_FALSE(fired);

    TimerHandle firedHandle = clock.scheduleAfter(1s, [] {});
    clock.advance(1s);
    // A timer that has already fired can't be cancelled, so cancel() returning true means the
    // callback will not run.
    EXPECT_FALSE(firedHandle.cancel());
}

namespace {

// An object that keeps its own timer's state, as a deadline does.
struct KeptTimerOwner {
    explicit KeptTimerOwner(std::atomic<int> &fired) : fired(fired) {}

    std::atomic<int> &fired;
    // The callback captures this, so the object must stay at one address for as long as the timer
    // can fire.
    detail::TimerState timer{[this] { ++fired; }};

    static std::shared_ptr<detail::TimerState> timerOf(const std::shared_ptr<KeptTimerOwner> &owner)
    {
        // This shared pointer points at the timer but shares ownership of the whole object. The
        // clock therefore keeps the owner alive while it holds the timer, and lets it go by
        // dropping it.
        return {owner, &owner->timer};
    }
};

} // namespace

TEST(Clock, TimerKeptInsideItsObjectFiresOnceOrNeverAndLetsTheObjectGo)
{
    struct Case {
        const char *name;
        bool cancelFirst;
    };
    for (const Case &c : {Case{"fires", false}, Case{"cancelled", true}}) {
        SCOPED_TRACE(c.name);
        ManualClock clock;
        std::atomic<int> fired{0};
        auto owner = std::make_shared<KeptTimerOwner>(fired);
        const std::weak_ptr<KeptTimerOwner> watched = owner;
        clock.schedule(clock.now() + 5s, KeptTimerOwner::timerOf(owner));
        owner.reset();  // the clock holds it until the due time
        ASSERT_FALSE(watched.expired());
        if (c.cancelFirst) {
            // lock() yields a temporary owner that ends with this statement, so it does not
            // disturb the expiry checks below.
            EXPECT_TRUE(watched.lock()->timer.cancel());
        }
        clock.advance(4s);
        EXPECT_EQ(fired, 0);
        EXPECT_EQ(clock.pendingTimerCount(), c.cancelFirst ? 0u : 1u);
        // A cancelled timer at the head of the queue goes when the clock next looks at it.
        EXPECT_EQ(watched.expired(), c.cancelFirst);
        // 4 + 1 = 5 s, the due time. The clock must drop its reference after firing, or the object
        // would outlive its timer.
        clock.advance(1s);
        EXPECT_EQ(fired, c.cancelFirst ? 0 : 1);
        EXPECT_TRUE(watched.expired());
        clock.advance(60s);
        EXPECT_EQ(fired, c.cancelFirst ? 0 : 1);
    }
    // On the system clock's own thread too.
    std::atomic<int> fired{0};
    auto owner = std::make_shared<KeptTimerOwner>(fired);
    const std::weak_ptr<KeptTimerOwner> watched = owner;
    Clock::system()->schedule(Clock::system()->now() + 1ms, KeptTimerOwner::timerOf(owner));
    owner.reset();
    EXPECT_TRUE(quorvel::testing::eventually([&] { return fired == 1 && watched.expired(); }));
}

TEST(ManualClock, WallTimeMovesWithTheMonotonicTime)
{
    ManualClock clock;
    EXPECT_EQ(clock.wallNowDateTime().toString(Qt::ISODate), QStringLiteral("2024-01-01T00:00:00Z"));
    clock.advance(90s);
    EXPECT_EQ(clock.wallNowDateTime().toString(Qt::ISODate), QStringLiteral("2024-01-01T00:01:30Z"));
}

TEST(Clock, SharedClockCanBeReplacedAndRestored)
{
    const auto original = Clock::shared();
    auto manual = std::make_shared<ManualClock>();
    {
        ScopedSharedClock scoped(manual);
        EXPECT_EQ(Clock::shared(), manual);
        // No clock is passed, so the deadline takes the shared one, which is the manual clock
        // inside this scope.
        Deadline deadline = Deadline::after(30s);
        manual->advance(30s);
        EXPECT_TRUE(deadline.expired());
    }
    EXPECT_EQ(Clock::shared(), original);
    // Setting null does not leave the process without a clock: shared() falls back to the system
    // clock.
    Clock::setShared(nullptr);
    EXPECT_EQ(Clock::shared(), Clock::system());
}

TEST(Clock, SystemClockFiresTimersOnItsOwnThread)
{
    OneShot<std::thread::id> fired;
    // The lambda holds a copy of the one-shot. Copies share the result, so resuming this one wakes
    // the wait on the original.
    Clock::system()->scheduleAfter(1ms, [fired] { fired.resume(std::this_thread::get_id()); });
    const auto firedOn = fired.waitBlocking(Deadline::after(10s, Clock::system()));
    ASSERT_TRUE(firedOn.has_value());
    EXPECT_NE(*firedOn, std::this_thread::get_id());
}

// The timer thread starts on the first timer scheduled, and a thread inherits its maker's nice
// value for good: every timer of the process would fire late behind busy cores.
TEST(Clock, SystemClockFiresTimersAtTheProcessPriorityWhoeverSchedulesFirst)
{
    OneShot<int> fired;
    std::thread([fired] {
        // Only this short-lived thread is slowed down. It then schedules a timer, which would hand
        // its nice value to the timer thread if that thread were started from here.
        lowerCurrentThreadPriority(15);
        Clock::system()->scheduleAfter(1ms, [fired] {
            // On Linux a nice value belongs to a thread, so it is read by thread id from inside
            // the callback.
            fired.resume(::getpriority(PRIO_PROCESS, id_t(::syscall(SYS_gettid))));
        });
    }).join();
    const auto nice = fired.waitBlocking(Deadline::after(10s, Clock::system()));
    ASSERT_TRUE(nice.has_value());
    EXPECT_EQ(*nice, ::getpriority(PRIO_PROCESS, id_t(::getpid())));
}

TEST(Deadline, ExpiresRemainsExtendsAndSlides)
{
    auto clock = std::make_shared<ManualClock>();
    Deadline deadline = Deadline::after(60s, clock);
    EXPECT_FALSE(deadline.expired());
    EXPECT_EQ(deadline.remaining(), 60s);

    clock->advance(45s);
    EXPECT_EQ(deadline.remaining(), 15s);
    // slide() counts from now: at 45 s the end moves to 105 s. extend() adds to the end instead,
    // giving 135 s, which the following 90 s advance reaches exactly.
    deadline.slide(60s); // an idle timeout restarted by activity
    EXPECT_EQ(deadline.remaining(), 60s);
    deadline.extend(30s);
    EXPECT_EQ(deadline.remaining(), 90s);

    clock->advance(90s);
    EXPECT_TRUE(deadline.expired());
    EXPECT_EQ(deadline.remaining(), 0s);

    Deadline never = Deadline::never(clock);
    // Extending an endless deadline must leave it endless; adding to the maximum duration would
    // overflow.
    never.extend(1s);
    clock->advance(std::chrono::hours(1000));
    EXPECT_FALSE(never.expired());
    EXPECT_EQ(never.remaining(), Clock::Duration::max());
}

TEST(Sleep, ResumesOnceTheInjectedClockPassesTheDelay)
{
    auto clock = std::make_shared<ManualClock>();
    bool woke = false;
    // The clock and the flag are parameters, not captures, because the lambda object dies at the
    // end of this statement while the coroutine frame, which holds the parameters, lives on.
    auto task = [](std::shared_ptr<Clock> clock, bool *woke) -> QCoro::Task<> {
        co_await quorvel::sleep(1020s, {}, clock);
        *woke = true;
    }(clock, &woke);
    clock->advance(1019s);
    // Delivers any queued wake-up, so a sleep that ended a second early would show here.
    QCoreApplication::processEvents();
    EXPECT_FALSE(woke);
    clock->advance(1s);
    quorvel::testing::runTask(std::move(task));
    EXPECT_TRUE(woke);
}

TEST(Sleep, CancelledSleepThrowsAndLeavesNoTimer)
{
    auto clock = std::make_shared<ManualClock>();
    CancellationToken token;
    auto task = quorvel::sleep(30s, token, clock);
    // The sleep schedules its timer when called, before anyone awaits the task.
    EXPECT_EQ(clock->pendingTimerCount(), 1u);
    token.cancel();
    EXPECT_THROW(quorvel::testing::runTask(std::move(task)), CancelledError);
    // Cancelling must also remove the timer; otherwise it would linger in the clock for the rest
    // of the 30 s.
    EXPECT_EQ(clock->pendingTimerCount(), 0u);

    // Already cancelled: throws before waiting.
    EXPECT_THROW(quorvel::testing::runTask(quorvel::sleep(30s, token, clock)), CancelledError);

    // Cancelled after the timer fired but before its queued wake-up reached the sleeper: the
    // owner that cancelled is going, so the sleep must not end as if it had run its course.
    CancellationToken late;
    auto fired = quorvel::sleep(30s, late, clock);
    clock->advance(30s);
    late.cancel();
    EXPECT_THROW(quorvel::testing::runTask(std::move(fired)), CancelledError);
}
