/*
 * Checks a result that can be settled once, with a value or an error, and then be read by blocking
 * waiters and coroutines alike. Copies of a OneShot share one state: tests hand a copy to another
 * thread and observe the outcome through their own. Time limits run on a manual clock where the
 * exact moment matters.
 */
#include "platform/foundation/CancelledError.h"
#include "platform/foundation/ManualClock.h"
#include "platform/foundation/OneShot.h"

#include "tests/testkit/TestEnvironment.h"

#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace quorvel;
using namespace std::chrono_literals;

TEST(OneShot, FirstOfRacingResumersWinsAndLaterOnesReportFalse)
{
    for (int round = 0; round < 50; ++round) {
        OneShot<int> shot;
        std::atomic<int> winners{0};
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        for (int i = 0; i < 8; ++i) {
            threads.emplace_back([&, i] {
                // The threads spin until all eight exist, which makes them settle at nearly the
                // same time.
                while (!go.load()) {}
                // Odd threads offer their index as a value, even ones as the text of an error, so
                // the winner can be identified either way.
                const bool won = i % 2 ? shot.resume(i) : shot.fail(std::runtime_error(std::to_string(i)));
                winners += won;
            });
        }
        go = true;
        for (auto &thread : threads)
            thread.join();
        ASSERT_EQ(winners.load(), 1);
        EXPECT_TRUE(shot.isSettled());
        EXPECT_FALSE(shot.resume(99));
        // Whatever won is what every waiter sees, again and again.
        int first = -1, second = -2;
        try { first = shot.waitBlocking(); } catch (const std::runtime_error &e) { first = std::stoi(e.what()); }
        try { second = quorvel::testing::runTask(shot.wait()); } catch (const std::runtime_error &e) { second = std::stoi(e.what()); }
        EXPECT_EQ(first, second);
    }
}

TEST(OneShot, AwaitingCoroutineResumesOnItsOwnThread)
{
    OneShot<QString> shot;
    QThread *resumedOn = nullptr;
    // The shot and the pointer are parameters, not captures: parameters are kept in the
    // coroutine's frame, while the closure is destroyed at the end of this statement.
    auto task = [](OneShot<QString> shot, QThread **resumedOn) -> QCoro::Task<QString> {
        QString value = co_await shot.wait();
        *resumedOn = QThread::currentThread();
        co_return value;
    }(shot, &resumedOn);
    std::thread([shot] { shot.resume(QStringLiteral("ready")); }).join();
    EXPECT_EQ(quorvel::testing::runTask(std::move(task)), QStringLiteral("ready"));
    EXPECT_EQ(resumedOn, QThread::currentThread());
}

TEST(OneShot, FailureReachesEveryWaiter)
{
    OneShot<> shot;
    auto first = shot.wait();
    auto second = shot.wait();
    EXPECT_TRUE(shot.fail(CancelledError()));
    EXPECT_FALSE(shot.resume());
    EXPECT_THROW(quorvel::testing::runTask(std::move(first)), CancelledError);
    EXPECT_THROW(quorvel::testing::runTask(std::move(second)), CancelledError);
    EXPECT_THROW(shot.waitBlocking(), CancelledError);
}

TEST(OneShot, MoveOnlyValue)
{
    OneShot<std::unique_ptr<int>> shot;
    shot.resume(std::make_unique<int>(7));
    EXPECT_EQ(*quorvel::testing::runTask(shot.wait()), 7);
}

TEST(OneShot, BlockingWaitGivesUpAtTheDeadlineOfTheInjectedClock)
{
    auto clock = std::make_shared<ManualClock>();
    OneShot<int> shot;
    std::optional<int> result{-1};
    std::thread waiter([&] { result = shot.waitBlocking(Deadline::after(2s, clock)); });
    // The waiter computes its deadline on its own thread. Advancing before its timer is pending
    // could move the start of the two seconds and leave it waiting.
    ASSERT_TRUE(quorvel::testing::eventually([&] { return clock->pendingTimerCount() == 1; }));
    clock->advance(1999ms);
    // At 1999 ms the wait is still on; one more millisecond completes the 2 s. Running out of time
    // does not settle the shot, which is why resume(5) below still succeeds.
    EXPECT_FALSE(shot.isSettled());
    clock->advance(1ms);
    waiter.join();
    EXPECT_EQ(result, std::nullopt);
    // Settling after the deadline still counts once, for later waiters.
    EXPECT_TRUE(shot.resume(5));
    EXPECT_EQ(shot.waitBlocking(Deadline::after(2s, clock)), 5);
}

TEST(OneShot, BlockingWaitReturnsTheValueBeforeTheDeadline)
{
    OneShot<> shot;
    std::thread resumer([shot] { shot.resume(); });
    EXPECT_TRUE(shot.waitBlocking(Deadline::after(60s)));
    resumer.join();
    // Nobody settles this one, so the wait ends by its deadline and reports false.
    EXPECT_FALSE(OneShot<>().waitBlocking(Deadline::after(10ms)));
}
