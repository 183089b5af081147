// Upload: every asset gets a cloud copy, the remote cache's when it holds the same content.
#include "Quorvel/editor/services/backend/AssetCacheService.h"
#include "Quorvel/editor/services/backend/AssetFingerprint.h"
#include "Quorvel/editor/services/backend/GCSFileUploadService.h"
#include "Quorvel/editor/services/upload/AssetUploadPipeline.h"
#include "Quorvel/editor/services/upload/IngestionError.h"
#include "Quorvel/editor/services/upload/PipelineDebugLog.h"
#include "Quorvel/editor/services/upload/StageRetryPolicy.h"
#include "platform/foundation/BlockingExecutor.h"
#include "platform/foundation/TaskGroup.h"
#include "platform/foundation/TextUtilities.h"
#include "platform/foundation/UuidText.h"
#include "shared/config/ErrorText.h"

#include <variant>

namespace quorvel {
namespace {

using Pipeline = AssetUploadPipeline;

const QString uploadDebugTag = QStringLiteral("[UserAssetUpload][AssetUploadPipeline.uploadToGCS] ");

template <class Message>
void uploadDebugLine(Message &&message)
{
    PipelineDebugLog::write(QStringLiteral("AssetUploadPipeline+Upload"), [&] { return uploadDebugTag + message(); });
}

QString uploadFlag(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

QString trimmedUri(const AssetModel &asset) { return Text::trimmingWhitespaceAndNewlines(asset.gcsUri.value_or(QString())); }

// The input with the returned asset's cloud copy (stored trimmed) and its MIME type when it has one.
AssetModel withCloudCopy(const AssetModel &input, const AssetModel &returned)
{
    // Just the URI and the MIME type are taken from the service's record; the rest comes from the
    // input, so other changes the service made do not carry over.
    Pipeline::RecordReplacements replacements;
    replacements.gcsUri = trimmedUri(returned);
    replacements.mimeType = returned.mimeType ? returned.mimeType : input.mimeType;
    return Pipeline::rebuiltAsset(input, replacements);
}

IngestionError noRefreshedAsset(const AssetModel &asset)
{
    return IngestionError::uploadFailed(QStringLiteral("Upload returned no refreshed asset for asset ")
                                        + uuidText(asset.assetKey));
}

IngestionError withoutCloudCopy(const AssetModel &asset)
{
    return IngestionError::uploadFailed(QStringLiteral("Upload completed without gcsUri for asset ")
                                        + uuidText(asset.assetKey));
}

// The whole file is hashed, when it must be, off the calling (main) thread.
QCoro::Task<std::optional<QString>> cacheKey(const AssetModel &asset)
{
    // A recorded hash is used as it stands and spares reading the file. Without one the result may
    // still be empty, and runUploadStage then skips the cache lookup.
    if (asset.workspaceContentMD5 && !asset.workspaceContentMD5->isEmpty())
        co_return asset.workspaceContentMD5;
    QCoro::Task<std::optional<QString>> hashing =
        BlockingExecutor::shared().runBlocking([path = asset.filePath()] { return AssetFingerprint::contentMD5(path); });
    co_return co_await std::move(hashing);
}

using Outcome = std::variant<AssetModel, std::exception_ptr>;

} // namespace

// Returns one record per input, in input order, and leaves assets that already have a URI out of
// the upload. Without allowPartialFailures the first missing copy fails the whole call; with it a
// failed asset comes back without a URI, so the caller has to check each record.
QCoro::Task<QList<AssetModel>> AssetUploadPipeline::uploadToGCS(QList<AssetModel> assets, bool allowPartialFailures,
                                                                UploadProgress progressHandler,
                                                                CancellationToken cancellation) const
{
    if (assets.isEmpty())
        co_return assets;
    cancellation.throwIfCancelled();
    uploadDebugLine([&] {
        return QStringLiteral("START assets=%1 allowPartialFailures=%2 uploadEnabled=true hasService=%3")
            .arg(assets.size())
            .arg(uploadFlag(allowPartialFailures), uploadFlag(uploadService != nullptr));
    });
    // Checked before the pending list is built, so a batch with nothing to send still needs a
    // service.
    if (!uploadService)
        throw IngestionError::uploadServiceUnavailable();

    QList<AssetModel> pending;
    for (const AssetModel &asset : std::as_const(assets))
        if (!asset.hasGCSURI())
            pending.append(asset);
    // The divisor of the progress fraction, counting just the assets to be sent. With 5 assets of
    // which 1 has a URI, the first one finished in partial mode reports 1/4, or 0.25.
    const int total = std::max<int>(pending.size(), 1);
    int completed = 0;
    const auto report = [&](double fraction) {
        if (progressHandler)
            progressHandler(fraction);
    };
    report(0.0);

    QList<AssetModel> results;
    results.reserve(assets.size());
    if (pending.isEmpty()) {
        report(1.0);
        for (const AssetModel &asset : std::as_const(assets))
            results.append(rebuiltAsset(asset));
        co_return results;
    }

    if (!allowPartialFailures) {
        std::exception_ptr failure;
        try {
            // One call sends the whole batch, and the service is given the progress handler
            // directly.
            QCoro::Task<QList<AssetModel>> uploading = uploadService->awaitUris(pending, progressHandler);
            const QList<AssetModel> returned = co_await std::move(uploading);
            // Filed by key, because the loop below follows the input order and the reply need not.
            QHash<QUuid, AssetModel> byKey;
            for (const AssetModel &asset : returned)
                byKey.insert(asset.assetKey, asset);
            for (const AssetModel &input : std::as_const(assets)) {
                if (input.hasGCSURI()) {
                    results.append(rebuiltAsset(input));
                    continue;
                }
                const auto found = byKey.constFind(input.assetKey);
                if (found == byKey.cend())
                    throw noRefreshedAsset(input);
                if (!found->hasGCSURI())
                    throw withoutCloudCopy(input);
                results.append(withCloudCopy(input, *found));
            }
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            // completed is not raised in this branch, so a failure sets the progress back to 0.
            report(double(completed) / total);
            std::rethrow_exception(failure);
        }
        co_return results;
    }

    QHash<QUuid, Outcome> outcomes;
    outcomes.reserve(pending.size());
    TaskGroup group(std::max<int>(pending.size(), 1));
    CancellationToken children = group.token();
    // The children watch the group's token and not the caller's, so the caller's cancellation has
    // to be passed on. The registration stays in scope until the function ends, which covers the
    // wait for the children.
    const CancellationRegistration forwarding(cancellation, [children]() mutable { children.cancel(); });
    for (const AssetModel &asset : std::as_const(pending)) {
        // The record and the token are copied because the loop moves on, while outcomes, completed
        // and report are shared by reference and must outlive the children. They are changed
        // without a lock, so the children must not run on several threads at once.
        group.add([this, asset, children, &outcomes, &completed, total, &report]() -> QCoro::Task<> {
            std::exception_ptr failure;
            try {
                children.throwIfCancelled();
                // No handler is passed, since several uploads at once would each report their own
                // fraction; progress is counted per finished asset instead.
                QCoro::Task<QList<AssetModel>> uploading = uploadService->awaitUris({asset}, {});
                const QList<AssetModel> returned = co_await std::move(uploading);
                if (returned.isEmpty())
                    throw noRefreshedAsset(asset);
                if (!returned.first().hasGCSURI())
                    throw withoutCloudCopy(asset);
                outcomes.insert(asset.assetKey, returned.first());
            } catch (...) {
                failure = std::current_exception();
            }
            if (failure) {
                // A cancellation leaves the child as an error and reaches the group, whereas
                // another failure is only stored as this asset's outcome, so its siblings carry
                // on.
                if (StageRetryPolicy::isCancellation(failure, children, true)) {
                    uploadDebugLine([&] {
                        return QStringLiteral("CANCELLED child assetKey=%1 error=%2")
                            .arg(uuidText(asset.assetKey).left(8), errorText(failure));
                    });
                    throw CancelledError();
                }
                uploadDebugLine([&] {
                    return QStringLiteral("Partial failure assetKey=%1 error=%2")
                        .arg(uuidText(asset.assetKey).left(8), errorText(failure));
                });
                outcomes.insert(asset.assetKey, failure);
            }
            // A failed asset counts as finished too: with 4 pending and 1 failure the progress
            // still ends at 4/4.
            ++completed;
            report(double(completed) / total);
        });
    }
    std::exception_ptr groupFailure;
    try {
        QCoro::Task<> waiting = group.waitAll();
        co_await std::move(waiting);
    } catch (...) {
        groupFailure = std::current_exception();
    }
    if (groupFailure) {
        // The children have already turned aborted transfers into CancelledError, so the flag can
        // be false here.
        if (StageRetryPolicy::isCancellation(groupFailure, cancellation, false)) {
            uploadDebugLine([&] { return QStringLiteral("CANCELLED (group) completed=%1/%2").arg(completed).arg(total); });
            throw CancelledError();
        }
        std::rethrow_exception(groupFailure);
    }
    for (const AssetModel &input : std::as_const(assets)) {
        const auto found = outcomes.constFind(input.assetKey);
        // Null both for an asset that was not sent and for one whose outcome is an exception;
        // either way the result is the rebuilt input without new data.
        const AssetModel *returned = found != outcomes.cend() ? std::get_if<AssetModel>(&*found) : nullptr;
        results.append(!input.hasGCSURI() && returned && returned->hasGCSURI() ? withCloudCopy(input, *returned)
                                                                               : rebuiltAsset(input));
    }
    co_return results;
}

// One attempt is hash, cache lookup, then upload, and it ends early once the record has a URI.
// Without a cache service the hash is not computed.
QCoro::Task<AssetModel> AssetUploadPipeline::runUploadStage(AssetModel asset, UploadFlow flow,
                                                            UploadProgress uploadProgress, ShouldRetry shouldRetry,
                                                            CancellationToken cancellation) const
{
    // Shared by reference with the attempts, so data taken from the cache is still there for a
    // retry.
    AssetModel current = asset;
    QCoro::Task<AssetModel> uploading = StageRetryPolicy::withRetries<AssetModel>(
        *this, &current, flow, std::move(shouldRetry), cancellation,
        [this, &current, uploadProgress, cancellation](int) -> QCoro::Task<AssetModel> {
            std::optional<QString> key;
            if (assetCacheService) {
                QCoro::Task<std::optional<QString>> keying = cacheKey(current);
                key = co_await std::move(keying);
            }
            if (assetCacheService) {
                if (key) {
                    std::optional<AssetCacheRecord> record;
                    try {
                        QCoro::Task<QMap<QString, AssetCacheRecord>> asking = assetCacheService->fetchRecords({*key});
                        const QMap<QString, AssetCacheRecord> records = co_await std::move(asking);
                        if (records.contains(*key))
                            record = records.value(*key);
                    } catch (const std::exception &) {
                        // The cache is an optimisation: a failed lookup uploads as if nothing were cached.
                    }
                    // A record whose URI is blank counts as a miss.
                    const QString cachedUri = record ? Text::trimmingWhitespaceAndNewlines(record->gcsURI) : QString();
                    if (!cachedUri.isEmpty()) {
                        RecordReplacements cached;
                        cached.gcsUri = cachedUri;
                        // A value the cache record lacks does not erase the asset's own MIME type
                        // or face flag.
                        cached.mimeType = record->mimeType ? record->mimeType : current.mimeType;
                        cached.containsFace = record->containsFace ? record->containsFace : current.containsFace;
                        current = rebuiltAsset(current, cached);
                    }
                }
            }
            // Reached with a URI after a cache hit or when the asset came in with one; nothing is
            // sent, and the progress handler is not called.
            if (current.hasGCSURI())
                co_return current;
            // Partial failures are refused so that a failed upload throws and the retry logic can
            // see it; with them allowed it would come back as a record without a URI.
            QCoro::Task<QList<AssetModel>> sending = uploadToGCS({current}, false, uploadProgress, cancellation);
            const QList<AssetModel> returned = co_await std::move(sending);
            if (returned.isEmpty())
                throw IngestionError::uploadFailed(QStringLiteral("Upload returned no updated asset for ")
                                                   + uuidText(current.assetKey));
            current = returned.first();
            if (!current.hasGCSURI())
                throw withoutCloudCopy(current);
            co_return current;
        },
        false);
    co_return co_await std::move(uploading);
}

} // namespace quorvel
