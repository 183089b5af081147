#pragma once

#include <QList>
#include <QString>

namespace quorvel {

// The orders of the assets panel; raw values are the case names.
enum class AssetSortOrder { starred, type, alphabetical, timeline, ingestion };
QString toRaw(AssetSortOrder order);
QList<AssetSortOrder> allAssetSortOrders();

} // namespace quorvel
