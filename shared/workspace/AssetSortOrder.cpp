#include "shared/workspace/AssetSortOrder.h"

namespace quorvel {

QString toRaw(AssetSortOrder order)
{
    switch (order) {
    case AssetSortOrder::starred: return QStringLiteral("starred");
    case AssetSortOrder::type: return QStringLiteral("type");
    case AssetSortOrder::alphabetical: return QStringLiteral("alphabetical");
    case AssetSortOrder::timeline: return QStringLiteral("timeline");
    case AssetSortOrder::ingestion: return QStringLiteral("ingestion");
    }
    return {};
}

QList<AssetSortOrder> allAssetSortOrders()
{
    return {AssetSortOrder::starred, AssetSortOrder::type, AssetSortOrder::alphabetical, AssetSortOrder::timeline,
            AssetSortOrder::ingestion};
}

} // namespace quorvel
