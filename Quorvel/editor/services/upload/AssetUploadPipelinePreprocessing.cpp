// Preprocessing: the backend's summary, keyframes and suggested name of every uploaded asset,
// written into the workspace for the agents.
#include "Quorvel/editor/services/asset-ingest/AssetPreprocessingServicing.h"
#include "Quorvel/editor/services/upload/AssetUploadPipeline.h"
#include "Quorvel/editor/services/upload/IngestionError.h"
#include "Quorvel/editor/services/upload/PipelineDebugLog.h"
#include "Quorvel/editor/services/upload/StageRetryPolicy.h"
#include "platform/foundation/BlockingExecutor.h"
#include "platform/foundation/TextUtilities.h"
#include "platform/foundation/UuidText.h"
#include "shared/config/AppDataPaths.h"
#include "shared/config/ErrorText.h"
#include "shared/process/FIFOPermitLimiter.h"
#include "shared/process/FileExtensionClassifier.h"
#include "shared/process/LoggingService.h"

#include <QDir>

namespace quorvel {
namespace {

using Pipeline = AssetUploadPipeline;
using Method = AssetModel::ImportMethod;

// Text, subtitle and caption assets follow looser rules: preprocessWithResults lets them through
// without a service or a reply, while other types need both. A type added here may also go without
// a summary file in writeWorkspaceSummaries.
bool isTextType(AssetModelType type)
{
    return type == AssetModelType::text || type == AssetModelType::subtitle || type == AssetModelType::caption;
}

// An asset without an import method returns false, so the backend's suggestion may rename it.
bool keepsOwnName(const AssetModel &asset)
{
    return asset.importMethod
        && (*asset.importMethod == Method::generated || *asset.importMethod == Method::yamlImport
            || *asset.importMethod == Method::workspace);
}

// A suggested name is a name only when something besides spaces and dots stands before its
// extension: "   " or ".mp4" would leave the file named after its extension.
bool isUsableSuggestedName(const QString &suggested)
{
    const QString name = Text::trimmingWhitespaceAndNewlines(suggested);
    // Only the last dot splits off the extension: "clip.v2.mp4" gives the stem "clip.v2". For
    // "..mp4" the stem is ".", which the removal of dots empties, so the name is refused. A name
    // without a dot is its own stem.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    QString stem = dot < 0 ? name : name.left(dot);
    stem.remove(QLatin1Char('.'));
    return !Text::trimmingWhitespaceAndNewlines(stem).isEmpty();
}

AssetModel withPreprocessed(const AssetModel &asset, bool completed, std::optional<QString> name = {})
{
    Pipeline::RecordReplacements replacements;
    replacements.preprocessingCompleted = completed;
    replacements.humanReadableFileName = std::move(name);
    return Pipeline::rebuiltAsset(asset, replacements);
}

void errorLine(const QString &message)
{
    LoggingService::write(LoggingService::LogLevel::error, QString::fromLatin1(Pipeline::loggerCategory), message);
}

// Results filed by the asset key they name; `trimmed` says whether blanks around it are forgiven.
QHash<QUuid, AssetPreprocessingResult> resultsByKey(const QList<AssetPreprocessingResult> &results, bool trimmed)
{
    // A result without a key, or with one that does not parse, is left out and cannot be matched
    // to an asset. When two results name the same asset, the later one in the list replaces the
    // earlier.
    QHash<QUuid, AssetPreprocessingResult> filed;
    for (const AssetPreprocessingResult &result : results) {
        if (!result.assetKey)
            continue;
        const QString text = trimmed ? Text::trimmingWhitespaceAndNewlines(*result.assetKey) : *result.assetKey;
        // Only the plain 36-character form reads as a key: QUuid would also take braces and
        // ignore what follows.
        const QUuid key = text.size() == 36 ? QUuid::fromString(text) : QUuid();
        if (!key.isNull())
            filed.insert(key, result);
    }
    return filed;
}

IngestionError missingResult(const AssetModel &asset)
{
    return IngestionError::preprocessingFailed(QStringLiteral("Missing preprocessing result for asset ")
                                               + uuidText(asset.assetKey));
}

} // namespace

// Returns the records in input order together with the service's raw results. Non-text assets come
// back with preprocessing still incomplete, because writeWorkspaceSummaries sets that flag once
// their files exist. A map passed as preferredNames must stay alive until the task ends.
QCoro::Task<std::pair<QList<AssetModel>, QList<AssetPreprocessingResult>>> AssetUploadPipeline::preprocessWithResults(
    QList<AssetModel> assets, UploadFlow flow, QHash<QUuid, QString> *preferredNames,
    CancellationToken cancellation) const
{
    using Outcome = std::pair<QList<AssetModel>, QList<AssetPreprocessingResult>>;
    if (assets.isEmpty())
        co_return Outcome{};
    cancellation.throwIfCancelled();
    // Without a service, a batch of text-like assets is marked complete with an empty result list,
    // which tells runPreprocessStage that there is nothing to write. One video in the batch fails
    // all of it.
    if (!preprocessingService) {
        if (!std::all_of(assets.cbegin(), assets.cend(), [](const AssetModel &a) { return isTextType(a.type); }))
            throw IngestionError::preprocessingServiceUnavailable();
        Outcome outcome;
        for (const AssetModel &asset : std::as_const(assets))
            outcome.first.append(withPreprocessed(asset, true));
        co_return outcome;
    }
    if (std::any_of(assets.cbegin(), assets.cend(), [](const AssetModel &a) { return !a.gcsUri || a.gcsUri->isEmpty(); }))
        throw IngestionError::preprocessingFailed(
            QStringLiteral("Preprocess received asset(s) without gcsUri. This violates the upload contract."));

    QList<AssetPreprocessingResult> results;
    std::exception_ptr failure;
    try {
        cancellation.throwIfCancelled();
        // The flag covers the whole request. With one generated and one ordinary asset it is
        // false, names may be suggested for both, and the loop below drops the one for the
        // generated asset.
        const bool skipFilenameSuggestion = std::all_of(assets.cbegin(), assets.cend(), keepsOwnName);
        QCoro::Task<QList<AssetPreprocessingResult>> asking = preprocessingService->preprocess(assets, skipFilenameSuggestion);
        results = co_await std::move(asking);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // The last argument makes a transfer aborted with OperationCanceledError count as a
        // cancellation too, even if this token was not cancelled. It leaves as CancelledError,
        // which runStages does not announce as a failure.
        if (StageRetryPolicy::isCancellation(failure, cancellation, true)) {
            PipelineDebugLog::write(QStringLiteral("AssetUploadPipeline+Preprocessing"), [&] {
                return QStringLiteral("[UserAssetUpload][AssetUploadPipeline.preprocessWithResults] CANCELLED error=")
                    + errorText(failure);
            });
            throw CancelledError();
        }
        errorLine(QStringLiteral("pipeline.preprocess.error flow=%1 error=%2").arg(flowName(flow), errorText(failure)));
        throw IngestionError::preprocessingFailed(errorText(failure));
    }

    const QHash<QUuid, AssetPreprocessingResult> filed = resultsByKey(results, false);
    Outcome outcome;
    outcome.second = results;
    for (const AssetModel &asset : std::as_const(assets)) {
        const bool completed = isTextType(asset.type);
        const auto found = filed.constFind(asset.assetKey);
        // A missing result is logged here but thrown only after the loop, so the log names every
        // unanswered non-text asset and not just the first.
        if (found == filed.cend()) {
            if (!completed)
                errorLine(QStringLiteral("pipeline.preprocess.missingResult flow=%1 assetKey=%2")
                              .arg(flowName(flow), uuidText(asset.assetKey)));
            outcome.first.append(withPreprocessed(asset, completed));
            continue;
        }
        const QString suggested = found->humanReadableFileName.value_or(QString());
        if (!isUsableSuggestedName(suggested) || keepsOwnName(asset)) {
            outcome.first.append(withPreprocessed(asset, completed));
            continue;
        }
        const QString name =
            restoringOriginalVideoExtension(FileExtensionClassifier::sanitizedFileName(suggested), asset);
        if (preferredNames)
            preferredNames->insert(asset.assetKey, name);
        outcome.first.append(withPreprocessed(asset, completed, name));
    }
    // The first unanswered asset in input order goes into the error. By now preferredNames already
    // holds the names of the answered ones.
    for (const AssetModel &asset : std::as_const(assets))
        if (!isTextType(asset.type) && !filed.contains(asset.assetKey))
            throw missingResult(asset);
    co_return outcome;
}

QList<AssetModel> AssetUploadPipeline::writeWorkspaceSummaries(const QList<AssetModel> &assets,
                                                               const QList<AssetPreprocessingResult> &results,
                                                               const QUuid &projectId,
                                                               const QHash<QUuid, QString> &resolvedFileNames) const
{
    QList<AssetModel> written;
    if (assets.isEmpty())
        return written;
    const QString workspace = AppDataPaths::workspaceDirectory(projectId);
    const QDir assetsFolder(AppDataPaths::assetsDirectory(projectId));
    const QHash<QUuid, AssetPreprocessingResult> filed = resultsByKey(results, true);
    for (const AssetModel &asset : assets) {
        const QString key = uuidText(asset.assetKey);
        const QString name = resolvedFileNames.value(asset.assetKey);
        if (name.isEmpty())
            throw IngestionError::preprocessingFailed(QStringLiteral("Missing resolved workspace file name for asset ") + key);
        const auto result = filed.constFind(asset.assetKey);
        if (result == filed.cend())
            throw missingResult(asset);
        // The summaries sit where the asset's published file will lie.
        AssetModel summaryAsset = asset;
        // The location is built from the reserved name: assets folder, type subdirectory, then
        // name. It is set on a copy whose two runtime video URLs are cleared, so the summary
        // writer sees just the planned file.
        summaryAsset.fileURL = QUrl::fromLocalFile(assetsFolder.filePath(workspaceSubdirectory(asset.type) + QLatin1Char('/') + name));
        summaryAsset.runtimeVideoRepresentationWebFileURL.reset();
        summaryAsset.runtimeVideoRepresentationFullResolutionFileURL.reset();
        const WorkspaceAssetSummaryService::WriteResult outcome = WorkspaceAssetSummaryService::writeSummary(
            workspace, summaryAsset, result->summary, WorkspaceAssetSummaryService::keyframePayloads(*result));
        // A missing artifact is an error and not a skipped step: non-text assets need a summary
        // file, and a video needs keyframe metadata besides. Only text-like assets may pass with
        // neither.
        if (!isTextType(asset.type) && !outcome.summaryFile)
            throw IngestionError::preprocessingFailed(QStringLiteral("Expected summary.txt for asset %1 but no summary artifact was written.").arg(key));
        if (asset.type == AssetModelType::video && !outcome.keyframeMetadataFile)
            throw IngestionError::preprocessingFailed(
                QStringLiteral("Expected keyframe metadata for asset %1 but no keyframe metadata artifact was written.").arg(key));
        // Built from the caller's record and not from summaryAsset, so the planned URL and the
        // cleared video URLs do not leak into the pipeline's state. The asset is marked complete
        // last, after its files were confirmed.
        written.append(withPreprocessed(asset, true));
    }
    return written;
}

// One attempt has three steps in a fixed order: preprocessWithResults gets the summary and name,
// reservePlan settles the file name, and writeWorkspaceSummaries writes under that name. A retry
// begins again with the request.
QCoro::Task<AssetUploadPipeline::AssetRunResult> AssetUploadPipeline::runPreprocessStage(
    AssetModel asset, UploadFlow flow, QUuid projectId, std::optional<QString> preferredName, ReservePlan reservePlan,
    ShouldRetry shouldRetry, CancellationToken cancellation) const
{
    // These two outlive the attempts, so a retry starts from the record and name the last attempt
    // reached. The lambda holds them by reference, so the retry task has to be awaited before this
    // coroutine ends.
    AssetModel working = asset;
    std::optional<QString> attemptName = preferredName;
    QCoro::Task<AssetRunResult> preprocessing = StageRetryPolicy::withRetries<AssetRunResult>(
        *this, &working, flow, std::move(shouldRetry), cancellation,
        [&](int) -> QCoro::Task<AssetRunResult> {
            QHash<QUuid, QString> names{{working.assetKey, attemptName.value_or(working.humanReadableFileName)}};
            std::exception_ptr failure;
            try {
                std::optional<PermitGuard> permit;
                if (preprocessPermitLimiter) {
                    QCoro::Task<> acquiring = preprocessPermitLimiter->acquire(cancellation);
                    co_await std::move(acquiring);
                    permit.emplace(*preprocessPermitLimiter);
                    cancellation.throwIfCancelled();
                }
                QCoro::Task<std::pair<QList<AssetModel>, QList<AssetPreprocessingResult>>> asking =
                    preprocessWithResults({working}, flow, &names, cancellation);
                auto [records, results] = co_await std::move(asking);
                // The permit covers just the backend call; giving it back here keeps name
                // reservation and disk writes from holding up other assets.
                if (permit)
                    permit->release();
                if (!records.isEmpty())
                    working = records.first();
                // Reserving comes after working has taken the suggested name, so the plan is made
                // for that name and not for the old one.
                QCoro::Task<FinalizationPlan> reserving = reservePlan({working});
                const FinalizationPlan plan = co_await std::move(reserving);
                // An empty list means a text-like asset that got no answer or had no service; its
                // record is already complete, and nothing is written.
                if (!results.isEmpty()) {
                    // The summaries and keyframe pictures are written off the calling (main) thread.
                    QCoro::Task<QList<AssetModel>> writing = BlockingExecutor::shared().runBlocking(
                        [this, plan, results, projectId] {
                            return writeWorkspaceSummaries(plan.assets, results, projectId, plan.resolvedFileNamesByAssetKey);
                        });
                    const QList<AssetModel> written = co_await std::move(writing);
                    if (!written.isEmpty())
                        working = written.first();
                }
                co_return AssetRunResult{working, results, names.contains(working.assetKey)
                                                               ? std::optional<QString>(names.value(working.assetKey))
                                                               : attemptName};
            } catch (...) {
                failure = std::current_exception();
            }
            // A name suggested before the failure is kept, and the next attempt seeds its map with
            // it.
            if (names.contains(working.assetKey))
                attemptName = names.value(working.assetKey);
            std::rethrow_exception(failure);
        });
    co_return co_await std::move(preprocessing);
}

} // namespace quorvel
