/*
 * Waits for asynchronous test work by polling a condition, by queueing behind posted events or by
 * advancing a manual clock. The waits suspend their coroutine rather than block, so the event loop
 * can deliver what they wait for.
 */
#include "shared/config/SelfTestExpect.h"

#include "platform/foundation/BlockingExecutor.h"
#include "platform/foundation/EventLoopTurn.h"
#include "platform/foundation/ManualClock.h"
#include "platform/foundation/OneShot.h"
#include "platform/foundation/Sleep.h"
#include "platform/foundation/TaskScope.h"

#include <QCoreApplication>
#include <QElapsedTimer>

namespace quorvel::SelfTestExpect {

QCoro::Task<bool> waitUntil(std::function<bool()> condition, int timeoutMs)
{
    QElapsedTimer elapsed;
    elapsed.start();
    // The condition is tested before the time limit, so one that already holds succeeds even with
    // timeoutMs 0, and one that turns true during the last pause still counts.
    while (!condition()) {
        if (elapsed.elapsed() > timeoutMs)
            co_return false;
        QCoro::Task<> pause = sleep(std::chrono::milliseconds(10));
        co_await pause;
    }
    co_return true;
}

QCoro::Task<> eventually(std::function<bool()> condition, QString failure, int timeoutMs)
{
    QCoro::Task<bool> waiting = waitUntil(std::move(condition), timeoutMs);
    const bool held = co_await waiting;
    that(held, failure);
}

QCoro::Task<> postedEventsRun()
{
    // Posted events of one thread run in the order they were posted, so this one comes after
    // every event already queued.
    OneShot<> reached;
    QMetaObject::invokeMethod(QCoreApplication::instance(), [reached] { reached.resume(); }, Qt::QueuedConnection);
    QCoro::Task<> waiting = reached.wait();
    co_await std::move(waiting);
}

QCoro::Task<bool> backgroundWorkSettled(int timeoutMs)
{
    QElapsedTimer elapsed;
    elapsed.start();
    const auto idle = [] {
        // The zero wait makes this a poll that does not hold up the thread whose events are
        // awaited.
        return BlockingExecutor::shared().waitUntilIdle(std::chrono::milliseconds(0)) && handedOnWorkRunning() == 0;
    };
    // An end's posted event may start more work: settled once a round of them started none.
    do {
        // Each round gets only what is left of the budget: with 10000 ms allowed and 4000 gone,
        // 6000. Once it is spent the limit is 0, which still allows a check.
        QCoro::Task<bool> idling = waitUntil(idle, std::max<int>(0, timeoutMs - int(elapsed.elapsed())));
        if (!co_await std::move(idling))
            co_return false;
        QCoro::Task<> delivered = postedEventsRun();
        co_await std::move(delivered);
    } while (!idle());
    co_return true;
}

QCoro::Task<> step(ManualClock &clock, std::chrono::milliseconds by)
{
    clock.advance(by);
    QCoro::Task<> turn = nextEventLoopTurn();
    co_await std::move(turn);
}

} // namespace quorvel::SelfTestExpect
