#pragma once

#include "Quorvel/editor/ui/assets-panel/AssetPickerModalView.h"
#include "Quorvel/editor/ui/assets-panel/AssetPlayerView.h"
#include "Quorvel/editor/ui/timeline/AssetPickerCoordinator.h"

#include <QUuid>

#include <memory>
#include <optional>

namespace quorvel {

class EditorStore;

// Stands in for whoever opened the asset picker: keeps the last picked asset's key and counts
// cancels. It opens and closes no window.
class CoordinatorSpy : public AssetPickerCoordinator {
public:
    void assetPickerDidSelect(const AssetModel &asset) override { selectedAssetKey = asset.assetKey; }
    void assetPickerDidCancel() override { ++cancelCount; }

    std::optional<QUuid> selectedAssetKey;
    qint64 cancelCount = 0;
};

// The asset picker shown in a real window of its own for as long as the harness lives.
class HostedAssetPickerHarness {
public:
    HostedAssetPickerHarness(EditorStore &store, AssetPickerCoordinator *coordinator,
                             std::optional<AssetModelType> assetType = std::nullopt);
    ~HostedAssetPickerHarness();

    AssetPickerModalView::TestingHook testingHook;
    AssetPickerModalView &picker() const { return *m_picker; }
    QWidget &window() const { return *m_window; }

private:
    std::unique_ptr<QWidget> m_window;
    AssetPickerModalView *m_picker = nullptr; // owned by the window
};

} // namespace quorvel
