#pragma once

#include "Quorvel/editor/services/asset-ingest/AssetPreprocessing.h"
#include "shared/timeline-model/AssetModel.h"

#include <QList>

#include <QCoroTask>

namespace quorvel {

// The backend's preprocessing of uploaded assets (summary, keyframes, suggested file name), as
// the upload pipeline calls it. Every asset carries a cloud URI; results match by asset key.
class AssetPreprocessingServicing {
public:
    virtual ~AssetPreprocessingServicing() = default;
    virtual QCoro::Task<QList<AssetPreprocessingResult>> preprocess(QList<AssetModel> assets,
                                                                   bool skipFilenameSuggestion) = 0;
};

} // namespace quorvel
