#include "Quorvel/editor/harness/doubles/TestAsyncGate.h"
#include "platform/foundation/TaskScope.h"
#include "tests/testkit/TestEnvironment.h"

#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace quorvel;

namespace {

// Waiters in a scope of their own, each noting its name once let through.
struct GateWaiters {
    std::vector<QString> passed;
    TaskScope tasks; // last: its waiters end before `passed` goes

    void waitAt(TestAsyncGate &gate, const QString &name)
    {
        tasks.start([this, &gate, name]() -> QCoro::Task<> {
            QCoro::Task<> waiting = gate.wait(tasks.token());
            co_await waiting;
            passed.push_back(name);
        });
    }

    void waitFor(TestAsyncCounter &counter, qint64 target, const QString &name)
    {
        tasks.start([this, &counter, target, name]() -> QCoro::Task<> {
            QCoro::Task<> waiting = counter.waitUntil(target, tasks.token());
            co_await waiting;
            passed.push_back(name);
        });
    }
};

} // namespace

TEST(TestAsyncGateTest, OpeningReleasesParkedWaitersInArrivalOrderAndLaterWaitersPassAtOnce)
{
    TestAsyncGate gate;
    GateWaiters waiters;
    for (const char *name : {"first", "second", "third"})
        waiters.waitAt(gate, name);
    // No waiter may pass a closed gate: whatever was on its way has arrived once the events
    // posted so far have run.
    ASSERT_TRUE(quorvel::testing::runEventsPostedSoFar());
    EXPECT_TRUE(waiters.passed.empty());
    EXPECT_FALSE(gate.isOpen());

    gate.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return waiters.passed.size() == 3; }, 5000));
    EXPECT_EQ(waiters.passed, (std::vector<QString>{"first", "second", "third"}));

    waiters.waitAt(gate, "late");
    ASSERT_TRUE(QTest::qWaitFor([&] { return waiters.passed.size() == 4; }, 5000));
    EXPECT_EQ(waiters.passed.back(), "late");
}

TEST(TestAsyncGateTest, CounterWakesEachWaiterWhenItsTargetIsReached)
{
    TestAsyncCounter counter;
    GateWaiters waiters;
    waiters.waitFor(counter, 2, "two");
    waiters.waitFor(counter, 1, "one");
    waiters.waitFor(counter, 2, "two again");

    EXPECT_EQ(counter.increment(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return waiters.passed.size() == 1; }, 5000));
    EXPECT_EQ(waiters.passed, (std::vector<QString>{"one"}));

    EXPECT_EQ(counter.increment(), 2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return waiters.passed.size() == 3; }, 5000));
    EXPECT_EQ(waiters.passed, (std::vector<QString>{"one", "two", "two again"}));

    waiters.waitFor(counter, 2, "already reached");
    ASSERT_TRUE(QTest::qWaitFor([&] { return waiters.passed.size() == 4; }, 5000));
    EXPECT_EQ(counter.count(), 2);
}

TEST(TestAsyncGateTest, WaitersDestroyedWhileParkedNeverRunAfterTheGateOpens)
{
    TestAsyncGate gate;
    TestAsyncCounter counter;
    int ranAfter = 0;
    {
        auto waiters = std::make_unique<GateWaiters>();
        waiters->tasks.start([&]() -> QCoro::Task<> {
            QCoro::Task<> waiting = gate.wait(waiters->tasks.token());
            co_await waiting;
            ++ranAfter;
        });
        waiters->tasks.start([&]() -> QCoro::Task<> {
            QCoro::Task<> waiting = counter.waitUntil(1, waiters->tasks.token());
            co_await waiting;
            ++ranAfter;
        });
        ASSERT_TRUE(quorvel::testing::runEventsPostedSoFar());
    }
    gate.open();
    counter.increment();
    // Nothing may run after its waiters went: a wake-up on its way has come once the events
    // posted so far have run.
    ASSERT_TRUE(quorvel::testing::runEventsPostedSoFar());
    EXPECT_EQ(ranAfter, 0);
}
