#pragma once

#include "Quorvel/editor/harness/diagnostics/StoreRenderHarness.h"
#include "shared/timeline-model/AssetModel.h"

#include <QHash>
#include <QList>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace quorvel {

class AssetPickerModalView;

namespace AssetPickerModalObservationDiagnosticsTests {

// What the asset picker's harness computed at each render; the lists only grow, one element per
// render each.
class AssetPickerRenderRecorder {
public:
    qint64 renderCount = 0;
    QList<QStringList> availableTrackNameBatches;
    QList<QList<QUuid>> filteredAssetKeyBatches;
    QList<QHash<QUuid, QStringList>> trackNamesByAssetBatches;
};

// The asset picker over the store (no coordinator, no testing hook, `assetType` as its filter),
// at the picker's own size, recording the picker's track names by asset, its available track
// names and its filtered assets at every render.
class AssetPickerRenderHarness : public StoreRenderHarness {
    Q_OBJECT
public:
    AssetPickerRenderHarness(EditorStore &store, AssetPickerRenderRecorder &recorder,
                             std::optional<AssetModelType> assetType, QWidget *parent = nullptr);

    AssetPickerRenderRecorder &recorder;
    const std::optional<AssetModelType> assetType;
    AssetPickerModalView &picker() const { return *m_picker; }

protected:
    bool reads(const QString &field) const override;
    void recordRender() override;

private:
    AssetPickerModalView *m_picker = nullptr; // owned by the harness
};

using HostedAssetPickerHarness = HostedRenderHarness<AssetPickerRenderHarness>;

} // namespace AssetPickerModalObservationDiagnosticsTests

} // namespace quorvel
