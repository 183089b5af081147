#include "shared/process/FIFOPermitLimiter.h"

#include "platform/foundation/CancelledError.h"
#include "tests/shared/process/ProcessTestSupport.h"

#include <QThread>

#include <gtest/gtest.h>

#include <memory>

using namespace quorvel;
using quorvel::testing::pumpPending;
using quorvel::testing::pumpUntil;

namespace {

enum class Outcome { pending, acquired, cancelled };

// One caller of acquire(), observed from the test.
struct Caller {
    Outcome outcome = Outcome::pending;
    CancellationToken token;
    QCoro::Task<void> task;

    void start(FIFOPermitLimiter &limiter)
    {
        task = [](FIFOPermitLimiter &limiter, CancellationToken token, Outcome &outcome) -> QCoro::Task<void> {
            try {
                auto acquiring = limiter.acquire(token);
                co_await std::move(acquiring);
                outcome = Outcome::acquired;
            } catch (const CancelledError &) {
                outcome = Outcome::cancelled;
            }
        }(limiter, token, outcome);
    }
};

std::vector<std::unique_ptr<Caller>> startCallers(FIFOPermitLimiter &limiter, int count)
{
    std::vector<std::unique_ptr<Caller>> callers;
    for (int i = 0; i < count; ++i) {
        callers.push_back(std::make_unique<Caller>());
        callers.back()->start(limiter);
    }
    pumpPending();
    return callers;
}

} // namespace

TEST(FIFOPermitLimiter, ThirdCallerWaitsAndGetsTheHandedOverPermit)
{
    FIFOPermitLimiter limiter(2);
    auto callers = startCallers(limiter, 3);
    EXPECT_EQ(callers[0]->outcome, Outcome::acquired);
    EXPECT_EQ(callers[1]->outcome, Outcome::acquired);
    EXPECT_EQ(callers[2]->outcome, Outcome::pending);

    limiter.release();
    ASSERT_TRUE(pumpUntil([&] { return callers[2]->outcome == Outcome::acquired; }));
    EXPECT_EQ(limiter.activeCount(), 2);
}

TEST(FIFOPermitLimiter, CancelledWaiterLeavesAtOnceAndIsSkipped)
{
    FIFOPermitLimiter limiter(1);
    auto holder = startCallers(limiter, 1);
    auto queued = startCallers(limiter, 3); // A, B, C
    queued[1]->token.cancel();
    ASSERT_TRUE(pumpUntil([&] { return queued[1]->outcome == Outcome::cancelled; }));
    EXPECT_EQ(queued[0]->outcome, Outcome::pending);
    EXPECT_EQ(queued[2]->outcome, Outcome::pending);

    limiter.release();
    ASSERT_TRUE(pumpUntil([&] { return queued[0]->outcome == Outcome::acquired; }));
    EXPECT_EQ(queued[2]->outcome, Outcome::pending);
    limiter.release();
    ASSERT_TRUE(pumpUntil([&] { return queued[2]->outcome == Outcome::acquired; }));
    EXPECT_EQ(limiter.activeCount(), 1);
    EXPECT_EQ(limiter.queuedCount(), 0);
}

TEST(FIFOPermitLimiter, AlreadyCancelledCaller)
{
    FIFOPermitLimiter limiter(1);
    Caller early;
    early.token.cancel();
    early.start(limiter); // a free permit is taken even so
    pumpPending();
    EXPECT_EQ(early.outcome, Outcome::acquired);

    Caller late;
    late.token.cancel();
    late.start(limiter); // none free: fails at once
    ASSERT_TRUE(pumpUntil([&] { return late.outcome == Outcome::cancelled; }));
    EXPECT_EQ(limiter.queuedCount(), 1);

    limiter.release(); // skips the dropped waiter and returns the permit
    EXPECT_EQ(limiter.queuedCount(), 0);
    EXPECT_EQ(limiter.activeCount(), 0);
}

TEST(FIFOPermitLimiter, SurplusReleaseStopsAtZero)
{
    FIFOPermitLimiter limiter(4);
    auto callers = startCallers(limiter, 1);
    limiter.release();
    EXPECT_EQ(limiter.activeCount(), 0);
    limiter.release();
    EXPECT_EQ(limiter.activeCount(), 0);
    auto again = startCallers(limiter, 4);
    EXPECT_EQ(limiter.activeCount(), 4);
}

TEST(FIFOPermitLimiter, CancellationAfterHandOverKeepsThePermit)
{
    FIFOPermitLimiter limiter(1);
    auto holder = startCallers(limiter, 1);
    auto waiter = startCallers(limiter, 1);
    limiter.release();
    waiter[0]->token.cancel(); // before the resumed caller has even run again
    ASSERT_TRUE(pumpUntil([&] { return waiter[0]->outcome != Outcome::pending; }));
    EXPECT_EQ(waiter[0]->outcome, Outcome::acquired);
    EXPECT_EQ(limiter.activeCount(), 1);
}

TEST(FIFOPermitLimiter, ReleaseWithOnlyCancelledWaitersReturnsThePermit)
{
    FIFOPermitLimiter limiter(1);
    auto holder = startCallers(limiter, 1);
    auto waiters = startCallers(limiter, 2);
    for (auto &waiter : waiters)
        waiter->token.cancel();
    ASSERT_TRUE(pumpUntil([&] { return waiters[1]->outcome == Outcome::cancelled; }));
    limiter.release();
    EXPECT_EQ(limiter.queuedCount(), 0);
    EXPECT_EQ(limiter.activeCount(), 0);
}

TEST(FIFOPermitLimiter, ManyThreadsNeverExceedTheLimit)
{
    FIFOPermitLimiter limiter(3);
    std::atomic<int> running{0};
    std::atomic<int> peak{0};
    std::atomic<int> done{0};
    // Each caller waits on a thread with an event loop of its own from its first instruction, as
    // every thread that awaits must: its wait then resumes on it, whichever thread releases.
    // A plain std::thread has none until its first QEventLoop, so its first wait would be resumed
    // on the releasing thread, where QCoro::waitFor's quit() can land before its exec() (which
    // then never returns) or after the loop is gone.
    std::vector<std::unique_ptr<QThread>> threads;
    for (int i = 0; i < 12; ++i) {
        threads.emplace_back(QThread::create([&] {
            for (int round = 0; round < 50; ++round) {
                QCoro::waitFor(limiter.acquire());
                const int now = ++running;
                int seen = peak.load();
                while (now > seen && !peak.compare_exchange_weak(seen, now)) {
                }
                --running;
                limiter.release();
            }
            ++done;
        }));
        threads.back()->start();
    }
    for (auto &thread : threads)
        thread->wait();
    EXPECT_EQ(done.load(), 12);
    EXPECT_LE(peak.load(), 3);
    EXPECT_EQ(limiter.activeCount(), 0);
}
