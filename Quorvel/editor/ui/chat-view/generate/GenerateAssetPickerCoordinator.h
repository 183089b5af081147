#pragma once

#include "Quorvel/editor/ui/timeline/AssetPickerCoordinator.h"

#include <QPointer>

namespace quorvel {

class GenerateStore;

// What the asset picker reports to the generate page's store: a pick files the asset under the
// input that opened the picker (the store checks its type) and closes the picker; a cancel only
// closes it. The store is held weakly and changed one turn later, on its own thread; once the
// store is gone both do nothing.
class GenerateAssetPickerCoordinator : public AssetPickerCoordinator {
public:
    explicit GenerateAssetPickerCoordinator(GenerateStore *store);

    void assetPickerDidSelect(const AssetModel &asset) override;
    void assetPickerDidCancel() override;

    GenerateStore *store() const { return m_store.data(); }

private:
    QPointer<GenerateStore> m_store;
};

} // namespace quorvel
