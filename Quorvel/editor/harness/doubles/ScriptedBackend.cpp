#include "Quorvel/editor/harness/doubles/ScriptedBackend.h"

#include "platform/foundation/UuidText.h"

#include <QFileInfo>

namespace quorvel {

QCoro::Task<QList<AssetPreprocessingResult>> ScriptedBackend::preprocessAssets(QList<AssetModel> assets, bool)
{
    QList<AssetPreprocessingResult> results;
    for (const AssetModel &asset : assets) {
        preprocessedAssetKeys.append(asset.assetKey);
        results.append(makeScriptedBackendResult(asset));
    }
    co_return results;
}

QCoro::Task<QString> ScriptedBackend::suggestFilename(QString, QString originalFilename, QString)
{
    ++suggestFilenameCallCount;
    co_return QStringLiteral("renamed_") + originalFilename;
}

AssetPreprocessingResult ScriptedBackend::makeScriptedBackendResult(const AssetModel &asset)
{
    AssetPreprocessingResult result;
    result.name = asset.humanReadableFileName;
    result.frontendFilePath = asset.workspaceRelativePath();
    result.type = toRaw(asset.type);
    result.mimetype = asset.mimeType.value_or(QStringLiteral("application/octet-stream"));
    result.source = QStringLiteral("scripted-backend");
    result.ext = QFileInfo(asset.filePath()).suffix();
    if (asset.fileSize)
        result.sizeBytes = static_cast<qint64>(*asset.fileSize);
    result.gcsUri = asset.gcsUri;
    result.duration = asset.duration;
    result.summary = QStringLiteral("scripted backend summary");
    result.summarySuccess = true;
    result.summarySource = QStringLiteral("scripted-backend");
    result.keyframes = QList<AssetKeyframe>{};
    result.assetKey = uuidText(asset.assetKey);
    return result;
}

} // namespace quorvel
