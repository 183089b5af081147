/*
 * Checks that destroying an owner ends the coroutines in its TaskScope before the destructor
 * returns, whatever they wait for. WaitingOwner starts one child, the child writes to a shared
 * FrameLog, and the test sets ownerGone once the owner is destroyed. A child that resumes after
 * that point is counted, and the tests expect none. The last test covers the scope alone: its
 * results, its running count and what it does once cancelled.
 */
#include "platform/foundation/AsyncChannel.h"
#include "platform/foundation/BlockingExecutor.h"
#include "platform/foundation/CancelledError.h"
#include "platform/foundation/HandlerTurn.h"
#include "platform/foundation/ManualClock.h"
#include "platform/foundation/Sleep.h"
#include "platform/foundation/TaskScope.h"

#include "tests/testkit/TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>

using namespace quorvel;
using namespace std::chrono_literals;

namespace {

// What a child did, kept outside its owner so it can be read after the owner has gone.
struct FrameLog {
    int started = 0;
    int ended = 0;
    int resumedAfterOwnerWentAway = 0;
    bool ownerGone = false; // set once the owner's destruction has returned
    bool sawCancellation = false;
};

// Ends the frame's log entry on every path out of the frame.
struct FrameEnd {
    std::shared_ptr<FrameLog> log;
    ~FrameEnd() { ++log->ended; }
};

// An owner that starts one waiting child in its scope, the way the product's owners do: the
// scope is its last member, the channel is closed on the scope's token.
class WaitingOwner {
public:
    using Wait = std::function<QCoro::Task<>(WaitingOwner &)>;

    WaitingOwner(std::shared_ptr<FrameLog> log, Wait wait) : m_log(std::move(log))
    {
        // This turns cancellation into an ordinary end of the channel, so a child that drains it
        // finishes without a CancelledError.
        m_events.closeOnCancel(m_tasks.token());
        m_tasks.start([this, wait = std::move(wait)] { return waitOnce(wait); });
    }

    // The channel, the clock and the reply are declared before the scope and so destroyed after
    // it: children ending in the scope's destructor can still use them.
    AsyncChannel<int> m_events;
    std::shared_ptr<ManualClock> m_clock = std::make_shared<ManualClock>();
    OneShot<int> m_reply;
    TaskScope m_tasks{QStringLiteral("WaitingOwner")};

private:
    QCoro::Task<> waitOnce(Wait wait)
    {
        // m_log is declared after the scope and is destroyed before it, so the frame needs a copy
        // of its own to write to during teardown.
        const std::shared_ptr<FrameLog> log = m_log;
        const FrameEnd end{log};
        ++log->started;
        try {
            QCoro::Task<> waiting = wait(*this);
            co_await std::move(waiting);
        } catch (const CancelledError &) {
            // Recorded and swallowed here, so the scope sees a child that ended normally.
            log->sawCancellation = true;
        }
        if (log->ownerGone)
            ++log->resumedAfterOwnerWentAway;
    }

    std::shared_ptr<FrameLog> m_log;
};

QCoro::Task<> drainEvents(WaitingOwner &owner)
{
    while (true) {
        // An empty optional means the channel is closed, and the loop ends.
        QCoro::Task<std::optional<int>> next = owner.m_events.next();
        if (!co_await std::move(next))
            co_return;
    }
}

QCoro::Task<> sleepLong(WaitingOwner &owner)
{
    // The clock is a manual one that no test here moves on, so cancellation is what ends this
    // wait.
    QCoro::Task<> sleeping = sleep(1h, owner.m_tasks.token(), owner.m_clock);
    co_await std::move(sleeping);
}

QCoro::Task<> awaitReply(WaitingOwner &owner)
{
    QCoro::Task<int> reply = owner.m_reply.wait(owner.m_tasks.token());
    (void)co_await std::move(reply);
}

} // namespace

