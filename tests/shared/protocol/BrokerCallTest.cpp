/*
 * Checks how a broker call ends, either by a reply or by a deadline, with time moved by hand.
 * Advancing the ManualClock lets a DeadlineWatcher resume the call's ResumeGuard with a timeout
 * error and run the invalidation callback, while a guard that already has an answer refuses a
 * second one. Sliding deadlines measure from an ActivityClock, which each touch moves on. Error
 * texts and default durations are pinned as exact values, because the deadline tests count their
 * seconds from them.
 */
#include "shared/protocol/BrokerCallHolders.h"
#include "shared/protocol/BrokerDeadlineWatcher.h"
#include "shared/protocol/BrokerWireError.h"

#include "platform/foundation/ManualClock.h"

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::FCPBrokerChannel;
using namespace std::chrono_literals;

TEST(BrokerWireError, Texts)
{
    struct Case {
        BrokerWireError error;
        const char *text;
    };
    // Seconds are printed with one decimal. 0.25 is exact in binary, so it is a true tie and goes
    // to the even digit, giving 0.2 and not 0.3. The default inactivity timeout of
    // 1,020,000,000,000 ns converts to 1020.0.
    const Case cases[] = {
        {BrokerWireError::timedOut(30),
         "Final Cut agent broker call timed out after 30.0s (the other side did not respond within its deadline)."},
        {BrokerWireError::timedOut(secondsFromNanoseconds(defaultInactivityTimeoutNanoseconds)),
         "Final Cut agent broker call timed out after 1020.0s (the other side did not respond within its deadline)."},
        {BrokerWireError::timedOut(0.25),
         "Final Cut agent broker call timed out after 0.2s (the other side did not respond within its deadline)."},
        {BrokerWireError::connectionFailed(QStringLiteral("Connection refused: /run/x.sock")),
         "Final Cut agent broker connection failed: Connection refused: /run/x.sock"},
        {BrokerWireError::noProxy(), "Final Cut agent broker XPC proxy was unavailable."},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.error.description(), QString::fromUtf8(c.text));
        EXPECT_STREQ(c.error.what(), c.text);
    }
}

