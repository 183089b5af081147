/*
 * Runs the real asset watcher over a temporary folder and checks when and how often it scans. A
 * case drops files, waits until the watcher has received their events, then moves a manual clock
 * past the debounce and reads what its scan probe recorded. The wait has to come before the clock
 * moves, because file events come from the platform and not from that clock. Probe, clock and
 * watcher are tied together through the scan callback and a shared clock pointer.
 */
#include "Quorvel/editor/harness/suites/SelfTestSuites.h"

#include "Quorvel/editor/harness/diagnostics/AssetsViewDiagnosticsSupport.h"
#include "shared/config/SelfTestExpect.h"
#include "Quorvel/editor/harness/doubles/WorkspaceWatcherProbes.h"
#include "platform/foundation/FileEventStream.h"
#include "platform/foundation/ManualClock.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>

namespace quorvel::SelfTestSuites {

namespace {

namespace Expect = SelfTestExpect;
using AssetsViewDiagnosticsSupport::HostedAssetsViewHarness;
using namespace std::chrono_literals;

// The real watcher over a real temporary assets folder, its debounce on a manual clock that the
// case moves, stopped when the case ends.
struct WatchedAssetsFolder {
    // Declared first, so it is ready when the constructor asks for the assets path and is
    // destroyed last, which is when QTemporaryDir removes the folder.
    QTemporaryDir root;
    // Shared with the watcher and, in the timed cases, with the scan probe, so that the debounce
    // and the probe read the same time.
    const std::shared_ptr<ManualClock> clock;
    std::shared_ptr<WorkspaceAssetWatcher> watcher;

    explicit WatchedAssetsFolder(WorkspaceAssetWatcher::ScanCallback onScan,
                                 std::shared_ptr<ManualClock> manualClock = std::make_shared<ManualClock>())
        : clock(std::move(manualClock))
    {
        // The lambda holds a copy of the path, not `this`, and answers with it for any id, which
        // is why a random id will do at the start.
        watcher = std::make_shared<WorkspaceAssetWatcher>(clock, [assets = assetsPath()](const QUuid &) { return assets; });
        watcher->start(QUuid::createUuid(), std::move(onScan));
        // Checked here so that a case fails with its cause and not later by waiting for events
        // that cannot come.
        if (!watcher->isStreaming())
            throw std::runtime_error("the watcher is not watching its folder");
    }
    // The stop case has already called this by itself, so a second call has to be harmless.
    ~WatchedAssetsFolder() { watcher->stopInternal(); }

    QString assetsPath() const { return QDir(root.path()).filePath(QStringLiteral("assets")); }

    // A new file in the assets folder, as a user copying one in from outside makes. The events of
    // drops made in one go reach the watcher as one batch: it reads them all once the loop turns.
    void drop(const QString &name) const
    {
        // Nothing here creates the image folder: it has to exist once the watcher has started, or
        // the open fails and ends the case.
        QFile file(assetsPath() + QStringLiteral("/image/") + name);
        // A short write counts as a failure too. The file is closed on return, which flushes its
        // 4096 bytes.
        if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray(4096, 'x')) != 4096)
            throw std::runtime_error("the fixture file could not be written");
    }

    // Until the watcher has received `count` batches of file events in all.
    QCoro::Task<bool> batchesReached(int count) const
    {
        // The count runs over the watcher's whole life, so a second drop waits for 2, not for 1
        // more. At least `count` is enough, as the platform may split events into more batches.
        return HostedAssetsViewHarness::waitUntil([this, count] { return watcher->receivedEventBatches() >= count; });
    }

    QCoro::Task<> step(std::chrono::milliseconds by) const { return Expect::step(*clock, by); }

    // Moves the clock on by `by` at a time until the condition holds; false after `steps` steps.
    QCoro::Task<bool> stepUntil(std::function<bool()> condition, std::chrono::milliseconds by, int steps = 100) const
    {
        // The condition is tested before each step and once more after the last one, so a
        // condition that already holds leaves the clock alone. With the default 100 steps of 10
        // ms, the clock moves by at most 1000 ms.
        for (int taken = 0; !condition(); ++taken) {
            if (taken == steps)
                co_return false;
            QCoro::Task<> stepping = step(by);
            co_await stepping;
        }
        co_return true;
    }
};

