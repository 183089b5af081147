/*
 * Turns a workspace file into an asset record. The pipeline builds a base model, GIF and WebP
 * stickers are probed as well, and the result is a copy of the base with names, import data and
 * sizes settled and per-use state cleared.
 */
#include "Quorvel/editor/backend/WorkspaceAssetRecordBuilder.h"

#include <QFileInfo>

namespace quorvel {

QCoro::Task<AssetModel> makeWorkspaceAssetModel(AssetIngestionPipeline &pipeline, QUrl fileURL, AssetModelType type,
                                                std::optional<QString> originalFileName,
                                                AssetModel::ImportMethod importMethod)
{
    const AssetModel built = co_await pipeline.buildAssetModel(fileURL, fileURL, type, importMethod, true);
    const QString extension = QFileInfo(fileURL.toLocalFile()).suffix().toLower();
    std::optional<AssetIngestionPipeline::StickerProbe> probe;
    if (type == AssetModelType::sticker && (extension == QLatin1String("gif") || extension == QLatin1String("webp")))
        probe = co_await pipeline.probeAnimatedSticker(fileURL);

    AssetModel fields = built;
    // The caller's name comes first, then the pipeline's, then the file's own name.
    fields.originalFileName = originalFileName ? originalFileName
                              : built.originalFileName ? built.originalFileName
                                                       : std::optional<QString>(QFileInfo(fileURL.toLocalFile()).fileName());
    fields.humanReadableFileName = originalFileName.value_or(built.humanReadableFileName);
    fields.importedAt = built.importedAt.value_or(QDateTime::currentDateTimeUtc());
    fields.importMethod = built.importMethod.value_or(importMethod);
    if (probe) {
        // Each side falls back to the built model separately, so a probe that knows only the width
        // still helps.
        fields.intrinsicWidth = probe->pixelWidth ? probe->pixelWidth : built.intrinsicWidth;
        fields.intrinsicHeight = probe->pixelHeight ? probe->pixelHeight : built.intrinsicHeight;
        // A still sticker gets 0 whatever the pipeline found; an animated one of unknown length
        // keeps the built duration.
        fields.duration = !probe->isAnimated ? 0.0 : probe->duration.value_or(built.duration);
    }
    // The record starts without video representations or a caption overlay, and with both lookups
    // marked as not yet done.
    fields.runtimeVideoRepresentationWebFileURL.reset();
    fields.runtimeVideoRepresentationFullResolutionFileURL.reset();
    fields.runtimeVideoRepresentationWebLookupCompleted = false;
    fields.runtimeVideoRepresentationFullResolutionLookupCompleted = false;
    fields.captionOverlay.reset();
    fields.isExternalPathReference = false;
    co_return AssetModel::make(fields);
}

} // namespace quorvel
