/*
 * Hands the watcher callbacks that capture the probe itself and write what each scan did straight
 * into its public fields, where a suite reads them.
 */
#include "Quorvel/editor/harness/doubles/WorkspaceWatcherProbes.h"

#include "platform/foundation/CancelledError.h"
#include "platform/foundation/Sleep.h"

namespace quorvel::WorkspaceAssetWatcherTests {

namespace Cancellation {

WorkspaceAssetWatcher::ScanCallback ScanProbe::callback()
{
    return [this] { return scan(); };
}

QCoro::Task<> ScanProbe::scan()
{
    // Counted before the gate, so a second scan sees 2 and leaves without waiting or touching the
    // flags.
    if (++callbackInvocations > 1)
        co_return;
    try {
        QCoro::Task<> held = m_firstGate.wait(m_tasks.token());
        co_await held;
    } catch (const CancelledError &) {
        // The cancellation stops here, so both endings reach the completed flag and only this one
        // tells them apart.
        firstCallbackObservedCancellation = true;
    }
    firstCallbackCompleted = true;
}

} // namespace Cancellation

namespace Overlap {

WorkspaceAssetWatcher::ScanCallback ScanProbe::callback()
{
    return [this] { return scan(); };
}

QCoro::Task<> ScanProbe::scan()
{
    ++callbackInvocations;
    // The scan counts itself before comparing: with one already busy, the peak becomes 2.
    maxConcurrentCallbacks = std::max(maxConcurrentCallbacks, ++activeCallbacks);
    // Runs down the count even when the sleep throws.
    struct Leaving {
        qint64 &active;
        ~Leaving() { --active; }
    } leaving{activeCallbacks};
    QCoro::Task<> busy = sleep(m_hold, m_tasks.token(), m_clock);
    co_await busy;
}

} // namespace Overlap

namespace Plain {

WorkspaceAssetWatcher::ScanCallback ScanCounter::callback()
{
    return [this]() -> QCoro::Task<> {
        ++count;
        co_return;
    };
}

} // namespace Plain

namespace Timed {

WorkspaceAssetWatcher::ScanCallback ScanCounter::callback()
{
    return [this]() -> QCoro::Task<> {
        ++count;
        scanTimestamps.append(m_clock->now());
        co_return;
    };
}

} // namespace Timed

} // namespace quorvel::WorkspaceAssetWatcherTests
