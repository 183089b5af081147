#pragma once

#include "shared/media/GifConversionService.h"
#include "shared/timeline-model/AssetModel.h"
#include "shared/timeline-model/TrackRowModel.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>

namespace quorvel::ImageRendererExport {

// The asset keys of all segments of all tracks (hidden and muted ones too), and of the stickers.
QSet<QUuid> referencedAssetKeys(const QList<TrackRowModel> &tracks);
QSet<QUuid> stickerAssetKeys(const QList<TrackRowModel> &tracks);

// The size of a file; none (with a warning) when its attributes cannot be read.
std::optional<quint64> fileSize(const QString &path);

// In a headless run, every asset the timeline refers to must be a published workspace asset that
// exists: the file, with its symbolic links resolved, inside the folder named by the last "assets"
// component of its path. Throws ExportError::missingAsset at the first one that is not, in
// ascending order of the keys' text. Does nothing outside headless runs.
void validateHeadlessWorkspaceAssets(const QList<TrackRowModel> &tracks, const QList<AssetModel> &assets);

// The assets with every GIF or WebP sticker converted into "<working>/normalized_stickers/<key>"
// as ".mov" (animated) or ".png" (still). Throws ExportError::missingAsset when a sticker is not a
// workspace asset or cannot be analysed or converted, the file system's error when the folder
// cannot be made.
QList<AssetModel> normalizeStickersForHeadlessExport(const QList<TrackRowModel> &tracks, const QList<AssetModel> &assets,
                                                     const QString &workingDirectory,
                                                     const GifConversionServiceProtocol &converter);

} // namespace quorvel::ImageRendererExport
