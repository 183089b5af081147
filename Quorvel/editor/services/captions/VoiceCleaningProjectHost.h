#pragma once

#include "shared/timeline-model/AssetModel.h"

#include <QList>
#include <QUrl>

#include <QCoroTask>

namespace quorvel {

// What voice cleaning needs of the open project: the cloud copies of the asset it cleans, and the
// admission of the cleaned file as a new asset of the project. The project view model implements it.
class VoiceCleaningProjectHost {
public:
    virtual ~VoiceCleaningProjectHost() = default;
    // The assets with their cloud URIs once their uploads have finished; the assets as they are
    // when the project has no upload service.
    virtual QCoro::Task<QList<AssetModel>> awaitUploadedAssets(QList<AssetModel> assets) = 0;
    // Admits the files as generated assets of the user's flow and runs them through the asset
    // lifecycle; the finished assets, in the files' order.
    virtual QCoro::Task<QList<AssetModel>> importGeneratedAssets(QList<QUrl> files) = 0;
};

} // namespace quorvel
