/*
 * Runs an ExportProgressTracker against a ManualClock and checks the estimate it publishes:
 * elapsed over expected time, held at a cap until finish() sets 1.0. The fixture hands its clock
 * to the tracker, so time moves when a test says so. ProgressClock::advance fires timers and then
 * runs the event loop; calling clock->advance alone leaves a tick due but not yet run, which is
 * how the race with finish() is set up.
 */
#include "Quorvel/editor/services/progress/ExportProgressTracker.h"
#include "platform/foundation/LogSink.h"
#include "tests/Quorvel/editor/services/progress/ProgressTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quorvel;
using namespace quorvel::testing;
using namespace std::chrono_literals;

namespace {

class ExportProgressTrackerTest : public ::testing::Test {
protected:
    ProgressClock time;
    ExportProgressTracker tracker{time.clock};
};

TEST_F(ExportProgressTrackerTest, EstimatesFromElapsedTimeAndWaitsBelowTheTop)
{
    QStringList lines;
    LogSink::install([&](LogSink::Level, const QString &, const QString &message) { lines.append(message); });
    tracker.startTimer(10);
    // The installed sink writes into the local list by reference, so it is taken out before that
    // list can go.
    LogSink::install({});
    EXPECT_EQ(lines.last(), QStringLiteral("Starting export progress timer with expected duration: 10.000000s"));
    EXPECT_EQ(tracker.progressValue(), 0.0) << "the first tick runs at once";

    // Twenty ticks of 250 ms are 5 s, half of the expected 10 s.
    time.advance(250ms, 20);
    EXPECT_NEAR(*tracker.progressValue(), 0.5, 1e-9);
    // The highest value over 50 more seconds is kept, so an overshoot on a tick in the middle
    // would show too.
    double highest = 0;
    for (int tick = 0; tick < 200; ++tick) {
        time.advance(250ms);
        highest = std::max(highest, *tracker.progressValue());
    }
    EXPECT_EQ(highest, ExportProgressTracker::runningCap) << "long past the expected end it waits at 0.99";
    EXPECT_EQ(tracker.progressPercentText(), QStringLiteral("99%"));

    tracker.finish();
    EXPECT_EQ(tracker.progressValue(), 1.0);
    EXPECT_EQ(tracker.progressPercentText(), QStringLiteral("100%"));
    QCoreApplication::processEvents();
    EXPECT_EQ(time.clock->pendingTimerCount(), 0u) << "the task has ended";
    time.advance(250ms, 4);
    EXPECT_EQ(tracker.progressValue(), 1.0) << "finished for good";
}

TEST_F(ExportProgressTrackerTest, ExpectedDurationIsAtLeastOneSecond)
{
    // Too small, negative, NaN and infinite durations fall back to 1 s, so one 250 ms tick reads
    // 0.25.
    for (const double expected : {0.5, 0.0, -4.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE(expected);
        tracker.startTimer(expected);
        EXPECT_EQ(tracker.expectedTotalSeconds(), 1.0);
        time.advance(250ms);
        EXPECT_EQ(tracker.progressValue(), 0.25);
    }
}

TEST_F(ExportProgressTrackerTest, StartingTwiceLeavesOneTaskFromZero)
{
    tracker.startTimer(10);
    // Eight ticks reach 2 s, or 0.2, so the 0.0 after the second start proves that the elapsed
    // time began anew.
    time.advance(250ms, 8);
    tracker.startTimer(10);
    EXPECT_EQ(tracker.progressValue(), 0.0);
    QCoreApplication::processEvents();
    EXPECT_EQ(time.clock->pendingTimerCount(), 1u);
    time.advance(250ms);
    EXPECT_EQ(tracker.progressValue(), 0.025);
    EXPECT_EQ(time.clock->pendingTimerCount(), 1u);

    // A tick whose timer fired just before a finish writes nothing afterwards.
    time.clock->advance(250ms);
    tracker.finish();
    QCoreApplication::processEvents();
    EXPECT_EQ(tracker.progressValue(), 1.0);

    tracker.reset();
    EXPECT_FALSE(tracker.progressValue());
    EXPECT_FALSE(tracker.progressPercentText());
    EXPECT_FALSE(tracker.startDate());
    EXPECT_EQ(tracker.expectedTotalSeconds(), 0);
}

} // namespace
