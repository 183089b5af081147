/*
 * Mounts the asset picker in a render harness and logs, for each recorded render, the lists that
 * the picker's static functions compute from the store. The values come from the store and the
 * filter, not from the widgets on screen.
 */
#include "Quorvel/editor/harness/diagnostics/AssetPickerObservationSupport.h"

#include "Quorvel/editor/store/EditorStore.h"
#include "Quorvel/editor/ui/assets-panel/AssetPickerModalView.h"

namespace quorvel::AssetPickerModalObservationDiagnosticsTests {

AssetPickerRenderHarness::AssetPickerRenderHarness(EditorStore &store, AssetPickerRenderRecorder &recorder,
                                                   std::optional<AssetModelType> assetType, QWidget *parent)
    : StoreRenderHarness(store, parent), recorder(recorder), assetType(assetType)
{
    m_picker = new AssetPickerModalView(store, static_cast<AssetPickerCoordinator *>(nullptr), assetType);
    mount(m_picker, AssetPickerModalView::fixedSize);
}

// Answers true for three store fields and false for any other name. A value added to recordRender
// that depends on another field needs that field here too.
bool AssetPickerRenderHarness::reads(const QString &field) const
{
    return field == QLatin1String("tracks") || field == QLatin1String("_assetInvalidationToken")
           || field == QLatin1String("currentProject");
}

void AssetPickerRenderHarness::recordRender()
{
    // The three values are computed before anything is recorded, so the count and the lists move
    // together and one index describes the same render in each list.
    const QHash<QUuid, QStringList> trackNames = AssetPickerModalView::trackNamesByAsset(store());
    const QStringList available = AssetPickerModalView::availableTrackNames(store(), assetType);
    QList<QUuid> keys;
    for (const AssetModel &asset : AssetPickerModalView::filteredAssets(store(), assetType))
        keys.append(asset.assetKey);
    ++recorder.renderCount;
    recorder.availableTrackNameBatches.append(available);
    recorder.filteredAssetKeyBatches.append(keys);
    recorder.trackNamesByAssetBatches.append(trackNames);
}

} // namespace quorvel::AssetPickerModalObservationDiagnosticsTests
