#pragma once

#include "Quorvel/editor/services/asset-ingest/AssetPreprocessing.h"

#include <QList>
#include <QUuid>

namespace quorvel {

// Stands in for the backend's preprocessing: every asset gets the same fixed analysis
// ("scripted backend summary", source "scripted-backend") and every file name suggestion is the
// original name behind "renamed_". Records the keys it was asked about, in call order, and the
// number of suggestions. Lives on the main thread; never fails.
class ScriptedBackend : public AssetPreprocessingBackend {
public:
    QCoro::Task<QList<AssetPreprocessingResult>> preprocessAssets(QList<AssetModel> assets, bool) override;
    QCoro::Task<QString> suggestFilename(QString summaryText, QString originalFilename, QString mimeType) override;

    static AssetPreprocessingResult makeScriptedBackendResult(const AssetModel &asset);

    QList<QUuid> preprocessedAssetKeys;
    qint64 suggestFilenameCallCount = 0;
};

} // namespace quorvel
