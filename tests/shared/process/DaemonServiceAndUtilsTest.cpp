/*
 * Checks a timer service and two small utilities. The service tests start, suspend and stop it
 * while pumping the event loop, count its ticks and read the shared application log to see how
 * often a stop was reported. Each of them clears that log first, or lines left by an earlier test
 * would be counted.
 */
#include "shared/process/DaemonService.h"
#include "shared/process/Utils.h"

#include "tests/shared/process/MediaToolTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

int stoppedLines()
{
    return int(applicationLogMessages("DaemonService").count("[DaemonService] Stopped"));
}

} // namespace

TEST(DaemonService, StopLogsOnlyWhenATimerWasThere)
{
    resetApplicationLog();
    {
        DaemonService never(QUrl("https://backend.example"), 60, 5);
        never.stop();
    } // release stops again: still nothing
    EXPECT_EQ(stoppedLines(), 0);

    DaemonService running(QUrl("https://backend.example"), 60, 5);
    running.start([] {});
    EXPECT_TRUE(running.isTimerActive());
    running.stop();
    // The second stop finds no timer left and must stay silent, so two calls give one log line.
    running.stop();
    EXPECT_FALSE(running.hasTimer());
    EXPECT_EQ(stoppedLines(), 1);
}

TEST(DaemonService, SuspendedTimerIsResumedThenCancelled)
{
    resetApplicationLog();
    std::atomic<int> ticks{0};
    {
        DaemonService service(QUrl("https://backend.example"), 0.01, 0);
        service.start([&] { ++ticks; });
        ASSERT_TRUE(pumpUntil([&] { return ticks.load() >= 2; }));
        service.suspend();
        EXPECT_TRUE(service.hasTimer());
        EXPECT_FALSE(service.isTimerActive());
        // Taken after the suspend, so ticks that ran earlier do not matter; pumping must add none.
        const int atSuspend = ticks.load();
        pumpPending();
        EXPECT_EQ(ticks.load(), atSuspend);
    } // release: stop resumes the suspended source and cancels it, with no tick after
    EXPECT_EQ(stoppedLines(), 1);
}

TEST(DaemonService, ATickMayStopItsOwnService)
{
    resetApplicationLog();
    DaemonService service(QUrl("https://backend.example"), 0.01, 0);
    std::atomic<int> ticks{0};
    service.start([&] {
        ++ticks;
        service.stop();
    });
    ASSERT_TRUE(pumpUntil([&] { return !service.hasTimer(); }));
    // The first tick removes the timer from inside its own callback; a further tick would make
    // this 2.
    EXPECT_EQ(ticks.load(), 1);
    EXPECT_EQ(stoppedLines(), 1);
}

TEST(Utils, RollingAverageKeepsItsWindow)
{
    Utils::RollingAverage average(3);
    EXPECT_EQ(average.average(), std::nullopt);
    for (double sample : {1.0, 2.0, 3.0, 4.0})
        average.add(sample);
    // The window holds three samples, so the fourth pushes out 1.0: 2 + 3 + 4 = 9, and 9 / 3 = 3.
    EXPECT_EQ(average.samples, (std::deque<double>{2, 3, 4}));
    EXPECT_EQ(average.sum, 9);
    EXPECT_EQ(average.average(), 3);

    // A window of zero keeps nothing, and the sum must fall back to 0 with it.
    Utils::RollingAverage empty(0);
    empty.add(5);
    EXPECT_TRUE(empty.samples.empty());
    EXPECT_EQ(empty.sum, 0);
}

TEST(Utils, NormalizedAlphanumeric)
{
    const struct {
        QString text;
        QString expected;
    } cases[] = {
        {"My-File_01.PDF", "myfile01pdf"},
        {QString::fromUtf8("Café Noir"), QString::fromUtf8("cafénoir")},
        {"", ""},
        {"-- !! -", ""},
        {QString::fromUtf8("ÄBC"), QString::fromUtf8("äbc")},
        {QString::fromUtf8("e\u0301 ²½ 😀"), QString::fromUtf8("e\u0301²½")},
    };
    // Letters beyond ASCII are lowercased and kept, as are the combining accent and the characters
    // ² and ½; spaces, punctuation and the emoji go.
    for (const auto &c : cases)
        EXPECT_EQ(Utils::normalizedAlphanumeric(c.text), c.expected) << c.text.toStdString();
}
