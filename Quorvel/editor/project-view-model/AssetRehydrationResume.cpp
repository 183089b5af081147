// The resume after a project load: assets an earlier run left half-way get their cloud metadata
// from the asset cache, their real checkpoints from the workspace, corrected records, and one
// lifecycle run each in the `rehydrate` flow. Every step after a wait first checks that the
// project it began with is still the open one, so a resume never writes into another project.
#include "Quorvel/editor/project-view-model/AssetRehydrationResume.h"

#include "Quorvel/editor/project-view-model/ProjectViewModelSupport.h"
#include "Quorvel/editor/services/backend/AssetCacheService.h"
#include "Quorvel/editor/services/backend/AssetFingerprint.h"
#include "platform/foundation/BlockingExecutor.h"
#include "platform/foundation/CancelledError.h"
#include "platform/foundation/TaskScope.h"
#include "platform/foundation/TextUtilities.h"
#include "platform/foundation/UuidText.h"
#include "shared/runtimes/WorkspaceAssetIdentity.h"

#include <QDir>
#include <QFileInfo>

namespace quorvel {

using namespace ProjectViewModelSupport;

namespace {

// An absent value and a value of nothing but whitespace count the same here, so a stored blank URI
// is treated as no URI at all.
bool isBlankText(const std::optional<QString> &text)
{
    return !text || Text::isBlank(*text);
}

// Gives either text with visible content, trimmed at both ends, or nothing. Callers can then test
// the optional alone and need no second check for blanks.
std::optional<QString> nonBlankTrimmed(const std::optional<QString> &text)
{
    if (isBlankText(text))
        return std::nullopt;
    return Text::trimmingWhitespaceAndNewlines(*text);
}

// Stricter than the candidate filter in resumeRehydratedAssetLifecycles, which accepts any
// relative path: an empty one fails here, so such an asset gets no decision.
bool liesBelowWorkspaceAssets(const AssetModel &asset)
{
    const std::optional<QString> relative = WorkspaceAssetIdentity::assetRelativePath(asset.filePath());
    return relative && !relative->isEmpty();
}

// One missing value is enough to ask the cache. An asset with all three in place is neither hashed
// nor looked up by hydrateCloudMetadata.
bool needsCloudMetadata(const AssetModel &asset)
{
    return isBlankText(asset.gcsUri) || !asset.containsFace || !asset.mimeType;
}

} // namespace

AssetRehydrationResume::AssetRehydrationResume(TaskScope &tasks, std::shared_ptr<AssetCacheService> assetCache, Host host)
    : m_tasks(tasks), m_assetCache(std::move(assetCache)), m_host(std::move(host))
{
}

// Cancels the earlier resume before looking at the project, so a call with no project open still
// stops the old run and leaves nothing stored.
void AssetRehydrationResume::startRehydratedAssetLifecycleResume()
{
    cancelRehydratedAssetLifecycleTask();
    if (!m_host.currentProject())
        return;
    // The token marks which run owns the stored cancellation. Both members must be set before the
    // task starts, because resumeRehydratedAssetLifecycles finds its cancellation by comparing its
    // token with m_taskToken.
    const QUuid token = QUuid::createUuid();
    m_task.emplace();
    m_taskToken = token;
    // Awaited by a child of its own, so that a teardown also ends the wait nobody else holds.
    m_tasks.start([this, projectId = m_host.currentProject()->id, token]() -> QCoro::Task<> {
        QCoro::Task<> resuming = resumeRehydratedAssetLifecycles(projectId, token);
        co_await std::move(resuming);
    });
}

// Cancelling does not wait for the run to end. Clearing the token as well as the task means the
// old run, when it unwinds later, no longer matches and cannot clear what a newer start has
// stored.
void AssetRehydrationResume::cancelRehydratedAssetLifecycleTask()
{
    if (m_task)
        m_task->cancel();
    m_task.reset();
    m_taskToken.reset();
}

void AssetRehydrationResume::finishRehydratedAssetLifecycleTask(const QUuid &token)
{
    // Only the owner may clear the slot. If run A was replaced by run B, A finishes with token A
    // while m_taskToken holds B, and B stays cancellable. An empty m_taskToken also differs from
    // any token.
    if (m_taskToken != token)
        return;
    m_task.reset();
    m_taskToken.reset();
}

// Works on copies of the records across the waits, then reads the project again before it computes
// corrections. All corrections are written in one call before the first lifecycle run starts.
QCoro::Task<> AssetRehydrationResume::resumeRehydratedAssetLifecycles(QUuid projectId, QUuid token)
{
    return m_tasks.run([this, projectId, token]() mutable -> QCoro::Task<> {
        // The resume's own cancellation: the one stored with its token, else one nobody cancels.
        const CancellationToken cancellation = m_taskToken == token && m_task
                                                   ? *m_task
                                                   : CancellationToken();
        // A destructor does the cleanup so that each early co_return, and an exception too,
        // releases the stored task.
        struct Finish {
            AssetRehydrationResume &resume;
            QUuid token;
            ~Finish() { resume.finishRehydratedAssetLifecycleTask(token); }
        } finish{*this, token};

        const std::optional<ProjectScope> scope = m_host.currentProjectScope();
        // The project was named when the resume was started, and another may have been opened
        // before this body runs. The scope taken here is the one later checks compare against.
        if (!scope || scope->id != projectId)
            co_return;
        // Joins both reasons to stop: cancellation of this run and a change of project. It has to
        // be called again after a wait, since either can happen while the coroutine is suspended.
        const auto projectCheck = [&] { return !cancellation.isCancelled() && m_host.isCurrent(*scope); };
        if (!projectCheck() || !m_host.currentProjectWorkspaceURL())
            co_return;

        QList<AssetModel> candidates;
        for (const AssetModel &asset : m_host.currentProject()->draft.timeline.assets)
            if (WorkspaceAssetIdentity::assetRelativePath(asset.filePath()))
                candidates.append(asset);
        if (candidates.isEmpty())
            co_return;

        QCoro::Task<QList<AssetModel>> hydrating = hydrateCloudMetadata(candidates);
        const QList<AssetModel> hydrated = co_await std::move(hydrating);
        if (testRehydrationPostHydrationHook) {
            QCoro::Task<> hook = testRehydrationPostHydrationHook();
            co_await std::move(hook);
        }
        if (!projectCheck())
            co_return;
        // Read again after the wait, because the records may have been edited during hydration and
        // the copies in candidates would be out of date. If two records shared a key, the later
        // one would replace the earlier in this table.
        QHash<QUuid, AssetModel> currentByKey;
        for (const AssetModel &asset : m_host.currentProject()->draft.timeline.assets)
            currentByKey.insert(asset.assetKey, asset);

        // Existence tests and summary files are file-system work: off the main thread.
        QCoro::Task<QList<RehydrationReconciliationDecision>> deciding = BlockingExecutor::shared().runBlocking(
            [hydrated, cancellation] { return makeRehydrationDecisions(hydrated, cancellation); }, m_tasks.token());
        const QList<RehydrationReconciliationDecision> decisions = co_await std::move(deciding);

        QList<AssetModel> changed;
        QList<AssetModel> resume;
        for (const RehydrationReconciliationDecision &decision : decisions) {
            const AssetModel base = currentByKey.value(decision.asset.assetKey, decision.asset);
            AssetUploadPipeline::RecordReplacements overrides;
            // The flag follows the summary check in both directions: a record marked as
            // preprocessed whose summary is not complete gets false here.
            overrides.preprocessingCompleted = decision.checkpoints.preprocessed;
            const AssetModel updated =
                AssetUploadPipeline::rebuiltAsset(base, overrides).applyingCheckpoints(decision.checkpoints, std::nullopt);
            // Correcting and resuming are decided separately. A record that already matches its
            // checkpoints is not written back, yet it is still resumed when one of them is
            // unfinished.
            if (!base.hasSameContent(updated))
                changed.append(updated);
            if (decision.shouldResume)
                resume.append(updated);
        }
        if (!changed.isEmpty()) {
            if (!projectCheck())
                co_return;
            QCoro::Task<> applying = m_host.applyPipelineAssetUpdates(changed);
            co_await std::move(applying);
        }
        // Runs are awaited one after another, and the check is repeated for each asset because a
        // single run may last long enough for the project to change.
        for (const AssetModel &record : std::as_const(resume)) {
            if (!projectCheck())
                co_return;
            m_host.setRuntimeAssetFlow(record.assetKey, UploadFlow::rehydrate);
            // One asset's failure is logged and the loop goes on to the next. A cancelled run is
            // caught here as well; the check at the top of the next turn then ends the loop.
            try {
                QCoro::Task<QList<AssetModel>> running =
                    m_host.runAssetLifecycle({record}, UploadFlow::rehydrate, cancellation);
                co_await std::move(running);
            } catch (...) {
                warn(QStringLiteral("Rehydrated asset lifecycle resume failed for asset %1: %2")
                         .arg(uuidText(record.assetKey), describe(std::current_exception())));
            }
        }
    });
}

// Returns the assets in their given order and number. Where no digest or no record is found, or
// the lookup fails, the input comes back unchanged, so a caller need not tell these cases apart.
QCoro::Task<QList<AssetModel>> AssetRehydrationResume::hydrateCloudMetadata(QList<AssetModel> assets)
{
    return m_tasks.run([this, assets]() mutable -> QCoro::Task<QList<AssetModel>> {
        QList<std::pair<QUuid, std::optional<QString>>> known; // key, stored MD5 (none: hash the file)
        QHash<QUuid, QString> pathsToHash;
        for (const AssetModel &asset : std::as_const(assets)) {
            if (!needsCloudMetadata(asset))
                continue;
            // A stored digest spares reading the whole file. An empty one counts as missing and
            // sends the file to be hashed.
            if (asset.workspaceContentMD5 && !asset.workspaceContentMD5->isEmpty())
                known.append({asset.assetKey, asset.workspaceContentMD5});
            else {
                known.append({asset.assetKey, std::nullopt});
                pathsToHash.insert(asset.assetKey, asset.filePath());
            }
        }
        if (known.isEmpty())
            co_return assets;
        // Whole-file digests can take long: they run on the blocking executor, never here.
        QCoro::Task<QHash<QUuid, QString>> hashing = BlockingExecutor::shared().runBlocking([pathsToHash] {
            QHash<QUuid, QString> digests;
            // A file that yields no digest is left out of the result instead of failing the batch.
            for (auto it = pathsToHash.cbegin(); it != pathsToHash.cend(); ++it)
                if (const std::optional<QString> digest = AssetFingerprint::contentMD5(it.value()))
                    digests.insert(it.key(), *digest);
            return digests;
        }, m_tasks.token());
        const QHash<QUuid, QString> digests = co_await std::move(hashing);

        QHash<QUuid, QString> md5ByKey;
        QStringList request;
        for (const auto &[key, stored] : std::as_const(known)) {
            // For a key missing from digests, value() gives an empty string, and the next test
            // drops that asset from the request. It still appears in the result, unchanged.
            const QString md5 = stored ? *stored : digests.value(key);
            if (md5.isEmpty())
                continue;
            md5ByKey.insert(key, md5);
            // Two assets with equal content add the same digest twice, and both later find the
            // same record through md5ByKey.
            request.append(md5);
        }
        if (request.isEmpty())
            co_return assets;
        QMap<QString, AssetCacheRecord> records;
        try {
            QCoro::Task<QMap<QString, AssetCacheRecord>> fetching =
                untilOwnerGoes(m_assetCache->fetchRecords(request), m_tasks.token(), m_assetCache);
            records = co_await std::move(fetching);
        } catch (const CancelledError &) {
            // Cancellation must not be taken for a failed lookup: swallowed here, it would let the
            // caller carry on with the unhydrated assets.
            throw;
        } catch (...) {
            warn(QStringLiteral("Rehydrated asset cloud metadata lookup failed, so some assets may temporarily appear as not "
                                "uploaded and resume from the upload checkpoint: ")
                 + describe(std::current_exception()));
            co_return assets;
        }
        if (records.isEmpty())
            co_return assets;
        QList<AssetModel> result;
        result.reserve(assets.size());
        for (const AssetModel &asset : std::as_const(assets)) {
            const auto md5 = md5ByKey.constFind(asset.assetKey);
            // The end iterator stands for both misses, an asset without a digest and a digest
            // without a record, so the next line needs only one test.
            const auto record = md5 == md5ByKey.cend() ? records.cend() : records.constFind(*md5);
            result.append(record == records.cend() ? asset : applyingAssetCacheRecord(asset, *record));
        }
        co_return result;
    });
}

// Fills gaps only; a value the asset already has wins over the cache. An asset with its own URI
// but no MIME type, matched to a record holding another URI and "video/mp4", keeps its URI and
// gains "video/mp4".
AssetModel AssetRehydrationResume::applyingAssetCacheRecord(const AssetModel &asset, const AssetCacheRecord &record)
{
    const std::optional<QString> ownURI = nonBlankTrimmed(asset.gcsUri);
    const std::optional<QString> recordURI = nonBlankTrimmed(record.gcsURI);
    const bool fillsFace = !asset.containsFace && record.containsFace;
    const bool fillsURI = !ownURI && recordURI;
    const bool fillsMime = !asset.mimeType && record.mimeType;
    // With nothing to fill, the asset is returned as it stands, without even its URI being
    // trimmed.
    if (!fillsFace && !fillsURI && !fillsMime)
        return asset;
    AssetUploadPipeline::RecordReplacements overrides;
    overrides.gcsUri = ownURI ? ownURI : recordURI;
    overrides.mimeType = asset.mimeType ? asset.mimeType : record.mimeType;
    overrides.containsFace = asset.containsFace ? asset.containsFace : record.containsFace;
    return AssetUploadPipeline::rebuiltAsset(asset, overrides);
}

QList<AssetRehydrationResume::RehydrationReconciliationDecision> AssetRehydrationResume::makeRehydrationDecisions(
    const QList<AssetModel> &assets, const CancellationToken &cancellation)
{
    QList<RehydrationReconciliationDecision> decisions;
    for (const AssetModel &asset : assets) {
        // Stopping early leaves a partial list, which the caller's own check keeps from being
        // applied once the run is cancelled.
        if (cancellation.isCancelled())
            break;
        // An asset outside the folder, or whose file is gone, gets no decision at all: its record
        // is neither corrected nor resumed.
        if (!liesBelowWorkspaceAssets(asset) || !QFileInfo::exists(QDir::cleanPath(asset.filePath())))
            continue;
        AssetModel::DerivedCheckpoints checkpoints;
        // Checkpoints are derived afresh from the asset's present state, not copied from flags
        // stored earlier.
        checkpoints.converted = asset.hasPlayableRepresentations();
        checkpoints.uploaded = !isBlankText(asset.gcsUri);
        checkpoints.preprocessed = asset.hasCompleteWorkspaceSummary();
        // Constant at this point, so the other three decide the outcome. A playable, uploaded
        // asset without a complete summary gives true, true, false, true: complete is false and
        // shouldResume becomes true.
        checkpoints.finalized = true;
        const bool complete = checkpoints.converted && checkpoints.uploaded && checkpoints.preprocessed && checkpoints.finalized;
        decisions.append({asset, checkpoints, !complete});
    }
    return decisions;
}

} // namespace quorvel