TEST(TaskScope, DestroyingTheOwnerEndsEveryWaitingChildInsideTheDestructor)
{
    struct Case {
        const char *name;
        WaitingOwner::Wait wait;
        bool cancelled;
    };
    const Case cases[] = {
        {"a channel closes", drainEvents, false},
        {"a timer ends as cancelled", sleepLong, true},
        {"a reply wait ends as cancelled", awaitReply, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto log = std::make_shared<FrameLog>();
        auto owner = std::make_unique<WaitingOwner>(log, c.wait);
        QCoreApplication::processEvents();
        ASSERT_EQ(log->started, 1);
        ASSERT_EQ(owner->m_tasks.runningCount(), 1);
        owner.reset();
        log->ownerGone = true;
        // Checked before events are processed again: the child must have ended during reset(), not
        // in a later turn.
        EXPECT_EQ(log->ended, 1);
        EXPECT_EQ(log->sawCancellation, c.cancelled);
        // Gives a resumption left in the event queue its chance to run, so that a late one would
        // be counted.
        QCoreApplication::processEvents();
        EXPECT_EQ(log->resumedAfterOwnerWentAway, 0);
        EXPECT_EQ(log->ended, 1);
    }
}

TEST(TaskScope, AWaitSettledJustBeforeTeardownStillEndsInsideIt)
{
    auto log = std::make_shared<FrameLog>();
    auto owner = std::make_unique<WaitingOwner>(log, [](WaitingOwner &self) -> QCoro::Task<> {
        // Waits without the token, so cancelling does not end this wait; the reply of 7 does.
        QCoro::Task<int> reply = self.m_reply.wait();
        (void)co_await std::move(reply);
        QCoro::Task<> sleeping = sleep(1h, self.m_tasks.token(), self.m_clock);
        co_await std::move(sleeping);
    });
    owner->m_reply.resume(7); // the resumption is queued, not yet run
    // The queued resumption has to run inside this call. The child then reaches the sleep with a
    // token already cancelled, which gives the CancelledError expected below.
    owner.reset();
    log->ownerGone = true;
    EXPECT_EQ(log->ended, 1);
    EXPECT_TRUE(log->sawCancellation);
    QCoreApplication::processEvents();
    EXPECT_EQ(log->resumedAfterOwnerWentAway, 0);
}

TEST(TaskScope, AWaitSettledInAHandlersTurnEndsInsideATeardownInThatTurn)
{
    auto log = std::make_shared<FrameLog>();
    auto owner = std::make_unique<WaitingOwner>(log, [](WaitingOwner &self) -> QCoro::Task<> {
        QCoro::Task<int> reply = self.m_reply.wait();
        (void)co_await std::move(reply);
        QCoro::Task<> sleeping = sleep(1h, self.m_tasks.token(), self.m_clock);
        co_await std::move(sleeping);
    });
    {
        // A reply handler settles the wait (its resumption is kept for the turn's end), then
        // the owner goes in the same handler.
        const HandlerTurn turn;
        owner->m_reply.resume(7);
        owner.reset();
        // These checks stand inside the turn's scope, so the child ended before the turn itself
        // did.
        log->ownerGone = true;
        EXPECT_EQ(log->ended, 1);
        EXPECT_TRUE(log->sawCancellation);
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(log->resumedAfterOwnerWentAway, 0);
}

TEST(TaskScope, BlockingWorkGoesOnWhileItsWaitEndsAtTeardown)
{
    OneShot<> release;
    std::atomic<bool> workFinished = false;
    auto log = std::make_shared<FrameLog>();
    auto owner = std::make_unique<WaitingOwner>(log, [&](WaitingOwner &self) -> QCoro::Task<> {
        QCoro::Task<> blocked = BlockingExecutor::shared().runBlocking(
            [release, &workFinished] {
                // Blocks a thread of the executor, which cancelling the token does not interrupt.
                release.waitBlocking();
                workFinished = true;
            },
            self.m_tasks.token());
        co_await std::move(blocked);
    });
    owner.reset();
    EXPECT_EQ(log->ended, 1);
    EXPECT_TRUE(log->sawCancellation);
    // The owner is gone while the work is still blocked: teardown waited for the child, not for
    // the work.
    EXPECT_FALSE(workFinished);
    release.resume();
    // The work writes to a local of this test, so the test must not return before it has done so.
    EXPECT_TRUE(quorvel::testing::eventually([&] { return workFinished.load(); }));
}

TEST(TaskScope, RunGivesTheResultAndNothingStartsOnceCancelled)
{
    TaskScope scope;
    OneShot<int> reply;
    // The awaited reply is 41, and the child adds 1 to give 42.
    QCoro::Task<int> answer = scope.run([reply]() -> QCoro::Task<int> { co_return 1 + co_await reply.wait(); });
    EXPECT_EQ(scope.runningCount(), 1);
    reply.resume(41);
    EXPECT_EQ(quorvel::testing::runTask(std::move(answer)), 42);
    EXPECT_EQ(scope.runningCount(), 0);

    scope.cancelAll();
    bool started = false;
    scope.start([&]() -> QCoro::Task<> {
        started = true;
        co_return;
    });
    EXPECT_FALSE(started);
    // After cancelAll, start drops its job silently because nobody awaits it, while run reports a
    // CancelledError to its caller.
    EXPECT_TRUE(quorvel::testing::taskError<CancelledError>(scope.run([]() -> QCoro::Task<int> { co_return 1; })));
}
