/*
 * Builds test assets and preprocessing results, and the services that fail, cancel, pause or count
 * around them. The upload doubles pass their assets in list order through makeTestAssetCopy(), and
 * an error at one asset ends the whole call without copies or progress. The preprocessing side
 * builds its default results with makeTestPreprocessingResult(). The probe leaves its timing and
 * failures to ScriptedWorkProbe, while the chunk describer guards its counts with a mutex, which
 * the other doubles here do not have.
 */
#include "Quorvel/editor/harness/doubles/UploadPipelineDoubles.h"

#include "Quorvel/editor/harness/runner/HarnessError.h"
#include "Quorvel/editor/services/project-manager/WorkspaceAssetSummaryService.h"
#include "platform/foundation/CancelledError.h"
#include "platform/foundation/Sleep.h"
#include "platform/foundation/UuidText.h"
#include "shared/config/AppDataPaths.h"
#include "shared/process/FileExtensionClassifier.h"
#include "shared/runtimes/WorkspaceAssetIdentity.h"

#include <QFileInfo>

namespace quorvel {

namespace {

// Resolves "." and ".." and doubled separators in the path, so "/a/./b.mov" and "/a/b.mov" compare
// as the same file. It works on the text alone and does not follow links on disk.
QUrl standardizedURL(const QUrl &url) { return url.adjusted(QUrl::NormalizePathSegments); }

// The duration counts in a signed type, so the count must stay within the range of qint64.
std::chrono::nanoseconds nanoseconds(quint64 count) { return std::chrono::nanoseconds(static_cast<qint64>(count)); }

// The asset's own MIME type, else the one its file's extension maps to.
std::optional<QString> uploadMimeType(const AssetModel &asset)
{
    if (asset.mimeType)
        return asset.mimeType;
    return FileExtensionClassifier::mimeType(asset.filePath());
}

// Changes only the cloud URI and the MIME type; the file stays the same, so the asset's runtime
// representations are carried over too.
AssetModel uploadedCopy(const AssetModel &asset, const QString &uri)
{
    TestAssetCopyOverrides overrides;
    overrides.gcsUri = uri;
    overrides.mimeType = uploadMimeType(asset);
    return makeTestAssetCopy(asset, overrides);
}

// A key seen for the first time starts at 0, so its first attempt is number 1.
qint64 countAttempt(QHash<QUuid, qint64> &attempts, const QUuid &key) { return attempts[key] += 1; }

// Tells the progress once and hands the copies back.
QList<AssetModel> finishUpload(QList<AssetModel> copies, const std::function<void(double)> &progressHandler)
{
    if (progressHandler)
        progressHandler(1.0);
    return copies;
}

// Sets a representation of the copy: the given one; else the asset's while the file is the same;
// else none.
void carryRepresentation(std::optional<QUrl> &url, bool &lookedUp, const std::optional<QUrl> &given,
                         const std::optional<QUrl> &assetURL, bool assetLookedUp, bool sameFile)
{
    // A given URL also marks the lookup as done, because the caller has already supplied its
    // answer.
    if (given) {
        url = given;
        lookedUp = true;
    } else if (sameFile) {
        // The flag travels with the URL: a finished lookup that found nothing stays finished and
        // is not mistaken for one that has yet to run.
        url = assetURL;
        lookedUp = assetLookedUp;
    } else {
        // A representation made from the old file says nothing about the new one, so both the URL
        // and the finished mark are cleared.
        url.reset();
        lookedUp = false;
    }
}

} // namespace

// ---- Support functions ---------------------------------------------------------------------

AssetModel makeTestAssetCopy(const AssetModel &asset, const TestAssetCopyOverrides &overrides)
{
    // Starting from the whole asset keeps the fields that have no override. An override that is
    // not set means "keep the asset's value", so an override can replace a value but cannot clear
    // it.
    AssetModel fields = asset;
    fields.fileURL = overrides.fileURL.value_or(asset.fileURL);
    fields.gcsUri = overrides.gcsUri ? overrides.gcsUri : asset.gcsUri;
    fields.mimeType = overrides.mimeType ? overrides.mimeType : asset.mimeType;
    fields.metadata = overrides.metadata ? overrides.metadata : asset.metadata;
    fields.fileSize = overrides.fileSize ? overrides.fileSize : asset.fileSize;
    fields.duration = overrides.duration.value_or(asset.duration);
    fields.containsFace = overrides.containsFace ? overrides.containsFace : asset.containsFace;
    fields.humanReadableFileName = overrides.humanReadableFileName.value_or(asset.humanReadableFileName);
    fields.preprocessingCompleted = overrides.preprocessingCompleted ? overrides.preprocessingCompleted
                                                                     : asset.preprocessingCompleted;
    fields.intrinsicWidth = overrides.intrinsicWidth ? overrides.intrinsicWidth : asset.intrinsicWidth;
    fields.intrinsicHeight = overrides.intrinsicHeight ? overrides.intrinsicHeight : asset.intrinsicHeight;
    fields.workspaceContentMD5 = overrides.workspaceContentMD5 ? overrides.workspaceContentMD5 : asset.workspaceContentMD5;
    AssetModel copy = AssetModel::make(fields, true);

    // Compares the finished copy with the asset, so an override naming the same file in another
    // spelling still counts as the same file.
    const bool sameFile = standardizedURL(copy.fileURL) == standardizedURL(asset.fileURL);
    carryRepresentation(copy.runtimeVideoRepresentationWebFileURL, copy.runtimeVideoRepresentationWebLookupCompleted,
                        overrides.runtimeVideoRepresentationWebFileURL, asset.runtimeVideoRepresentationWebFileURL,
                        asset.runtimeVideoRepresentationWebLookupCompleted, sameFile);
    carryRepresentation(copy.runtimeVideoRepresentationFullResolutionFileURL,
                        copy.runtimeVideoRepresentationFullResolutionLookupCompleted,
                        overrides.runtimeVideoRepresentationFullResolutionFileURL,
                        asset.runtimeVideoRepresentationFullResolutionFileURL,
                        asset.runtimeVideoRepresentationFullResolutionLookupCompleted, sameFile);
    // Runs after both representations are in place, since it works from the copy as it stands, and
    // before the checkpoints below, which ask whether the copy is playable.
    if (sameFile)
        copy = copy.resolvingRuntimeRepresentations();

    // The checkpoints are worked out again from the finished copy, not taken from the asset, so a
    // new URI or file shows up in them.
    copy.runtimeCheckpointState.converted = copy.hasPlayableRepresentations();
    copy.runtimeCheckpointState.uploaded = copy.hasGCSURI();
    // The first value that is set wins: the copy's, then the asset's, then the asset's old
    // checkpoint. An explicit false therefore beats an old checkpoint of true, which counts only
    // when both optional values are missing.
    copy.runtimeCheckpointState.preprocessed = copy.preprocessingCompleted.value_or(
        asset.preprocessingCompleted.value_or(asset.runtimeCheckpointState.preprocessed));
    // Depends on the path alone: the copy counts as finalized when its file path yields a
    // workspace asset path.
    copy.runtimeCheckpointState.finalized = WorkspaceAssetIdentity::assetRelativePath(copy.filePath()).has_value();
    copy.runtimeCheckpointState.presentationStage = asset.runtimeCheckpointState.presentationStage;
    return copy;
}

AssetPreprocessingResult makeTestPreprocessingResult(const AssetModel &asset, const QString &summary)
{
    const QFileInfo file(asset.filePath());
    AssetPreprocessingResult result;
    result.name = file.fileName();
    result.frontendFilePath = asset.filePath();
    result.type = toRaw(asset.type);
    // Falls back to the generic binary type when neither the asset nor its file extension gives a
    // MIME type, so the result is never without one.
    result.mimetype = uploadMimeType(asset).value_or(QStringLiteral("application/octet-stream"));
    result.source = QStringLiteral("asset-upload-tests");
    // Only the part after the last dot, without the dot: "clip.final.mov" gives "mov".
    result.ext = file.suffix();
    if (asset.fileSize)
        result.sizeBytes = static_cast<qint64>(*asset.fileSize);
    result.gcsUri = asset.gcsUri;
    result.width = asset.intrinsicWidth;
    result.height = asset.intrinsicHeight;
    result.duration = asset.duration;
    result.summary = summary;
    result.summarySuccess = true;
    result.summarySource = QStringLiteral("asset-upload-tests");
    result.keyframes = QList<AssetKeyframe>{};
    result.humanReadableFileName = asset.humanReadableFileName;
    result.assetKey = uuidText(asset.assetKey);
    return result;
}

void persistTestWorkspaceSummary(const QUuid &projectID, const AssetModel &asset, const QString &summary)
{
    const QString workspace = AppDataPaths::workspaceDirectory(projectID);
    // The result carries the summary unchanged, so both summary arguments below hold the same
    // text.
    const AssetPreprocessingResult result = makeTestPreprocessingResult(asset, summary);
    WorkspaceAssetSummaryService::writeSummary(workspace, asset, result.summary, {}, summary);
}

QString testCloudURI(const QUuid &assetKey)
{
    // Built from the key alone, so repeated uploads of one asset get the same URI and different
    // keys get different ones.
    return QStringLiteral("gs://quorvel-tests/") + uuidText(assetKey) + QStringLiteral(".bin");
}

// ---- Upload doubles ------------------------------------------------------------------------

ScriptedUploadService::ScriptedUploadService(QHash<QUuid, qint64> failuresBeforeSuccessByAssetKey,
                                             URIForAssetKey gcsUriForAssetKey)
    : failuresBeforeSuccessByAssetKey(std::move(failuresBeforeSuccessByAssetKey)),
      gcsUriForAssetKey(std::move(gcsUriForAssetKey))
{
}

QCoro::Task<QList<AssetModel>> ScriptedUploadService::awaitUris(QList<AssetModel> assets,
                                                                std::function<void(double)> progressHandler)
{
    ++callCount;
    QList<AssetModel> copies;
    for (const AssetModel &asset : assets) {
        const qint64 attempt = countAttempt(callCountByAssetKey, asset.assetKey);
        // With 2 scripted failures, attempts 1 and 2 throw and attempt 3 succeeds; a key without
        // an entry yields 0 and never fails. The throw drops the copies already made in this call,
        // but their attempts stay counted, so a retry of the whole list raises those counts again.
        if (attempt <= failuresBeforeSuccessByAssetKey.value(asset.assetKey))
            throw AssetUploadTestSupportError::syntheticFailure(
                QStringLiteral("Injected upload failure %1 for asset %2").arg(attempt).arg(uuidText(asset.assetKey)));
        copies.append(uploadedCopy(asset, gcsUriForAssetKey(asset.assetKey)));
    }
    co_return finishUpload(std::move(copies), progressHandler);
}

SelectiveCancellationUploadService::SelectiveCancellationUploadService(
    QSet<QUuid> cancelledAssetKeys, ScriptedUploadService::URIForAssetKey gcsUriForAssetKey)
    : cancelledAssetKeys(std::move(cancelledAssetKeys)), gcsUriForAssetKey(std::move(gcsUriForAssetKey))
{
}

QCoro::Task<QList<AssetModel>> SelectiveCancellationUploadService::awaitUris(QList<AssetModel> assets,
                                                                             std::function<void(double)> progressHandler)
{
    ++callCount;
    QList<AssetModel> copies;
    for (const AssetModel &asset : assets) {
        countAttempt(callCountByAssetKey, asset.assetKey);
        // The attempt is counted before the cancellation, so the suite can see that the asset was
        // reached. Assets later in the list are neither counted nor copied.
        if (cancelledAssetKeys.contains(asset.assetKey))
            throw CancelledError();
        copies.append(uploadedCopy(asset, gcsUriForAssetKey(asset.assetKey)));
    }
    co_return finishUpload(std::move(copies), progressHandler);
}

DelayedUploadService::DelayedUploadService(quint64 delayNanoseconds,
                                           ScriptedUploadService::URIForAssetKey gcsUriForAssetKey)
    : delayNanoseconds(delayNanoseconds), gcsUriForAssetKey(std::move(gcsUriForAssetKey))
{
}

QCoro::Task<QList<AssetModel>> DelayedUploadService::awaitUris(QList<AssetModel> assets,
                                                               std::function<void(double)> progressHandler)
{
    ++callCount;
    const CancellationToken token = m_tasks.token();
    QList<AssetModel> copies;
    for (const AssetModel &asset : assets) {
        countAttempt(callCountByAssetKey, asset.assetKey);
        // The pause comes once per asset, one after another: three assets with a delay of 50 ms
        // take at least 150 ms.
        QCoro::Task<> pause = sleep(nanoseconds(delayNanoseconds), token);
        co_await pause;
        copies.append(uploadedCopy(asset, gcsUriForAssetKey(asset.assetKey)));
    }
    co_return finishUpload(std::move(copies), progressHandler);
}

QCoro::Task<QList<AssetModel>> SlowCancellableUploadService::awaitUris(QList<AssetModel> assets,
                                                                       std::function<void(double)> progressHandler)
{
    const CancellationToken token = m_tasks.token();
    // A call that begins after the scope was cancelled ends here, before any sleep or progress.
    if (token.isCancelled())
        throw CancelledError();
    // One pause covers the whole call, however many assets it has.
    QCoro::Task<> pause = sleep(nanoseconds(sleepNanoseconds), token);
    co_await pause;
    if (progressHandler)
        progressHandler(1.0);
    QList<AssetModel> copies;
    for (const AssetModel &asset : assets)
        copies.append(uploadedCopy(asset, testCloudURI(asset.assetKey)));
    co_return copies;
}

// ---- Preprocessing doubles -----------------------------------------------------------------

QList<AssetPreprocessingResult> ScriptedPreprocessingService::defaultResults(const QList<AssetModel> &assets)
{
    QList<AssetPreprocessingResult> results;
    // The summary names the file, so "/tmp/a.mov" gets "summary-a.mov" and a suite can tell which
    // asset a result belongs to.
    for (const AssetModel &asset : assets)
        results.append(makeTestPreprocessingResult(asset, QStringLiteral("summary-") + QFileInfo(asset.filePath()).fileName()));
    return results;
}

ScriptedPreprocessingService::ScriptedPreprocessingService(qint64 failuresBeforeSuccess, ResultBuilder resultBuilder)
    : failuresBeforeSuccess(failuresBeforeSuccess), resultBuilder(std::move(resultBuilder))
{
}

QCoro::Task<QList<AssetPreprocessingResult>> ScriptedPreprocessingService::preprocess(QList<AssetModel> assets, bool)
{
    ++callCount;
    // Failures are counted per call, not per asset: with a value of 1 the first call throws
    // whatever its assets are, and the second returns results.
    if (callCount <= failuresBeforeSuccess)
        throw AssetUploadTestSupportError::syntheticFailure(QStringLiteral("Injected preprocessing failure %1").arg(callCount));
    co_return resultBuilder(assets);
}

DelayedPreprocessingService::DelayedPreprocessingService(quint64 delayNanoseconds,
                                                         ScriptedPreprocessingService::ResultBuilder resultBuilder)
    : delayNanoseconds(delayNanoseconds), resultBuilder(std::move(resultBuilder))
{
}

QCoro::Task<QList<AssetPreprocessingResult>> DelayedPreprocessingService::preprocess(QList<AssetModel> assets, bool)
{
    // Counted before the pause, so a suite can see that a call has arrived while it is still
    // waiting.
    ++callCount;
    QCoro::Task<> pause = sleep(nanoseconds(delayNanoseconds), m_tasks.token());
    co_await pause;
    co_return resultBuilder(assets);
}

// ---- The probe -----------------------------------------------------------------------------

PreprocessProbe::PreprocessProbe(std::shared_ptr<Clock> clock)
    : ScriptedWorkProbe(QStringLiteral("AssetUploadPipelineConcurrencyTests"), std::move(clock))
{
}

QCoro::Task<QList<AssetPreprocessingResult>> PreprocessProbe::process(QList<AssetModel> assets)
{
    // An empty batch takes no outcome from the script and is not recorded as started.
    if (assets.isEmpty())
        co_return {};
    const QString name = QFileInfo(assets.first().filePath()).fileName();
    // The batch goes by its first file. Two runs for "a.mov" are labelled "a.mov#1" and "a.mov#2"
    // but share the key "a.mov", so they draw on the same queue of outcomes while each can be
    // awaited and released by itself.
    const QString label = name + u'#' + QString::number(++m_attemptsByName[name]);
    QCoro::Task<> work = perform(name, label);
    co_await work;

    // From here on only the coroutine's own arguments and locals are used, because the probe's
    // members must not be read after perform() has been awaited.
    QList<AssetPreprocessingResult> results;
    for (const AssetModel &asset : assets)
        results.append(makeTestPreprocessingResult(asset, QStringLiteral("summary-") + label));
    co_return results;
}

// ---- Chunk describer -----------------------------------------------------------------------

ScriptedVideoChunkDescriber::ScriptedVideoChunkDescriber(Handler handler, quint64 perCallDelayNanos)
    : handler(std::move(handler)), perCallDelayNanos(perCallDelayNanos)
{
}

QCoro::Task<ChunkDescribeResponse> ScriptedVideoChunkDescriber::describeChunk(QString, QString, int chunkIndex, double,
                                                                             double, std::optional<QString>)
{
    qint64 attempt = 0;
    {
        std::lock_guard guard(lock);
        ++_callCount;
        // The attempt number is taken under the lock, so two calls for the same chunk at the same
        // time get different numbers.
        attempt = ++_attemptsByIndex[chunkIndex];
        _maxInFlight = std::max(_maxInFlight, ++_inFlight);
    }
    // The pause happens while the call counts as in flight, which lets overlapping calls raise the
    // peak. The lock is released before it, so a waiting call does not block the others.
    if (perCallDelayNanos != 0) {
        QCoro::Task<> pause = sleep(nanoseconds(perCallDelayNanos));
        co_await pause;
    }
    // Called without the lock, so a handler may ask callCount() or attempts() without deadlocking.
    // It should hand an error back as an exception_ptr instead of throwing, so that the in-flight
    // count is lowered before the error leaves.
    const Outcome outcome = handler(chunkIndex, attempt);
    {
        std::lock_guard guard(lock);
        --_inFlight;
    }
    if (const auto *error = std::get_if<std::exception_ptr>(&outcome))
        std::rethrow_exception(*error);
    const auto &success = std::get<Success>(outcome);
    co_return ChunkDescribeResponse{success.result, success.model, std::nullopt};
}

qint64 ScriptedVideoChunkDescriber::callCount() const
{
    std::lock_guard guard(lock);
    return _callCount;
}

qint64 ScriptedVideoChunkDescriber::maxInFlight() const
{
    std::lock_guard guard(lock);
    // The peak stays after calls finish: two overlapping calls leave 2 here even when none is
    // running.
    return _maxInFlight;
}

qint64 ScriptedVideoChunkDescriber::attempts(int index) const
{
    std::lock_guard guard(lock);
    // Gives 0 for a chunk that was never asked about, and adds no entry for it.
    return _attemptsByIndex.value(index);
}

} // namespace quorvel
