/*
 * Makes an upload that stays in flight until it is cancelled, and lets a suite await its start and
 * its cancellation. The pipeline double marks a shared probe from its upload stage, and each mark
 * sets a flag before it wakes the parked waiters. A wait that comes after the mark therefore
 * finishes at once instead of parking. A separate counter wraps a project saver to count its
 * calls.
 */
#include "Quorvel/editor/harness/diagnostics/UploadNotificationDiagnosticsSupport.h"

#include "platform/foundation/CancelledError.h"

namespace quorvel {

namespace {

void wakeAll(std::vector<OneShot<>> &waiters)
{
    // Swapping the list out first means a woken waiter that parks again joins the emptied member
    // list and cannot disturb this loop.
    std::vector<OneShot<>> woken;
    woken.swap(waiters);
    for (OneShot<> &waiter : woken)
        waiter.resume();
}

// This is a plain function, not a coroutine, so the waiter is on the list by the time the call
// returns, even if the task is awaited later.
QCoro::Task<> parkUnless(bool reached, std::vector<OneShot<>> &waiters, CancellationToken token)
{
    if (reached)
        return []() -> QCoro::Task<> { co_return; }();
    OneShot<> waiter;
    waiters.push_back(waiter);
    return waiter.wait(std::move(token));
}

} // namespace

void UploadCancellationProbe::markStarted()
{
    started = true;
    wakeAll(startWaiters);
}

void UploadCancellationProbe::markCancelled()
{
    cancelled = true;
    wakeAll(cancelWaiters);
}

QCoro::Task<> UploadCancellationProbe::waitUntilStarted(CancellationToken token)
{
    return parkUnless(started, startWaiters, std::move(token));
}

QCoro::Task<> UploadCancellationProbe::waitUntilCancelled(CancellationToken token)
{
    return parkUnless(cancelled, cancelWaiters, std::move(token));
}

ProjectViewModel::ProjectSaver SaveInvocationCounter::counting(ProjectViewModel::ProjectSaver saver)
{
    // The saver captures this, so the counter must outlive it. Counting comes before the save, so
    // a save that fails is counted too.
    return [this, saver = std::move(saver)](Project project, std::shared_ptr<const AssetSnapshotManager> snapshots) {
        ++count;
        return saver(std::move(project), std::move(snapshots));
    };
}

CancellationProbedUploadPipeline::CancellationProbedUploadPipeline(const AssetUploadPipeline &real,
                                                                   std::shared_ptr<UploadCancellationProbe> probe)
    : AssetUploadPipeline(Services{real.uploadService, real.assetCacheService, real.preprocessingService,
                                   real.preprocessPermitLimiter, real.workspaceAssetWatcher, real.retryDelayOverride,
                                   real.rehydrateRetryLimit}),
      probe(std::move(probe))
{
}

QCoro::Task<AssetModel> CancellationProbedUploadPipeline::runUploadStage(AssetModel, UploadFlow, UploadProgress,
                                                                         ShouldRetry, CancellationToken cancellation) const
{
    // The local handle keeps the probe alive across the suspension, whatever happens to the
    // pipeline meanwhile.
    const std::shared_ptr<UploadCancellationProbe> observed = probe;
    observed->markStarted();
    try {
        // Nothing resumes this: only the run's cancellation ends the wait.
        const OneShot<> inFlight;
        QCoro::Task<> waiting = inFlight.wait(cancellation);
        co_await std::move(waiting);
    } catch (const CancelledError &) {
        observed->markCancelled();
        throw;
    }
    // The stage has no result to return, so a wait that ended without throwing would still finish
    // as a cancellation.
    throw CancelledError();
}

} // namespace quorvel
