#pragma once

#include "shared/timeline-model/AssetModel.h"

#include <QCoroTask>

#include <functional>
#include <optional>

namespace quorvel {

class ChatProjectHost;

// Removing an attachment deletes its asset from the project, after a confirmation when timeline
// segments still use it: the asset waiting for that confirmation is held here. Main thread only.
class ChatAssetRemoval {
public:
    // `projectHost` gives the bound project view model (none: nothing to delete from);
    // `assetToDeleteChanged` runs when the asset waiting for confirmation comes or goes.
    ChatAssetRemoval(std::function<ChatProjectHost *()> projectHost, std::function<void()> assetToDeleteChanged);

    const std::optional<AssetModel> &assetToDelete() const { return m_assetToDelete; }
    // The chat view clears it when its confirmation is dismissed; the store mirrors it.
    void setAssetToDelete(const std::optional<AssetModel> &asset) { m_assetToDelete = asset; }
    // Deletes the asset at once, or, while segments use it, holds it for confirmation.
    QCoro::Task<> removeAttachment(AssetModel asset);
    QCoro::Task<> confirmAssetDeletion();
    QCoro::Task<> performAssetDeletion(AssetModel asset);

private:
    std::function<ChatProjectHost *()> m_projectHost;
    std::function<void()> m_assetToDeleteChanged;
    std::optional<AssetModel> m_assetToDelete;
};

} // namespace quorvel
