/*
 * Drives an idle stopwatch with a manual clock: a 300 s limit, a number of retries, and one
 * callback each for retry and give-up. Activity rearms the limit, and open pauses stop it. When it
 * runs out, the retries are used up first and then the watch gives up for good.
 */
#include "final-cut-agent/media/FCPTurnStopwatch.h"
#include "platform/foundation/ManualClock.h"
#include "tests/testkit/TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace quorvel;
using namespace std::chrono_literals;

namespace {

class TurnStopwatch : public ::testing::Test {
protected:
    std::shared_ptr<FCPTurnStopwatch> make(qint64 retries)
    {
        return FCPTurnStopwatch::create(clock, 300s, retries, [this] { ++retries_; }, [this] { ++giveUps; });
    }
    // Polls until both counters match, as the callbacks may run a little after advance() returns.
    bool callbacks(int retriesSeen, int giveUpsSeen)
    {
        return quorvel::testing::eventually([&] { return retries_ == retriesSeen && giveUps == giveUpsSeen; });
    }

    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::atomic<int> retries_{0};
    std::atomic<int> giveUps{0};
};

// Pauses nest, so the first resume leaves the watch paused. Of 2200 s on the clock only 100 s
// count before the last resume, hence 200 s are left.
TEST_F(TurnStopwatch, StandsStillWhileToolCallsAreServed)
{
    auto watch = make(0);
    watch->start();
    clock->advance(100s);
    watch->pause();      // a tool call starts
    watch->pause();      // and another overlaps it
    clock->advance(1000s);
    watch->resume();
    EXPECT_TRUE(watch->isPaused());
    clock->advance(1000s);
    EXPECT_EQ(giveUps, 0);
    watch->resume();     // the idle clock goes on with the 200 s that were left
    EXPECT_EQ(watch->remaining(), std::optional<Clock::Duration>(200s));
    clock->advance(199s);
    EXPECT_EQ(giveUps, 0);
    clock->advance(1s);
    EXPECT_TRUE(callbacks(0, 1));
    EXPECT_TRUE(watch->didGiveUp());
}

// Activity at 299 s moves the deadline to 599 s. The retry fires then and arms another 300 s,
// after which the watch gives up.
TEST_F(TurnStopwatch, ActivityRearmsAndOneRetryComesBeforeGivingUp)
{
    auto watch = make(1);
    watch->start();
    clock->advance(299s);
    watch->noteActivity();
    clock->advance(299s);
    EXPECT_TRUE(callbacks(0, 0));
    clock->advance(1s);
    EXPECT_TRUE(callbacks(1, 0));
    clock->advance(300s);
    EXPECT_TRUE(callbacks(1, 1));
    watch->noteActivity();  // ignored once given up
    watch->pause();
    EXPECT_FALSE(watch->isPaused());
    EXPECT_EQ(watch->remaining(), std::nullopt);
}

// Activity during the pause replaces the 50 s left with the full 300 s.
TEST_F(TurnStopwatch, ActivityWhilePausedArmsTheFullLimitAtTheLastResume)
{
    auto watch = make(0);
    watch->resume();  // nothing open
    watch->pause();   // before start: ignored
    EXPECT_FALSE(watch->isPaused());
    watch->start();
    clock->advance(250s);
    watch->pause();
    watch->noteActivity();
    EXPECT_EQ(watch->remaining(), std::optional<Clock::Duration>(300s));
    watch->resume();
    clock->advance(299s);
    EXPECT_TRUE(callbacks(0, 0));
    clock->advance(1s);
    EXPECT_TRUE(callbacks(0, 1));
}

// Cancelling first must leave start() without effect, so no timer is pending.
TEST_F(TurnStopwatch, CancelIsFinalAndStartAfterItDoesNothing)
{
    auto watch = make(1);
    watch->cancel();
    watch->start();
    EXPECT_EQ(watch->remaining(), std::nullopt);
    EXPECT_EQ(clock->pendingTimerCount(), 0u);
    clock->advance(1000s);
    EXPECT_TRUE(callbacks(0, 0));
}

} // namespace
