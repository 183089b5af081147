/*
 * Fingerprints a workspace file into text metadata, and assembles the asset record of a file that
 * stays where it lies. The two functions do not call each other. The fingerprint is a synchronous
 * read that updates the map it was given; the record comes from awaited pipeline calls, whose
 * results are merged with the caller's values before AssetModel::make() produces the final model.
 */
#include "Quorvel/editor/services/backend/WorkspaceAssetRecordBuilder.h"

#include "Quorvel/editor/services/backend/AssetFingerprint.h"
#include "platform/foundation/NumberFormat.h"
#include "shared/process/LoggingService.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace quorvel {

namespace {

void fingerprintWarning(const QString &message)
{
    LoggingService::write(LoggingService::LogLevel::info, QStringLiteral("AssetIngestionPipeline"),
                          QStringLiteral("[AssetIngestionPipeline] Warning: ") + message);
}

} // namespace

AssetIngestionPipeline::Metadata AssetIngestionPipeline::workspaceFingerprintMetadata(const QString &path,
                                                                                      Metadata metadata)
{
    // lstat() does not follow a symbolic link: for a link, size and time are the link's own.
    struct stat status {};
    const bool read = ::lstat(QFile::encodeName(path).constData(), &status) == 0;
    if (read) {
        metadata.insert(QStringLiteral("fileSizeBytes"), QString::number(quint64(status.st_size)));
        // Whole seconds and nanoseconds are joined into one number: 100 s and 250,000,000 ns make
        // 100.25.
        const double seconds = double(status.st_mtim.tv_sec) + double(status.st_mtim.tv_nsec) / 1e9;
        metadata.insert(QStringLiteral("workspace_mtime_seconds"), formatFixed(seconds, 6));
    } else {
        LoggingService::write(LoggingService::LogLevel::warn, QStringLiteral("AssetIngestion"),
                              QStringLiteral("attributesOfItem failed: ") + QString::fromLocal8Bit(std::strerror(errno)));
        fingerprintWarning(QStringLiteral("Could not read file size for fingerprint: ") + path);
        // The map may arrive with values from an earlier reading; an old time left here would pass
        // for a current one.
        metadata.remove(QStringLiteral("workspace_mtime_seconds"));
        fingerprintWarning(QStringLiteral("Could not read mtime for fingerprint: ") + path);
    }
    // The hashes are tried even when the attributes could not be read; one failing leaves the
    // other entries alone.
    if (const std::optional<QString> digest = AssetFingerprint::contentMD5(path)) {
        metadata.insert(QStringLiteral("workspace_content_md5"), *digest);
    } else {
        metadata.remove(QStringLiteral("workspace_content_md5"));
        fingerprintWarning(QStringLiteral("Could not compute MD5 for fingerprint: ") + path);
    }
    if (const std::optional<QString> quick = AssetFingerprint::quickHash(path)) {
        metadata.insert(QStringLiteral("workspace_quick_hash"), *quick);
    } else {
        metadata.remove(QStringLiteral("workspace_quick_hash"));
        fingerprintWarning(QStringLiteral("Could not compute quick hash for fingerprint: ") + path);
    }
    return metadata;
}

QCoro::Task<AssetModel> makeWorkspaceAssetModel(AssetIngestionPipeline &pipeline, QUrl fileURL, AssetModelType type,
                                                std::optional<QString> originalFileName,
                                                AssetModel::ImportMethod importMethod)
{
    const AssetModel built = co_await pipeline.buildAssetModel(fileURL, fileURL, type, importMethod, true);
    const QString extension = QFileInfo(fileURL.toLocalFile()).suffix().toLower();
    std::optional<AssetIngestionPipeline::StickerProbe> probe;
    // The suffix was lowercased above, so "A.GIF" is probed too. Other stickers keep the
    // pipeline's measurements.
    if (type == AssetModelType::sticker && (extension == QLatin1String("gif") || extension == QLatin1String("webp")))
        probe = co_await pipeline.probeAnimatedSticker(fileURL);

    AssetModel fields = built;
    // The caller's name wins, then the pipeline's, then the name on disk. Presence decides, not
    // content: an empty name that is given still wins.
    fields.originalFileName = originalFileName ? originalFileName
                              : built.originalFileName ? built.originalFileName
                                                       : std::optional<QString>(QFileInfo(fileURL.toLocalFile()).fileName());
    fields.humanReadableFileName = originalFileName.value_or(built.humanReadableFileName);
    fields.importedAt = built.importedAt.value_or(QDateTime::currentDateTimeUtc());
    fields.importMethod = built.importMethod.value_or(importMethod);
    if (probe) {
        // A dimension the probe lacks falls back to the pipeline's. An animated sticker without a
        // probed duration keeps the built one, say 2.4; a still one gets 0 whatever was built.
        fields.intrinsicWidth = probe->pixelWidth ? probe->pixelWidth : built.intrinsicWidth;
        fields.intrinsicHeight = probe->pixelHeight ? probe->pixelHeight : built.intrinsicHeight;
        fields.duration = !probe->isAnimated ? 0.0 : probe->duration.value_or(built.duration);
    }
    // The record starts with no video representation attached and both lookups marked as still to
    // be done.
    fields.runtimeVideoRepresentationWebFileURL.reset();
    fields.runtimeVideoRepresentationFullResolutionFileURL.reset();
    fields.runtimeVideoRepresentationWebLookupCompleted = false;
    fields.runtimeVideoRepresentationFullResolutionLookupCompleted = false;
    fields.captionOverlay.reset();
    fields.isExternalPathReference = false;
    co_return AssetModel::make(fields);
}

} // namespace quorvel
