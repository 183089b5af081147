#pragma once

#include "shared/timeline-model/AssetModel.h"

namespace quorvel {

// What the asset picker reports to whoever opened it: the chosen asset, or that the user cancelled.
class AssetPickerCoordinator {
public:
    virtual ~AssetPickerCoordinator() = default;
    virtual void assetPickerDidSelect(const AssetModel &asset) = 0;
    virtual void assetPickerDidCancel() = 0;
};

} // namespace quorvel
