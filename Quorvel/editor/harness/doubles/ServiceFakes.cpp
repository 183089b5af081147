/*
 * Provides cloud sync, upload and preprocessing services whose results and timing the suite
 * controls. The sync fake notes what it was asked, throws a preset error if there is one and
 * otherwise builds its answer through outcome(). The two gated services park each asset or each
 * call on a OneShot kept in a public table, and release() takes it out and resumes it through one
 * shared template. Their waits use the service's own task scope, which cancelInFlight() cancels.
 */
#include "Quorvel/editor/harness/doubles/ServiceFakes.h"

#include "Quorvel/editor/harness/doubles/UploadPipelineDoubles.h"
#include "shared/process/FileExtensionClassifier.h"

namespace quorvel {

namespace {

// Resumes and forgets the continuation held under `key`.
template <typename Key>
bool releaseGate(QHash<Key, OneShot<>> &gates, const Key &key)
{
    const auto gate = gates.find(key);
    if (gate == gates.end())
        return false;
    // The continuation is copied out first because erasing the entry ends the iterator's use; with
    // the entry gone, a repeated release answers false.
    const OneShot<> continuation = gate.value();
    gates.erase(gate);
    return continuation.resume();
}

} // namespace

// ---- Cloud sync --------------------------------------------------------------------------------

CloudProjectSyncOutcome FakeCloudProjectSyncService::outcome(const QString &branch, bool noChanges,
                                                             const char *operation) const
{
    return {QString(), QString(), std::nullopt, syncCloudProjectID, branch, noChanges, QString::fromLatin1(operation)};
}

QCoro::Task<CloudProjectSyncOutcome> FakeCloudProjectSyncService::push(Project, QString branch)
{
    syncBranches.append(branch);
    co_return outcome(branch, false, "push");
}

// A pull records its branch and that it was not forced, fails with `pullError` when set and
// otherwise reports the branch pulled.
QCoro::Task<CloudProjectSyncOutcome> FakeCloudProjectSyncService::pull(Project, QString branch)
{
    pullBranches.append(branch);
    pullForceFlags.append(false);
    if (pullError)
        std::rethrow_exception(pullError);
    co_return outcome(branch, false, "pull");
}

QCoro::Task<CloudProjectSyncOutcome> FakeCloudProjectSyncService::bootstrap(Project project, QString branch)
{
    // The branch is noted even when the call then fails. The hook runs only without a preset
    // error, and before the outcome is returned, so whatever it does to the project is done by the
    // time the caller resumes.
    bootstrapBranches.append(branch);
    if (bootstrapError)
        std::rethrow_exception(bootstrapError);
    if (bootstrapHook)
        bootstrapHook(project);
    co_return outcome(branch, false, "cloud_bootstrap");
}

QCoro::Task<CloudProjectSyncOutcome> FakeCloudProjectSyncService::status(Project, QString branch)
{
    // The only operation whose no-changes flag the suite can choose; the others report false.
    co_return outcome(branch, statusNoChanges, "cloud_status");
}

QCoro::Task<CloudProjectSyncOutcome> FakeCloudProjectSyncService::restore(Project, QString branch)
{
    restoreBranches.append(branch);
    if (restoreError)
        std::rethrow_exception(restoreError);
    co_return outcome(branch, false, "cloud_restore");
}

// ---- Gated upload and preprocessing ------------------------------------------------------------

GatedUploadService::GatedUploadService(std::function<QString(const QUuid &)> gcsUriForAssetKey, bool passthrough)
    : gcsUriForAssetKey(std::move(gcsUriForAssetKey)), passthrough(passthrough)
{
}

QCoro::Task<QList<AssetModel>> GatedUploadService::awaitUris(QList<AssetModel> assets,
                                                             std::function<void(double)> progressHandler)
{
    ++callCount;
    QList<AssetModel> copies;
    for (const AssetModel &asset : assets) {
        ++callCountByAssetKey[asset.assetKey];
        // Assets are handled one after another, so only one gate per call is shut at a time. With
        // assets A and B, releasing B answers false until A has been released and the loop has
        // reached B.
        if (!passthrough) {
            OneShot<> gate;
            gates.insert(asset.assetKey, gate);
            QCoro::Task<> held = gate.wait(m_tasks.token());
            co_await held;
        }
        // Marked only after the gate opens, so a cancelled asset is counted as called but not as
        // completed.
        completedAssetKeys.insert(asset.assetKey);
        TestAssetCopyOverrides overrides;
        overrides.gcsUri = gcsUriForAssetKey(asset.assetKey);
        overrides.mimeType = asset.mimeType ? asset.mimeType : FileExtensionClassifier::mimeType(asset.filePath());
        copies.append(makeTestAssetCopy(asset, overrides));
    }
    if (progressHandler)
        progressHandler(1.0);
    co_return copies;
}

bool GatedUploadService::release(const QUuid &assetKey) { return releaseGate(gates, assetKey); }

QCoro::Task<QList<AssetPreprocessingResult>> GatedPreprocessingService::preprocess(QList<AssetModel> assets, bool)
{
    // The number is kept in a local because callCount may rise while this call is parked. The
    // first call waits at gate 1 and the second at gate 2, and they can be released in either
    // order.
    const qint64 callNumber = ++callCount;
    if (!passthrough) {
        OneShot<> gate;
        gates.insert(callNumber, gate);
        QCoro::Task<> held = gate.wait(m_tasks.token());
        co_await held;
    }
    QList<AssetPreprocessingResult> results;
    for (const AssetModel &asset : assets)
        results.append(makeTestPreprocessingResult(asset, QStringLiteral("Pipeline test summary")));
    co_return results;
}

bool GatedPreprocessingService::release(qint64 callNumber) { return releaseGate(gates, callNumber); }

} // namespace quorvel
