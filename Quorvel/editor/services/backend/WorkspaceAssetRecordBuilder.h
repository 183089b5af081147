#pragma once

#include "shared/timeline-model/AssetModel.h"

#include <QMap>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <optional>

namespace quorvel {

// What the workspace record builder needs of asset ingest: the full record of a file analysed in
// place, and the measurements of an animated sticker.
class AssetIngestionPipeline {
public:
    using Metadata = QMap<QString, QString>;

    struct StickerProbe {
        bool isAnimated = false; // false: the record's duration is 0
        std::optional<qint64> pixelWidth;
        std::optional<qint64> pixelHeight;
        std::optional<double> duration;
    };

    virtual ~AssetIngestionPipeline() = default;
    virtual QCoro::Task<AssetModel> buildAssetModel(QUrl source, QUrl destination, AssetModelType type,
                                                    AssetModel::ImportMethod importMethod,
                                                    bool measureMedia) = 0;
    virtual QCoro::Task<StickerProbe> probeAnimatedSticker(QUrl fileURL) = 0;

    // "fileSizeBytes", "workspace_mtime_seconds", "workspace_content_md5" and
    // "workspace_quick_hash" of the file set in `metadata`; an entry that cannot be computed is
    // removed (the size is kept as it came) with a warning line. Never fails. Asset records and
    // published video representations are fingerprinted alike.
    static Metadata workspaceFingerprintMetadata(const QString &path, Metadata metadata);
};

// The complete record of a file that already lies in a workspace type folder, analysed where it
// is, with animated stickers measured. Errors of the pipeline pass on unchanged.
QCoro::Task<AssetModel> makeWorkspaceAssetModel(AssetIngestionPipeline &pipeline, QUrl fileURL, AssetModelType type,
                                                std::optional<QString> originalFileName,
                                                AssetModel::ImportMethod importMethod);

} // namespace quorvel
