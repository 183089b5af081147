// User-initiated uploads: one batch of files or photo library items at a time, its work run as
// one task whose start and end are logged, and its cancellation, which keeps only the assets
// of the batch that had become ready.
#include "Quorvel/editor/project-view-model/ProjectViewModel.h"

#include "Quorvel/editor/project-view-model/ProjectViewModelErrors.h"
#include "Quorvel/editor/project-view-model/ProjectViewModelSupport.h"
#include "Quorvel/editor/services/backend/GCSFileUploadService.h"
#include "Quorvel/editor/services/progress/UploadProgressTracker.h"
#include "platform/foundation/NumberFormat.h"

#include <QFileInfo>

#include <algorithm>

namespace quorvel {

using namespace ProjectViewModelSupport;
using Category = FeatureFlags::Developer::Logging::Category;
using SessionKind = UploadProgressTracker::SessionKind;

namespace {

// All four checkpoints must be set. An asset that is uploaded and preprocessed but not finalized
// is not ready, so a cancellation removes it.
bool isReady(const AssetModel &asset)
{
    const AssetModel::RuntimeCheckpointState &state = asset.runtimeCheckpointState;
    return state.converted && state.uploaded && state.preprocessed && state.finalized;
}

QString seconds(std::chrono::steady_clock::time_point since)
{
    return formatFixed(std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count(), 3)
        + QLatin1Char('s');
}

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

// A stored task is enough. Without one, a user session that is still active also counts, provided
// that pending assets remain; this keeps a second batch out while such leftovers exist.
bool ProjectViewModel::isUserInitiatedAssetUploadInProgress() const
{
    if (m_userInitiatedAssetUploadTask)
        return true;
    return m_globalUploadProgress->sessionKind() == SessionKind::userInitiated && m_globalUploadProgress->isActive()
        && !m_userInitiatedPendingAssets.isEmpty();
}

// Returns as soon as the batch is handed over; results and errors show up through the batch, not
// here. An empty list is logged and starts nothing, so it doesn't raise a toolbar error.
void ProjectViewModel::startUserInitiatedAssetUpload(QList<QUrl> urls, AssetModel::ImportMethod via)
{
    if (urls.isEmpty()) {
        logUserAssetUpload(QStringLiteral("startUserInitiatedAssetUpload called with empty URL list; ignoring."));
        return;
    }
    // Checked here so that the names are gathered only when the line will be logged.
    if (debugEnabled(Category::assets)) {
        QStringList names;
        for (const QUrl &url : std::as_const(urls))
            names.append(QFileInfo(url.toLocalFile()).fileName());
        logUserAssetUpload(QStringLiteral("startUserInitiatedAssetUpload urls=%1 via=%2 names=[%3]")
                               .arg(urls.size())
                               .arg(coding::toRaw(via), names.join(QStringLiteral(", "))));
    }
    (void)startUserInitiatedUploadOperation(QStringLiteral("urls:") + coding::toRaw(via),
                                            [this, urls, via](CancellationToken cancellation) -> QCoro::Task<> {
                                                // The list is captured by value, because the batch
                                                // outlives this call. The batch's own token goes in,
                                                // which lets the user's cancel reach the import. The
                                                // returned assets are dropped: the batch cares only
                                                // whether the import ended or threw.
                                                QCoro::Task<QList<AssetModel>> importing = importFiles(
                                                    urls, via, {}, UploadFlow::user, true, std::nullopt, 0.0, 1.0, cancellation);
                                                co_await std::move(importing);
                                            });
}

// Works like the URL variant, with the photo library admission as the batch's operation.
void ProjectViewModel::startUserInitiatedPhotoLibraryUpload(QList<PhotoAsset> assets)
{
    if (assets.isEmpty()) {
        logUserAssetUpload(QStringLiteral("startUserInitiatedPhotoLibraryUpload called with empty PHAsset list; ignoring."));
        return;
    }
    if (debugEnabled(Category::assets)) {
        QStringList identifiers;
        // At most 10 identifiers are listed: 12 assets log assets=12, ten identifiers and then ",
        // ...".
        for (qsizetype i = 0; i < std::min<qsizetype>(assets.size(), 10); ++i)
            identifiers.append(assets[i].localIdentifier);
        logUserAssetUpload(QStringLiteral("startUserInitiatedPhotoLibraryUpload assets=%1 identifiers=[%2%3]")
                               .arg(assets.size())
                               .arg(identifiers.join(QStringLiteral(", ")),
                                    assets.size() > 10 ? QStringLiteral(", ...") : QString()));
    }
    (void)startUserInitiatedUploadOperation(QStringLiteral("photos"), [this, assets](CancellationToken cancellation) -> QCoro::Task<> {
        QCoro::Task<QList<AssetModel>> importing =
            admitPhotoLibraryAssetsAndRunLifecycle(assets, {}, UploadFlow::user, std::nullopt, cancellation);
        co_await std::move(importing);
    });
}

// Admits one batch at a time. True means the batch was started, not that it succeeded; on a
// refusal the running batch stays untouched, the toolbar shows the error and the operation is
// never run.
bool ProjectViewModel::startUserInitiatedUploadOperation(const QString &label, UploadOperation operation)
{
    logUserAssetUpload(QStringLiteral("startUserInitiatedUploadOperation(label=%1) called.").arg(label));
    if (isUserInitiatedAssetUploadInProgress()) {
        logUserAssetUpload(QStringLiteral("Refusing to start a second user upload (already in progress)."));
        m_errors.setToolbarError(std::make_exception_ptr(UserAssetUploadError(UserAssetUploadError::Case::uploadAlreadyInProgress)));
        return false;
    }
    // Leftovers of an earlier batch must go before this one adds its own, or a later cancellation
    // would count them as its assets.
    m_userInitiatedPendingAssets.clear();
    // The id is how later steps tell this batch from a newer one after a wait, when the stored
    // fields may have changed hands.
    const QUuid batchID = QUuid::createUuid();
    m_userInitiatedAssetUploadBatchId = batchID;
    m_userInitiatedAssetUploadLabel = label;
    const UserUploadTask task;
    // The stored copy and the one passed to the coroutine must share their cancellation and end
    // signal: a cancel goes through the stored copy, while the batch reads its token and resumes
    // waiters through its own.
    m_userInitiatedAssetUploadTask = task;
    logUserAssetUpload(QStringLiteral("Stored userInitiatedAssetUploadTask (batch=%1).").arg(shortID(batchID)));

    // The batch runs in the view model's scope: a teardown cancels it and ends it there.
    const auto run = [](ProjectViewModel *model, UserUploadTask task, QUuid batchID, UploadOperation operation) -> QCoro::Task<> {
        // What the batch needs comes in as parameters, which the coroutine's frame keeps across
        // suspensions. Captures would stay in the lambda object, which need not live as long as
        // the coroutine.
        const auto started = std::chrono::steady_clock::now();
        const QString batch = shortID(batchID);
        model->logUserAssetUpload(QStringLiteral("User upload Task START (batch=%1).").arg(batch));
        try {
            QCoro::Task<> working = operation(task.cancellation);
            co_await std::move(working);
            model->logUserAssetUpload(QStringLiteral("User upload operation SUCCESS (batch=%1).").arg(batch));
        } catch (...) {
            const std::exception_ptr failure = std::current_exception();
            // The token is checked as well as the error's type, because work cut short by a cancel
            // can fail with some other error. Either way the user asked for it, so no toolbar
            // error is shown.
            if (isCancellation(failure) || task.cancellation.isCancelled()) {
                model->logUserAssetUpload(
                    QStringLiteral("User upload operation CANCELLED (batch=%1). error=%2").arg(batch, describe(failure)));
            } else {
                model->logUserAssetUpload(
                    QStringLiteral("User upload operation FAILED (batch=%1). error=%2").arg(batch, describe(failure)));
                model->m_errors.setToolbarError(failure);
            }
            // If a newer batch has taken the fields, the active session may be its own and must
            // not be failed here.
            if (model->m_userInitiatedAssetUploadBatchId == batchID)
                model->endUnfinishedUserUploadSession(failure, task.cancellation);
        }
        model->logUserAssetUpload(QStringLiteral("User upload Task END (batch=%1) duration=%2 cancelled=%3.")
                                      .arg(batch, seconds(started), boolText(task.cancellation.isCancelled())));
        // Only this batch's own fields: a cancellation may already have let a newer batch in.
        if (model->m_userInitiatedAssetUploadBatchId == batchID) {
            // Emptying the fields is what lets the next batch in, since the admission check looks
            // at the task and the pending assets.
            model->m_userInitiatedAssetUploadTask.reset();
            model->m_userInitiatedPendingAssets.clear();
            model->m_userInitiatedAssetUploadBatchId.reset();
            model->m_userInitiatedAssetUploadLabel.reset();
        }
        // Comes last, so whoever waits on the signal finds the fields already emptied. The catch
        // above swallows the operation's errors, so a failed or cancelled batch gets here too and
        // waiters aren't left hanging.
        task.ended.resume();
    };
    // The task runs in the view model's scope, so nobody has to await it. The lambda is mutable
    // because it moves the operation out of its capture.
    m_tasks.start([run, this, task, batchID, operation = std::move(operation)]() mutable {
        return run(this, task, batchID, std::move(operation));
    });
    return true;
}

void ProjectViewModel::endUnfinishedUserUploadSession(std::exception_ptr failure, const CancellationToken &cancellation)
{
    // A way out that never reached the step ending the session (the project closed while the
    // files were prepared, an admission that failed) would leave it working for good: it ends
    // here, once, as the batch did.
    const UploadProgressTracker &tracker = *m_globalUploadProgress;
    // An agentic session, or a user session that has already ended, is left as it is; otherwise a
    // failure would be reported over a finished result.
    if (tracker.sessionKind() != SessionKind::userInitiated || !tracker.isActive())
        return;
    logUserAssetUpload(QStringLiteral("Ending the user upload session the batch left working (session=%1).")
                           .arg(shortID(tracker.sessionId())));
    m_uploadNotifications.failUserAssetUpload(std::move(failure), tracker.sessionId(), UploadFlow::user, cancellation);
}

// Cancels in a fixed order: signal the batch and the uploads, silence the notification, wait for
// the batch to unwind, then sort its assets into kept and removed. The keys are collected before
// any of this, because unwinding empties their sources. With no upload in progress it only logs.
QCoro::Task<> ProjectViewModel::cancelCurrentUserInitiatedAssetUpload()
{
    return m_tasks.run([this]() mutable -> QCoro::Task<> {
        if (!isUserInitiatedAssetUploadInProgress()) {
            logUserAssetUpload(QStringLiteral(
                "cancelCurrentUserInitiatedAssetUpload called, but isUserInitiatedAssetUploadInProgress=false; ignoring."));
            co_return;
        }
        logUserAssetUpload(QStringLiteral("cancelCurrentUserInitiatedAssetUpload START."));
        const auto started = std::chrono::steady_clock::now();
        // The batch's end step empties these fields: the clean-up works on what they held now.
        const QList<AssetModel> pendingSnapshot = m_userInitiatedPendingAssets;
        const std::optional<QUuid> batchID = m_userInitiatedAssetUploadBatchId;
        // A set, as one asset can be both pending and in the tracker. With pending A, B, C and
        // tracker rows B, C, D it holds four keys, not six.
        QSet<QUuid> keys;
        for (const AssetModel &asset : pendingSnapshot)
            keys.insert(asset.assetKey);
        // Rows of an agentic session belong to other work; taking their keys would cancel and
        // remove assets outside the user's batch.
        if (m_globalUploadProgress->sessionKind() == SessionKind::userInitiated)
            for (const UploadNotificationAssetStatus &row : m_globalUploadProgress->assets())
                keys.insert(row.id);
        if (debugEnabled(Category::assets)) {
            QStringList shortKeys;
            for (const QUuid &key : std::as_const(keys))
                shortKeys.append(shortID(key));
            // A QSet has no fixed order, so sorting makes the logged list comparable. At most 50
            // keys are listed, though the logged count covers them all.
            shortKeys.sort();
            const qsizetype listed = std::min<qsizetype>(shortKeys.size(), 50);
            logUserAssetUpload(QStringLiteral("Derived cancellable assetKeys pendingSnapshot=%1 trackerAssets=%2 => assetKeys=%3 [%4%5]")
                                   .arg(pendingSnapshot.size())
                                   .arg(m_globalUploadProgress->assets().size())
                                   .arg(keys.size())
                                   .arg(shortKeys.mid(0, listed).join(QStringLiteral(", ")),
                                        shortKeys.size() > 50 ? QStringLiteral(", ...") : QString()));
        }
        if (keys.isEmpty())
            logUserAssetUpload(QStringLiteral("WARNING: Derived assetKeys is empty. Cancellation will rely on pipeline/task "
                                              "cleanup only; no assets will be explicitly removed from the project."));

        // Copied out because the batch resets the stored field while it unwinds, and the copy is
        // still needed for the wait below.
        std::optional<UserUploadTask> task = m_userInitiatedAssetUploadTask;
        logUserAssetUpload(QStringLiteral("Step 1: Cancelling userInitiatedAssetUploadTask exists=%1.").arg(boolText(task.has_value())));
        if (task)
            task->cancellation.cancel();
        logUserAssetUpload(QStringLiteral("Step 2: Cancelling GCS uploads for assetKeys=%1.").arg(keys.size()));
        if (m_uploadService)
            m_uploadService->cancelUploads(QList<QUuid>(keys.cbegin(), keys.cend()));
        // The notification goes before any waiting, and this session's notification never comes back.
        m_uploadNotifications.silenceCurrentSession();
        logUserAssetUpload(QStringLiteral("Cleared uploadNotification + set dismissal suppression for responsive cancel UX."));
        // There may be no task when the upload counted as in progress only through its active
        // session; then there is nothing to wait for and the clean-up starts at once.
        if (task) {
            logUserAssetUpload(QStringLiteral("Awaiting cancelled user task unwind..."));
            // Clean-up must see what the batch finally left behind. Started earlier, it could
            // judge an asset as not ready while the batch was still changing it. The wait also
            // ends when the view model's scope is cancelled.
            QCoro::Task<> unwinding = task->ended.wait(m_tasks.token());
            co_await std::move(unwinding);
            logUserAssetUpload(QStringLiteral("Cancelled user task unwind complete."));
        }
        // Without a batch id a null id is passed, and any batch id stored by the time the removals
        // end then counts as a newer batch.
        QCoro::Task<> cleaning = cleanUpCancelledUserBatch(pendingSnapshot, keys, batchID.value_or(QUuid()), started);
        co_await std::move(cleaning);
        logUserAssetUpload(QStringLiteral("cancelCurrentUserInitiatedAssetUpload END."));
    });
}

// The arguments are taken by value because the removals suspend this coroutine, and references to
// the caller's data or the view model's fields might not hold over that.
QCoro::Task<> ProjectViewModel::cleanUpCancelledUserBatch(QList<AssetModel> pendingSnapshot, QSet<QUuid> keys, QUuid batchID,
                                                           std::chrono::steady_clock::time_point started)
{
    int keptReady = 0;
    int removedProject = 0;
    int removedPending = 0;
    int missing = 0;
    // Each key ends in one of four ways, so the counters add up to the number of keys. Five keys
    // might give keptReady=2, removedProject=1, removedPending=1 and missing=1.
    for (const QUuid &key : std::as_const(keys)) {
        const QString k8 = shortID(key);
        // The project is searched again for each key, as an awaited removal may have changed it.
        // The result is a copy and stays valid while its own removal is awaited. The project goes
        // before the pending snapshot, because its entry has the current checkpoints.
        if (const std::optional<AssetModel> asset = projectAsset(key)) {
            if (isReady(*asset)) {
                logUserAssetUpload(QStringLiteral("Cleanup: KEEP ready assetKey=%1 name=%2").arg(k8, asset->displayFileName()));
                ++keptReady;
                continue;
            }
            const AssetModel::RuntimeCheckpointState &state = asset->runtimeCheckpointState;
            // What is logged as visible asks only for converted and finalized, so an asset can be
            // visible and still be removed for lacking the upload or preprocessing.
            logUserAssetUpload(QStringLiteral("Cleanup: REMOVE project assetKey=%1 visible=%2 ready=false name=%3")
                                   .arg(k8, boolText(state.converted && state.finalized), asset->displayFileName()));
            QCoro::Task<> removing = removeAsset(*asset, true);
            co_await std::move(removing);
            ++removedProject;
            continue;
        }
        // Reached only for keys the project doesn't have: assets that were pending when the cancel
        // began but aren't in the project now. The iterator stays valid over the await, since it
        // points into this coroutine's own copy of the list.
        const auto pending = std::find_if(pendingSnapshot.cbegin(), pendingSnapshot.cend(),
                                          [&key](const AssetModel &asset) { return asset.assetKey == key; });
        if (pending != pendingSnapshot.cend()) {
            logUserAssetUpload(QStringLiteral("Cleanup: REMOVE pending assetKey=%1 file=%2")
                                   .arg(k8, QFileInfo(pending->filePath()).fileName()));
            QCoro::Task<> removing = removeAsset(*pending, true);
            co_await std::move(removing);
            ++removedPending;
            continue;
        }
        logUserAssetUpload(QStringLiteral("Cleanup: MISSING assetKey=%1 (not in project assets or pending snapshot).").arg(k8));
        ++missing;
    }
    // A batch started while the removals ran is not this one: its fields and session stay.
    const bool newerBatch = m_userInitiatedAssetUploadBatchId && *m_userInitiatedAssetUploadBatchId != batchID;
    // A batch that unwound normally has already emptied its id, which counts as no newer batch;
    // clearing again is then harmless. These lines matter when pending assets were left without a
    // task.
    if (!newerBatch) {
        m_userInitiatedPendingAssets.clear();
        m_userInitiatedAssetUploadTask.reset();
    }
    logUserAssetUpload(QStringLiteral("cancelCurrentUserInitiatedAssetUpload cleanup summary: keptReady=%1 removedProject=%2 "
                                      "removedPending=%3 missing=%4 duration=%5")
                           .arg(keptReady)
                           .arg(removedProject)
                           .arg(removedPending)
                           .arg(missing)
                           .arg(seconds(started)));
    // The tracker has one current session, so with a newer batch running, clearing it would wipe
    // that batch's progress.
    if (newerBatch) {
        logUserAssetUpload(QStringLiteral("Not clearing UploadProgressTracker because a newer user batch started."));
    } else if (m_globalUploadProgress->sessionKind() == SessionKind::userInitiated) {
        logUserAssetUpload(QStringLiteral("Clearing user-initiated progress session + uploadNotification."));
        // The notification is removed first, then the session, and only then may a queued agentic
        // session move up, since that last step works only when the tracker is idle.
        m_uploadNotifications.setUploadNotification(std::nullopt);
        m_globalUploadProgress->clearActiveSession(true);
        m_globalUploadProgress->activateQueuedAgenticSessionIfIdle();
    } else {
        // The user kind was ruled out above, so a session present here is logged as agentic, and
        // no session as nil.
        logUserAssetUpload(QStringLiteral("Not clearing UploadProgressTracker because sessionKind=%1")
                               .arg(m_globalUploadProgress->sessionKind() ? QStringLiteral("agentic") : QStringLiteral("nil")));
    }
}

// Keys without a stored name are simply passed over, so a caller may hand in a whole batch.
void ProjectViewModel::clearPendingPreferredNames(const QList<QUuid> &assetKeys)
{
    for (const QUuid &key : assetKeys)
        m_pendingPreferredNames.remove(key);
}

// Returns a copy, so changing it doesn't change the project. No open project and an unknown key
// both give nullopt.
std::optional<AssetModel> ProjectViewModel::projectAsset(const QUuid &assetKey) const
{
    if (!m_currentProject)
        return std::nullopt;
    // A linear search in which the first match wins. The clean-up above runs it once per key, so
    // its cost grows with keys times assets.
    for (const AssetModel &asset : m_currentProject->draft.timeline.assets)
        if (asset.assetKey == assetKey)
            return asset;
    return std::nullopt;
}

} // namespace quorvel
