#pragma once

#include "Quorvel/editor/services/asset-ingest/WorkspaceAssetWatcher.h"
#include "platform/foundation/OneShot.h"
#include "platform/foundation/TaskScope.h"

#include <QList>

#include <chrono>

// Probes the workspace folder watcher's scans through its scan callback: each hands out the
// callback to give WorkspaceAssetWatcher::start() and records what the scans did. Their state is
// reached on the watcher's thread only, where the callback runs, so scans that arrive from
// several tasks update them one at a time. A probe must outlive the watch it is given to.
namespace quorvel::WorkspaceAssetWatcherTests {

namespace Cancellation {

// The first scan waits until the suite releases it or the probe's waits are cancelled, and
// records whether it ended by the cancel; later scans return at once.
class ScanProbe {
public:
    WorkspaceAssetWatcher::ScanCallback callback();
    // Lets the first scan finish normally.
    void releaseFirstCallback() { m_firstGate.resume(); }
    // Ends the first scan's wait as its owner going would (also done when the probe goes).
    void cancelWaits() { m_tasks.cancelAll(); }

    qint64 callbackInvocations = 0;
    bool firstCallbackCompleted = false;
    bool firstCallbackObservedCancellation = false;

private:
    QCoro::Task<> scan();

    OneShot<> m_firstGate;
    TaskScope m_tasks{QStringLiteral("ScanProbe")}; // last
};

} // namespace Cancellation

namespace Overlap {

// Every scan stays busy for `hold` on `clock`, so that scans asked for meanwhile would overlap it
// if the watcher let them; the peak of scans running at once is kept.
class ScanProbe {
public:
    explicit ScanProbe(std::chrono::milliseconds hold, std::shared_ptr<Clock> clock = Clock::shared())
        : m_hold(hold), m_clock(std::move(clock))
    {
    }
    WorkspaceAssetWatcher::ScanCallback callback();

    qint64 callbackInvocations = 0;
    qint64 activeCallbacks = 0;
    qint64 maxConcurrentCallbacks = 0;

private:
    QCoro::Task<> scan();

    const std::chrono::milliseconds m_hold;
    const std::shared_ptr<Clock> m_clock;
    TaskScope m_tasks{QStringLiteral("ScanProbe")}; // last
};

} // namespace Overlap

namespace Plain {

class ScanCounter {
public:
    WorkspaceAssetWatcher::ScanCallback callback();
    qint64 count = 0;
};

} // namespace Plain

namespace Timed {

// Counts scans and keeps the instant each was reported, on the clock the watcher runs on.
class ScanCounter {
public:
    explicit ScanCounter(std::shared_ptr<const Clock> clock = Clock::shared()) : m_clock(std::move(clock)) {}
    WorkspaceAssetWatcher::ScanCallback callback();
    qint64 count = 0;
    QList<Clock::TimePoint> scanTimestamps;

private:
    const std::shared_ptr<const Clock> m_clock;
};

} // namespace Timed

} // namespace quorvel::WorkspaceAssetWatcherTests