TEST(BrokerWireError, DefaultDeadlines)
{
    // Written out in nanoseconds: 30 seconds, 6 minutes and 17 minutes. The deadline tests below
    // step to one second before 30 s and 1020 s, so they must change along with these constants.
    EXPECT_EQ(defaultTimeoutNanoseconds, 30'000'000'000ULL);
    EXPECT_EQ(timelineMentionTimeoutNanoseconds, 360'000'000'000ULL);
    EXPECT_EQ(defaultInactivityTimeoutNanoseconds, 1'020'000'000'000ULL);
}

namespace {

// Everything one call needs, built fresh for each test. The invalidator captures a raw this, so a
// Call has to stay in place for as long as a watcher may still run the callback.
struct Call {
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    ResumeGuard<QByteArray> guard;
    int invalidations = 0;

    std::function<void()> invalidator()
    {
        return [this] { ++invalidations; };
    }
    // The error the caller sees, or an empty text for a reply.
    QString outcome() const
    {
        // Call this only once the guard has resumed: the tests run on one thread, so nothing could
        // answer a wait that is still open. Other exception types pass through and fail the test.
        try {
            guard.waitBlocking();
            return {};
        } catch (const BrokerWireError &error) {
            return error.description();
        }
    }
};

} // namespace

TEST(ResumeGuard, ReplyAfterDeadlineIsIgnored)
{
    Call call;
    auto watcher = DeadlineWatcher::startFixed(defaultTimeoutNanoseconds, call.guard, call.invalidator(), call.clock);
    // One second short of the 30 s deadline. The next step lands exactly on it, which shows that
    // the deadline fires at its due time and not just after it.
    call.clock->advance(29s);
    EXPECT_FALSE(call.guard.didResume());
    call.clock->advance(1s);
    EXPECT_TRUE(call.guard.didResume());
    EXPECT_EQ(call.invalidations, 1);

    // The return value tells the late replier that its answer was dropped; the caller still sees
    // the timeout.
    EXPECT_FALSE(call.guard.resume(QByteArray("late reply")));
    EXPECT_EQ(call.outcome(), BrokerWireError::timedOut(30).description());
}

TEST(ResumeGuard, DeadlineAfterReplyChangesNothing)
{
    Call call;
    auto watcher = DeadlineWatcher::startFixed(defaultTimeoutNanoseconds, call.guard, call.invalidator(), call.clock);
    EXPECT_TRUE(call.guard.resume(QByteArray("reply")));
    // Twice the deadline. An answered call must not invalidate its connection, even when time runs
    // past the due moment.
    call.clock->advance(60s);
    EXPECT_EQ(call.invalidations, 0);
    EXPECT_EQ(call.guard.waitBlocking(), QByteArray("reply"));
    EXPECT_FALSE(call.guard.resume(BrokerWireError::noProxy()));
}

TEST(ResumeGuard, CancelledWatcherNeverFires)
{
    Call call;
    auto watcher = DeadlineWatcher::startFixed(1'000'000'000ULL, call.guard, call.invalidator(), call.clock);
    // Cancelling stops the timer but does not answer the call, so the guard stays open and
    // something else has to resume it.
    watcher->cancel();
    call.clock->advance(5s);
    EXPECT_FALSE(call.guard.didResume());
    EXPECT_TRUE(call.guard.resume(BrokerWireError::noProxy()));
    EXPECT_EQ(call.outcome(), BrokerWireError::noProxy().description());
}

TEST(ResumeGuard, ZeroDeadlineFiresAtOnce)
{
    Call call;
    auto watcher = DeadlineWatcher::startFixed(0, call.guard, call.invalidator(), call.clock);
    // A step of zero length is enough to run work that is already due.
    call.clock->advance(0s);
    EXPECT_TRUE(call.guard.didResume());
    EXPECT_EQ(call.outcome(), BrokerWireError::timedOut(0).description());
}

TEST(ResumeGuard, AWatcherIsLetGoOnceItsCallEndsOrItsClockGoes)
{
    struct Case {
        const char *name;
        bool replied;
    };
    for (const Case &c : {Case{"replied before its deadline", true}, Case{"still waiting", false}}) {
        SCOPED_TRACE(c.name);
        std::weak_ptr<DeadlineWatcher> watched;
        auto connection = std::make_shared<int>(0);  // what the deadline would invalidate
        std::weak_ptr<int> connectionWatched = connection;
        {
            Call call;
            auto watcher = DeadlineWatcher::startFixed(defaultTimeoutNanoseconds, call.guard,
                                                       [connection] { ++*connection; }, call.clock);
            // From here the callback's capture is the only owner, so the weak pointer shows
            // exactly when the watcher lets the callback go.
            connection.reset();
            watched = watcher;
            if (c.replied) {
                // The reply goes through the watcher and not straight to the guard, so that the
                // watcher can drop its callback in the same step.
                EXPECT_TRUE(watcher->settle(QByteArray("reply")));
                EXPECT_EQ(call.guard.waitBlocking(), QByteArray("reply"));
                // Ended: what it would have invalidated is let go now, not at the deadline.
                EXPECT_TRUE(connectionWatched.expired());
            }
            watcher.reset();
            EXPECT_FALSE(watched.expired()) << "the clock holds it until its due time";
        }
        // The clock went with the call: nothing holds the watcher in a circle.
        EXPECT_TRUE(watched.expired());
        EXPECT_TRUE(connectionWatched.expired());
    }
}

TEST(ActivityClock, LaterTouchWins)
{
    auto clock = std::make_shared<ManualClock>();
    ActivityClock activity(clock);
    const auto start = activity.lastActivity();
    clock->advance(3s);
    activity.touch();
    clock->advance(4s);
    activity.touch();
    // The second touch replaces the first: 3 s + 4 s puts the last activity at 7 s, and the full
    // 10 s window counts from there.
    EXPECT_EQ(activity.lastActivity(), start + 7s);
    EXPECT_EQ(activity.remaining(10s), Clock::Duration(10s));
    clock->advance(10s);
    EXPECT_EQ(activity.remaining(10s), Clock::Duration::zero());
}

TEST(ActivityClock, SlidingDeadlineFiresOnlyAfterWholeQuietWindow)
{
    Call call;
    auto activity = std::make_shared<ActivityClock>(call.clock);
    // No clock is passed here; the watcher gets its time through the activity clock, which was
    // built on the call's own clock.
    auto watcher = DeadlineWatcher::startSliding(activity, defaultInactivityTimeoutNanoseconds, call.guard,
                                                 call.invalidator());
    // Touches keep the call alive well past one window.
    for (int i = 0; i < 5; ++i) {
        // Each step stays 20 s inside the 1020 s window, yet five of them reach 5000 s, where a
        // deadline fixed at the start would have fired long before.
        call.clock->advance(1000s);
        activity->touch();
    }
    EXPECT_FALSE(call.guard.didResume());
    call.clock->advance(1019s);
    EXPECT_FALSE(call.guard.didResume());
    call.clock->advance(1s);
    EXPECT_TRUE(call.guard.didResume());
    EXPECT_EQ(call.invalidations, 1);
    // The error reports the quiet window of 1020 s, not the 6020 s that have passed since the call
    // began.
    EXPECT_EQ(call.outcome(), BrokerWireError::timedOut(1020).description());
}
