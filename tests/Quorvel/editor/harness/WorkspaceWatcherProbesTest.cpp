/*
 * Drives the scan doubles through their callbacks, with a TaskScope standing in for the caller
 * that awaits each scan. A shared helper starts a scan and raises a flag when it returns normally,
 * so each test can set that flag against the probe's own counters. Tests that depend on time pass
 * in a ManualClock and advance it by hand. The scope is declared ahead of the probes where a probe
 * dies mid-scan, because the caller has to outlive it.
 */
#include "Quorvel/editor/harness/doubles/WorkspaceWatcherProbes.h"

#include "platform/foundation/ManualClock.h"
#include "tests/testkit/TestEnvironment.h"

#include <QTest>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using namespace WorkspaceAssetWatcherTests;
using namespace std::chrono_literals;

// Each probe's scan, run as the watcher runs it: a task awaited by a caller that outlives the probe.
template <typename Probe>
void watcherProbeTestStartScan(TaskScope &caller, Probe &probe, bool &returned)
{
    // The flag is captured by reference and written after the await, so it must outlive the task.
    // A scan that ends by an exception skips the write and leaves the flag false.
    caller.start([scan = probe.callback(), &returned]() -> QCoro::Task<> {
        QCoro::Task<> running = scan();
        co_await running;
        returned = true;
    });
}

TEST(WorkspaceWatcherProbesTest, HeldFirstScanEndsByItsReleaseOrByItsCancel)
{
    struct Row {
        const char *name;
        bool cancel;
    };
    const Row rows[] = {{"released", false}, {"cancelled", true}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        TaskScope caller;
        Cancellation::ScanProbe probe;
        bool firstReturned = false;
        bool secondReturned = false;
        watcherProbeTestStartScan(caller, probe, firstReturned);
        watcherProbeTestStartScan(caller, probe, secondReturned);
        EXPECT_EQ(probe.callbackInvocations, 2);
        EXPECT_TRUE(secondReturned) << "a later scan is not held";
        EXPECT_FALSE(probe.firstCallbackCompleted);
        // One branch runs per row. Both must let the first scan return, and only the
        // observed-cancellation flag tells them apart.
        row.cancel ? probe.cancelWaits() : probe.releaseFirstCallback();
        EXPECT_TRUE(QTest::qWaitFor([&] { return firstReturned; }, 1000));
        EXPECT_TRUE(probe.firstCallbackCompleted);
        EXPECT_EQ(probe.firstCallbackObservedCancellation, row.cancel);
    }
}

TEST(WorkspaceWatcherProbesTest, OverlapProbeKeepsThePeakOfScansRunningAtOnce)
{
    TaskScope caller;
    const auto clock = std::make_shared<ManualClock>();
    Overlap::ScanProbe probe(50ms, clock);
    bool first = false;
    bool second = false;
    watcherProbeTestStartScan(caller, probe, first);
    watcherProbeTestStartScan(caller, probe, second);
    // No events have been processed yet, so this holds only if starting a scan runs it at once up
    // to its wait.
    EXPECT_EQ(probe.activeCallbacks, 2);
    clock->advance(40ms);
    // Draining the queue gives a scan that ended too early, at 40 of its 50 ms, the chance to show
    // itself. The next 10 ms complete the hold.
    ASSERT_TRUE(quorvel::testing::runEventsPostedSoFar());
    EXPECT_EQ(probe.activeCallbacks, 2) << "the scans hold for their whole time";
    clock->advance(10ms);
    EXPECT_TRUE(QTest::qWaitFor([&] { return first && second; }, 1000));
    EXPECT_EQ(probe.activeCallbacks, 0);
    EXPECT_EQ(probe.maxConcurrentCallbacks, 2);
    EXPECT_EQ(probe.callbackInvocations, 2);
}

TEST(WorkspaceWatcherProbesTest, ProbeDestroyedMidScanEndsTheScanAndNothingRunsAfter)
{
    TaskScope caller; // outlives the probes
    bool heldReturned = false;
    bool busyReturned = false;
    auto held = std::make_unique<Cancellation::ScanProbe>();
    // Ten seconds keeps this scan from finishing by itself before the probe is destroyed.
    auto busy = std::make_unique<Overlap::ScanProbe>(10s);
    watcherProbeTestStartScan(caller, *held, heldReturned);
    watcherProbeTestStartScan(caller, *busy, busyReturned);
    held.reset();
    busy.reset();
    // The scans end inside the probes' teardown, which their own waits are tied to.
    EXPECT_TRUE(quorvel::testing::processEventsUntil([&] { return bool(heldReturned); }));
    EXPECT_FALSE(busyReturned) << "a scan cut short by its probe's end reports a normal return";
}

TEST(WorkspaceWatcherProbesTest, CountersCountEveryScanAndTimeIt)
{
    const auto clock = std::make_shared<ManualClock>();
    Plain::ScanCounter plain;
    Timed::ScanCounter timed(clock);
    TaskScope caller;
    bool returned = false;
    const auto before = clock->now();
    // Scans start at 0, 10 and 20 ms. The last advance, to 30 ms, comes after the third reading,
    // so the third instant lies exactly 20 ms after the start.
    for (int scan = 0; scan < 3; ++scan) {
        watcherProbeTestStartScan(caller, plain, returned);
        watcherProbeTestStartScan(caller, timed, returned);
        clock->advance(10ms);
    }
    EXPECT_EQ(plain.count, 3);
    EXPECT_EQ(timed.count, 3);
    ASSERT_EQ(timed.scanTimestamps.size(), 3);
    EXPECT_GE(timed.scanTimestamps.first(), before);
    EXPECT_LE(timed.scanTimestamps[0], timed.scanTimestamps[2]);
    EXPECT_EQ(timed.scanTimestamps[2] - before, Clock::Duration(20ms)) << "the instants are read on the given clock";
}

} // namespace
} // namespace quorvel
