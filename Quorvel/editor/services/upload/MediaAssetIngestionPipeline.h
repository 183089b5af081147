#pragma once

#include "Quorvel/editor/services/backend/WorkspaceAssetRecordBuilder.h"
#include "platform/foundation/CancellationToken.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace quorvel {

// Brings files from anywhere on disk into a project's workspace as assets: each file is copied
// into its type folder under "assets" with a name unique within the batch (letter case ignored),
// HEIC and HEIF photos become PNG on the way, GIF and WebP stickers are analysed, and a file that
// an earlier import already stored (same size and content) is recognised instead of copied again.
// The records are measured with ffprobe and the workspace fingerprint. A failing file is logged
// and skipped; the others go on. Files stored before a cancellation stay in the workspace.
class MediaAssetIngestionPipeline : public AssetIngestionPipeline {
public:
    using Progress = std::function<void(double fraction)>;

    // The records of every file stored or found stored, in input order. Throws
    // IngestionError::invalidProjectId for an empty project id and CancelledError when cancelled
    // (results so far are dropped).
    static QCoro::Task<QList<AssetModel>> ingestFiles(QList<QUrl> urls, QString projectId,
                                                      AssetModel::ImportMethod importMethod, Progress progress = {},
                                                      std::optional<QHash<QUrl, AssetModelType>> typeOverrides = {},
                                                      CancellationToken cancellation = {});
    // One file of a known type; `usedFileNames` is the batch's set, read and extended.
    static QCoro::Task<AssetModel> ingestFile(QUrl url, AssetModelType type, QString projectId,
                                              AssetModel::ImportMethod importMethod, QSet<QString> *usedFileNames);
    static QCoro::Task<AssetModel> ingestSticker(QUrl url, QString stickerFolder, AssetModel::ImportMethod importMethod,
                                                 QSet<QString> *usedFileNames);
    // `name`, or "<base>_<n>.<ext>" for the first n that no used name equals ignoring case; the
    // chosen name is added to the set.
    static QString uniqueFileName(const QString &name, QSet<QString> *usedNames);

    // The record of a stored file, measured; never fails (a probe that cannot measure leaves its
    // value out). `extraMetadata` wins over measured keys.
    static QCoro::Task<AssetModel> makeAssetModel(QUrl fileURL, QUrl sourceURL, AssetModelType type,
                                                  AssetModel::ImportMethod importMethod,
                                                  std::optional<QString> fileName = {},
                                                  std::optional<Metadata> extraMetadata = {},
                                                  std::optional<double> knownDuration = {});
    // The same record for admission: `animationDuration` replaces the measured duration and
    // `isInternal` is stored as given.
    static QCoro::Task<AssetModel> extractMetadata(QUrl fileURL, QUrl sourceURL, AssetModelType type,
                                                   AssetModel::ImportMethod importMethod,
                                                   std::optional<QString> humanReadableName,
                                                   std::optional<Metadata> additionalMetadata,
                                                   std::optional<double> animationDuration, bool isInternal);

    // The interface the workspace record builder uses.
    QCoro::Task<AssetModel> buildAssetModel(QUrl source, QUrl destination, AssetModelType type,
                                            AssetModel::ImportMethod importMethod, bool measureMedia) override;
    QCoro::Task<StickerProbe> probeAnimatedSticker(QUrl fileURL) override;
};

} // namespace quorvel
