#include "Quorvel/editor/harness/suites/SelfTestSuites.h"

#include "Quorvel/editor/harness/diagnostics/AssetsViewDiagnosticsSupport.h"
#include "shared/config/SelfTestExpect.h"
#include "Quorvel/editor/harness/doubles/WorkspaceWatcherProbes.h"
#include "platform/foundation/Sleep.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>

namespace quorvel::SelfTestSuites {

namespace {

namespace Expect = SelfTestExpect;
using AssetsViewDiagnosticsSupport::HostedAssetsViewHarness;
using namespace std::chrono_literals;

// The real watcher over a real temporary assets folder, stopped when the case ends.
struct WatchedAssetsFolder {
    QTemporaryDir root;
    std::shared_ptr<WorkspaceAssetWatcher> watcher;

    explicit WatchedAssetsFolder(WorkspaceAssetWatcher::ScanCallback onScan)
    {
        const QString assets = QDir(root.path()).filePath(QStringLiteral("assets"));
        watcher = std::make_shared<WorkspaceAssetWatcher>(Clock::shared(), [assets](const QUuid &) { return assets; });
        watcher->start(QUuid::createUuid(), std::move(onScan));
        if (!watcher->isStreaming())
            throw std::runtime_error("the watcher is not watching its folder");
    }
    ~WatchedAssetsFolder() { watcher->stopInternal(); }

    // A new file in the assets folder, as a user copying one in from outside makes.
    void drop(const QString &name) const
    {
        QFile file(QDir(root.path()).filePath(QStringLiteral("assets/image/") + name));
        if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray(4096, 'x')) != 4096)
            throw std::runtime_error("the fixture file could not be written");
    }
};

QCoro::Task<> watcherSuitePause(std::chrono::milliseconds length)
{
    QCoro::Task<> pause = sleep(length);
    co_await pause;
}

qint64 watcherSuiteMilliseconds(std::chrono::steady_clock::duration span)
{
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
             Plain::ScanCounter counter;
             const WatchedAssetsFolder folder(counter.callback());
             for (int index = 0; index < 5; ++index)
                 folder.drop(QStringLiteral("burst-%1.png").arg(index));
             QCoro::Task<bool> firstScan = HostedAssetsViewHarness::waitUntil([&] { return counter.count > 0; });
             const bool scanned = co_await firstScan;
             Expect::that(scanned, QStringLiteral("no scan followed the new files"));
             QCoro::Task<> quietAfterBurst = watcherSuitePause(800ms);
             co_await quietAfterBurst;
             Expect::equal(counter.count, 1, QStringLiteral("scans for one burst"));
         }},
        {QStringLiteral("testEachChangeIsScannedAfterTheDebounce"),
         []() -> QCoro::Task<> {
             Timed::ScanCounter counter;
             const WatchedAssetsFolder folder(counter.callback());
             QList<std::chrono::steady_clock::time_point> dropped;
             for (int change = 1; change <= 2; ++change) {
                 dropped.append(std::chrono::steady_clock::now());
                 folder.drop(QStringLiteral("change-%1.png").arg(change));
                 QCoro::Task<bool> scanOfChange = HostedAssetsViewHarness::waitUntil([&] { return counter.count >= change; });
                 const bool scanned = co_await scanOfChange;
                 Expect::that(scanned, QStringLiteral("no scan followed change %1").arg(change));
                 QCoro::Task<> quietAfterChange = watcherSuitePause(500ms);
                 co_await quietAfterChange;
             }
             Expect::equal(counter.count, 2, QStringLiteral("scans for two separate changes"));
             for (int index = 0; index < 2; ++index) {
                 const qint64 waited = watcherSuiteMilliseconds(counter.scanTimestamps[index] - dropped[index]);
                 Expect::that(waited >= 250, QStringLiteral("a scan ran %1 ms after its change, before the debounce").arg(waited));
             }
         }},
        {QStringLiteral("testScansNeverOverlap"),
         []() -> QCoro::Task<> {
             Overlap::ScanProbe probe(700ms);
             const WatchedAssetsFolder folder(probe.callback());
             folder.drop(QStringLiteral("first.png"));
             QCoro::Task<bool> firstScan = HostedAssetsViewHarness::waitUntil([&] { return probe.activeCallbacks == 1; });
             const bool first = co_await firstScan;
             Expect::that(first, QStringLiteral("no scan followed the first file"));
             folder.drop(QStringLiteral("second.png")); // while the first scan runs
             QCoro::Task<bool> followUpScan = HostedAssetsViewHarness::waitUntil(
                 [&] { return probe.callbackInvocations == 2 && probe.activeCallbacks == 0; });
             const bool followUp = co_await followUpScan;
             Expect::that(followUp, QStringLiteral("the change made during a scan got no scan of its own"));
             Expect::equal(probe.maxConcurrentCallbacks, 1, QStringLiteral("scans running at once"));
         }},
        {QStringLiteral("testStoppedWatcherRunsNoMoreScans"),
         []() -> QCoro::Task<> {
             Cancellation::ScanProbe probe;
             const WatchedAssetsFolder folder(probe.callback());
             folder.drop(QStringLiteral("held.png"));
             QCoro::Task<bool> heldScan = HostedAssetsViewHarness::waitUntil([&] { return probe.callbackInvocations == 1; });
             const bool started = co_await heldScan;
             Expect::that(started, QStringLiteral("no scan followed the file"));
             folder.watcher->stopInternal();
             probe.cancelWaits();
             QCoro::Task<bool> heldScanEnd = HostedAssetsViewHarness::waitUntil([&] { return probe.firstCallbackCompleted; });
             const bool ended = co_await heldScanEnd;
             Expect::that(ended && probe.firstCallbackObservedCancellation, QStringLiteral("the held scan did not end by its cancel"));
             folder.drop(QStringLiteral("after-stop.png"));
             QCoro::Task<> quietAfterStop = watcherSuitePause(800ms);
             co_await quietAfterStop;
             Expect::equal(probe.callbackInvocations, 1, QStringLiteral("scans after the watcher stopped"));
         }},
    };
}

} // namespace quorvel::SelfTestSuites