qint64 watcherSuiteMilliseconds(Clock::Duration span)
{
    // The cast cuts fractions off: a wait of 249.9 ms becomes 249 and still fails a check for 250.
    return std::chrono::duration_cast<std::chrono::milliseconds>(span).count();
}

} // namespace

// Files dropped into a project's assets folder from outside, and the scans the real watcher runs.
std::vector<TestCase> WorkspaceAssetWatcherTests()
{
    using namespace WorkspaceAssetWatcherTests;
    return {
        {QStringLiteral("testBurstOfFilesIsOneScan"),
         []() -> QCoro::Task<> {
             // Declared before the folder, so the watcher is stopped before the counter goes away.
             // The other cases keep the same order for their probes.
             Plain::ScanCounter counter;
             const WatchedAssetsFolder folder(counter.callback());
             // No co_await between the drops: the event loop does not turn until all five files
             // are written.
             for (int index = 0; index < 5; ++index)
                 folder.drop(QStringLiteral("burst-%1.png").arg(index));
             QCoro::Task<bool> burstEvents = folder.batchesReached(1);
             const bool arrived = co_await burstEvents;
             Expect::that(arrived, QStringLiteral("the new files' events never reached the watcher"));
             // Just past the 250 ms that the next case checks as the shortest wait.
             QCoro::Task<> debounce = folder.step(260ms);
             co_await debounce;
             // The clock stands still here; the loop merely gets time to run a scan that is
             // already due.
             QCoro::Task<bool> firstScan = HostedAssetsViewHarness::waitUntil([&] { return counter.count > 0; });
             const bool scanned = co_await firstScan;
             Expect::that(scanned, QStringLiteral("no scan followed the new files"));
             // More than three further debounces of 250 ms, enough for a surplus second scan to
             // show in the count.
             QCoro::Task<> quietAfterBurst = folder.step(800ms);
             co_await quietAfterBurst;
             Expect::equal(counter.count, 1, QStringLiteral("scans for one burst"));
         }},
        {QStringLiteral("testEachChangeIsScannedAfterTheDebounce"),
         []() -> QCoro::Task<> {
             const auto clock = std::make_shared<ManualClock>();
             Timed::ScanCounter counter(clock);
             const WatchedAssetsFolder folder(counter.callback(), clock);
             QList<Clock::TimePoint> dropped;
             for (int change = 1; change <= 2; ++change) {
                 // Read before the drop. The clock does not move until stepUntil below, so the
                 // time the real events take to arrive adds nothing to the measured wait.
                 dropped.append(clock->now());
                 folder.drop(QStringLiteral("change-%1.png").arg(change));
                 QCoro::Task<bool> changeEvents = folder.batchesReached(change);
                 const bool arrived = co_await changeEvents;
                 Expect::that(arrived, QStringLiteral("the events of change %1 never reached the watcher").arg(change));
                 // Steps of 10 ms keep the measurement fine: a scan due after 250 ms comes at the
                 // 25th step, where one large step would hide an early scan.
                 QCoro::Task<bool> scanOfChange = folder.stepUntil([&] { return counter.count >= change; }, 10ms);
                 const bool scanned = co_await scanOfChange;
                 Expect::that(scanned, QStringLiteral("no scan followed change %1").arg(change));
                 // Two debounces of quiet keep the changes apart and let a surplus scan show up in
                 // the total of 2.
                 QCoro::Task<> quietAfterChange = folder.step(500ms);
                 co_await quietAfterChange;
             }
             Expect::equal(counter.count, 2, QStringLiteral("scans for two separate changes"));
             for (int index = 0; index < 2; ++index) {
                 const qint64 waited = watcherSuiteMilliseconds(counter.scanTimestamps[index] - dropped[index]);
                 // This is the lower bound alone; the upper one is the 1000 ms after which
                 // stepUntil gives up.
                 Expect::that(waited >= 250, QStringLiteral("a scan ran %1 ms after its change, before the debounce").arg(waited));
             }
         }},
        {QStringLiteral("testScansNeverOverlap"),
         []() -> QCoro::Task<> {
             const auto clock = std::make_shared<ManualClock>();
             // A scan of 700 ms outlasts the 250 ms debounce, so the second change falls due while
             // the first scan is still active.
             Overlap::ScanProbe probe(700ms, clock);
             const WatchedAssetsFolder folder(probe.callback(), clock);
             folder.drop(QStringLiteral("first.png"));
             QCoro::Task<bool> firstEvents = folder.batchesReached(1);
             const bool firstArrived = co_await firstEvents;
             Expect::that(firstArrived, QStringLiteral("the first file's events never reached the watcher"));
             // Stepping ends as soon as the scan is active, which leaves it open for the second
             // drop.
             QCoro::Task<bool> firstScan = folder.stepUntil([&] { return probe.activeCallbacks == 1; }, 10ms);
             const bool first = co_await firstScan;
             Expect::that(first, QStringLiteral("no scan followed the first file"));
             folder.drop(QStringLiteral("second.png")); // while the first scan runs: its clock stands still
             QCoro::Task<bool> secondEvents = folder.batchesReached(2);
             const bool secondArrived = co_await secondEvents;
             Expect::that(secondArrived, QStringLiteral("the second file's events never reached the watcher"));
             // Both parts are needed: two invocations alone would already hold while the second
             // scan is running. The limit of 100 steps of 50 ms gives 5000 ms, ample for two scans
             // of 700 ms and a debounce.
             QCoro::Task<bool> followUpScan = folder.stepUntil(
                 [&] { return probe.callbackInvocations == 2 && probe.activeCallbacks == 0; }, 50ms);
             const bool followUp = co_await followUpScan;
             Expect::that(followUp, QStringLiteral("the change made during a scan got no scan of its own"));
             // The probe's highest value is compared, since an overlap that has passed no longer
             // shows in activeCallbacks.
             Expect::equal(probe.maxConcurrentCallbacks, 1, QStringLiteral("scans running at once"));
         }},
        {QStringLiteral("testStoppedWatcherRunsNoMoreScans"),
         []() -> QCoro::Task<> {
             Cancellation::ScanProbe probe;
             const WatchedAssetsFolder folder(probe.callback());
             folder.drop(QStringLiteral("held.png"));
             QCoro::Task<bool> heldEvents = folder.batchesReached(1);
             const bool arrived = co_await heldEvents;
             Expect::that(arrived, QStringLiteral("the file's events never reached the watcher"));
             QCoro::Task<bool> heldScan = folder.stepUntil([&] { return probe.callbackInvocations == 1; }, 10ms);
             const bool started = co_await heldScan;
             Expect::that(started, QStringLiteral("no scan followed the file"));
             // Stopped before the held scan is released, so that the scan ends under a watcher
             // that has already stopped.
             folder.watcher->stopInternal();
             probe.cancelWaits();
             QCoro::Task<bool> heldScanEnd = HostedAssetsViewHarness::waitUntil([&] { return probe.firstCallbackCompleted; });
             const bool ended = co_await heldScanEnd;
             Expect::that(ended && probe.firstCallbackObservedCancellation, QStringLiteral("the held scan did not end by its cancel"));
             // A stream of its own over the folder, gathering longer than the watcher's did, has
             // its batch after any the stopped watcher could still have been handed.
             int witnessed = 0;
             FileEventStream witness(folder.assetsPath(), 4 * WorkspaceAssetWatcher::eventLatency,
                                     [&](const QList<FileEventRecord> &) { ++witnessed; });
             Expect::that(witness.start(), QStringLiteral("the witness stream is not watching the folder"));
             // Compared with itself later and not with 1, because the first drop may have come in
             // more than one batch.
             const int batchesAtStop = folder.watcher->receivedEventBatches();
             folder.drop(QStringLiteral("after-stop.png"));
             QCoro::Task<bool> witnessedDrop = HostedAssetsViewHarness::waitUntil([&] { return witnessed > 0; });
             const bool seen = co_await witnessedDrop;
             Expect::that(seen, QStringLiteral("the file dropped after the stop raised no events"));
             // Long enough for a debounce wrongly left running to end in a scan, which the last
             // check would count.
             QCoro::Task<> quietAfterStop = folder.step(800ms);
             co_await quietAfterStop;
             Expect::equal(folder.watcher->receivedEventBatches(), batchesAtStop, QStringLiteral("event batches after the watcher stopped"));
             Expect::equal(probe.callbackInvocations, 1, QStringLiteral("scans after the watcher stopped"));
         }},
    };
}

} // namespace quorvel::SelfTestSuites
