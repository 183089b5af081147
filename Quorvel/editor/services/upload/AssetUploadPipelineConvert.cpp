/*
 * Converts one asset's media and returns a rebuilt record for it: video is handed to
 * VideoRepresentationService, a HEIC or HEIF image becomes a PNG beside its source, and other
 * assets are refused unless they already have playable representations. runConvertStage runs
 * convertToCanonicalIngestFormat under the retry policy, so the conversion may be started more
 * than once from the same input record. For an image the order matters: the PNG is written under a
 * temporary name, the watcher is told, the PNG is moved into place, the source is removed, and
 * only then is the record rebuilt.
 */
#include "Quorvel/editor/services/upload/AssetUploadPipeline.h"

#include "Quorvel/editor/services/asset-ingest/WorkspaceAssetWatcher.h"
#include "Quorvel/editor/services/backend/WorkspaceAssetRecordBuilder.h"
#include "Quorvel/editor/services/media-representations/VideoRepresentationPublishing.h"
#include "Quorvel/editor/services/upload/IngestionError.h"
#include "Quorvel/editor/services/upload/StageRetryPolicy.h"
#include "platform/foundation/BlockingExecutor.h"
#include "platform/foundation/FileOps.h"
#include "platform/foundation/Paths.h"
#include "shared/media/HeicPngConversionService.h"
#include "shared/process/FileExtensionClassifier.h"
#include "shared/process/LoggingService.h"
#include "shared/runtimes/WorkspaceAssetIdentity.h"

#include <QDir>
#include <QFileInfo>

