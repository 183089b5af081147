#include "Quorvel/editor/ui/chat-view/generate/GenerateAssetPickerCoordinator.h"

#include "Quorvel/editor/services/generate/GenerateStore.h"

namespace quorvel {

GenerateAssetPickerCoordinator::GenerateAssetPickerCoordinator(GenerateStore *store) : m_store(store) {}

void GenerateAssetPickerCoordinator::assetPickerDidSelect(const AssetModel &asset)
{
    if (!m_store)
        return;
    // Queued with the store as context: it runs after the caller returns, and not at all once the
    // store is gone. The task carries its own copy of the asset.
    GenerateStore *store = m_store.data();
    QMetaObject::invokeMethod(store, [store, asset] { store->assignPickedAsset(asset); }, Qt::QueuedConnection);
}

void GenerateAssetPickerCoordinator::assetPickerDidCancel()
{
    if (!m_store)
        return;
    GenerateStore *store = m_store.data();
    QMetaObject::invokeMethod(store, [store] { store->setShowAssetPicker(false); }, Qt::QueuedConnection);
}

} // namespace quorvel