namespace quorvel {
namespace {

using Pipeline = AssetUploadPipeline;

QString flag(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

void logConvert(const QString &message)
{
    LoggingService::write(LoggingService::LogLevel::info, QStringLiteral("ConvertStage"), message);
}

QString stateOf(const AssetModel &asset)
{
    return QStringLiteral(" converted=%1 nextMissingStage=%2")
        .arg(flag(asset.hasPlayableRepresentations()), coding::toRaw(asset.derivedCheckpoints().stage()));
}

QString nameOf(const AssetModel &asset) { return QFileInfo(asset.filePath()).fileName(); }

// Both the type and the extension must match, in any letter case. A sticker named "a.heic" is not
// converted by this stage.
bool isHeicImage(const AssetModel &asset)
{
    const QString extension = FileExtensionClassifier::pathExtension(nameOf(asset)).toLower();
    return asset.type == AssetModelType::image
        && (extension == QLatin1String("heic") || extension == QLatin1String("heif"));
}

// The PNG's place beside the source: its name with "png", or a free name when that is taken.
QString pngTarget(const QString &source)
{
    // "IMG_1.HEIC" gives "IMG_1.png" in the same folder. The result is only a proposal: nothing is
    // created to hold the name, so the caller must move the file in without replacing.
    const QFileInfo info(source);
    const QString candidate = info.dir().filePath(FileExtensionClassifier::deletingPathExtension(info.fileName())
                                                  + QStringLiteral(".png"));
    if (!FileOps::itemExists(candidate))
        return candidate;
    // Stays empty when the folder cannot be listed. The choice of name then rests on the candidate
    // path and the volume's case rule alone.
    QStringList entries;
    try {
        entries = FileOps::folderEntryNames(info.path());
    } catch (const std::exception &) {
    }
    const QString name = FileExtensionClassifier::destinationFileName(
        QFileInfo(candidate).fileName(), candidate, QSet<QString>(entries.cbegin(), entries.cend()),
        WorkspaceAssetIdentity::volumeSupportsCaseSensitiveNames(info.path()));
    return info.dir().filePath(name);
}

// Swallows errors because it runs while another exception is being handled, and that one must
// reach the caller.
void removeQuietly(const QString &path)
{
    try {
        FileOps::removeItem(path, true);
    } catch (const std::exception &) {
    }
}

} // namespace

QCoro::Task<AssetModel> AssetUploadPipeline::runConvertStage(AssetModel asset, UploadFlow flow, QUuid projectId,
                                                             ShouldRetry shouldRetry,
                                                             CancellationToken cancellation) const
{
    logConvert(QStringLiteral("runConvertStage CALLED asset=") + nameOf(asset) + stateOf(asset));
    // Written by the attempt lambda through a reference. That holds because this coroutine's frame
    // owns the variable and awaits the retries before it ends.
    int lastAttempt = 1;
    QCoro::Task<AssetModel> converting = StageRetryPolicy::withRetries<AssetModel>(
        *this, &asset, flow, std::move(shouldRetry), cancellation,
        [this, asset, projectId, cancellation, &lastAttempt](int attempt) {
            lastAttempt = attempt;
            return convertToCanonicalIngestFormat(asset, projectId, cancellation);
        });
    const AssetModel converted = co_await std::move(converting);
    logConvert(QStringLiteral("runConvertStage RETURN asset=") + nameOf(converted) + stateOf(converted)
               + QStringLiteral(" attempt=") + QString::number(lastAttempt));
    co_return converted;
}

QCoro::Task<AssetModel> AssetUploadPipeline::convertToCanonicalIngestFormat(AssetModel asset, QUuid projectId,
                                                                            CancellationToken cancellation) const
{
    // Decides how a video is handled: with a relative path its representations are published into
    // the project under that path, without one they are only prepared.
    const std::optional<QString> relative = WorkspaceAssetIdentity::assetRelativePath(asset.filePath());
    const bool converted = asset.hasPlayableRepresentations();
    // "%3" stands twice in the text on purpose: the one flag argument fills both places, so five
    // arguments serve six fields.
    logConvert(QStringLiteral("ENTER asset=%1 type=%2 isConvertedToCanonicalIngestFormat=%3 converted=%3 "
                              "nextMissingStage=%4 publishedRelativePath=%5")
                   .arg(nameOf(asset), coding::toRaw(asset.type), flag(converted),
                        coding::toRaw(asset.derivedCheckpoints().stage()), relative.value_or(QStringLiteral("nil"))));
    if (converted) {
        logConvert(QStringLiteral("SHORTCIRCUIT_NOOP asset=") + nameOf(asset)
                   + QStringLiteral(" reason=isConvertedToCanonicalIngestFormat returningAssetUnchanged convertedFlag=")
                   + flag(converted));
        co_return asset;
    }
    if (asset.type == AssetModelType::video) {
        QCoro::Task<VideoRepresentationService::MaterializationResult> materializing =
            relative ? VideoRepresentationService::publishToWorkspace(asset, projectId, *relative, workspaceAssetWatcher, cancellation)
                     : VideoRepresentationService::prepareDuringConvert(asset, cancellation);
        const VideoRepresentationService::MaterializationResult result = co_await std::move(materializing);
        RecordReplacements replacements;
        replacements.fileURL = result.canonicalFileURL;
        replacements.mimeType = result.mimeType;
        replacements.metadata = result.metadata;
        replacements.fileSize = result.fileSize;
        replacements.duration = result.duration;
        replacements.humanReadableFileName = result.humanReadableFileName;
        replacements.webRepresentationURL = result.webRepresentationFileURL;
        replacements.fullResolutionRepresentationURL = result.fullResolutionRepresentationFileURL;
        co_return rebuiltAsset(asset, replacements);
    }
    // This also stops images of other formats: a JPEG without playable representations ends here.
    // Source and destination in the error are the same path because nothing has been copied.
    if (!isHeicImage(asset)) {
        throw IngestionError::copyFailed(asset.filePath(), asset.filePath(),
                                         QStringLiteral("Unsupported conversion path for asset type ")
                                             + coding::toRaw(asset.type));
    }

    const QString source = Paths::standardized(asset.filePath());
    if (!FileOps::itemExists(source))
        throw IngestionError::fileNotFound(source);
    const QString target = pngTarget(source);
    // Lies in the target's folder so that the final move stays within one directory, and carries a
    // new UUID at each attempt so that retries and parallel conversions do not write to the same
    // file.
    const QString temporary = QFileInfo(source).dir().filePath(
        QLatin1Char('.') + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral("-convert.png"));
    try {
        // Decoding the image and hashing the PNG read files of any size: never on the calling
        // (main) thread.
        QCoro::Task<> writing =
            BlockingExecutor::shared().runBlocking([source, temporary] { HeicPngConversionService::writePNG(source, temporary); });
        co_await std::move(writing);
        // Has to precede the move and the removal, since those are the changes to `target` and
        // `source` that the watcher is being told about. Skipped when the asset has no relative
        // path or there is no watcher.
        if (relative && workspaceAssetWatcher) {
            workspaceAssetWatcher->suppress(source);
            workspaceAssetWatcher->suppress(target);
        }
        // Another conversion may have taken the name since it was chosen: the move refuses it
        // and the attempt is retried, so both PNGs are kept.
        FileOps::moveItemNoReplace(temporary, target);
        // The source goes only once the PNG has its final name; a failed write or move therefore
        // leaves the original in place for the next attempt.
        FileOps::removeItem(source);
    } catch (...) {
        // Clears the half-made PNG, then passes the original error on, which is what the retry
        // policy gets to judge.
        removeQuietly(temporary);
        throw;
    }
    cancellation.throwIfCancelled();

    AssetIngestionPipeline::Metadata metadata = asset.metadata.value_or(AssetIngestionPipeline::Metadata());
    metadata.insert(QStringLiteral("converted_from_heic"), QStringLiteral("true"));
    // Works from the path text alone, so it does not matter that the source has been removed by
    // now. "IMG_1.HEIC" gives ".heic".
    metadata.insert(QStringLiteral("original_extension"),
                    QLatin1Char('.') + FileExtensionClassifier::pathExtension(QFileInfo(source).fileName()).toLower());
    metadata.insert(QStringLiteral("mimeType"), QStringLiteral("image/png"));
    // Fingerprints the finished PNG, not the HEIC file, starting from the metadata gathered above;
    // its result replaces that map as a whole.
    QCoro::Task<AssetIngestionPipeline::Metadata> fingerprinting = BlockingExecutor::shared().runBlocking(
        [target, metadata] { return AssetIngestionPipeline::workspaceFingerprintMetadata(target, metadata); });
    metadata = co_await std::move(fingerprinting);
    RecordReplacements replacements;
    replacements.fileURL = QUrl::fromLocalFile(target);
    replacements.mimeType = QStringLiteral("image/png");
    replacements.metadata = metadata;
    bool ok = false;
    // The size is stored as text. A missing or malformed entry also converts to 0, so `ok` is what
    // tells it from a real zero, and the replacement size is then left unset.
    const quint64 size = metadata.value(QStringLiteral("fileSizeBytes")).toULongLong(&ok);
    if (ok)
        replacements.fileSize = size;
    // Taken from the target because that name may differ from the source's beyond its extension
    // when "IMG_1.png" was already taken.
    replacements.humanReadableFileName = QFileInfo(target).fileName();
    co_return rebuiltAsset(asset, replacements);
}

} // namespace quorvel
