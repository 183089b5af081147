/*
 * Maps each sort order to its raw key, its menu texts and its icon name, and maps a raw key back
 * to the order. toRaw is the single source of the keys: parsing compares against its results, so
 * the two directions can't drift apart. A new order needs a case in each switch and an entry in
 * allAssetSortOrders.
 */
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
    // Reached just for a value outside the enumerators, which yields an empty string.
    return {};
}

// Parsing walks this list, so an order left out of it could be written by toRaw but not read back.
QList<AssetSortOrder> allAssetSortOrders()
{
    return {AssetSortOrder::starred, AssetSortOrder::type, AssetSortOrder::alphabetical, AssetSortOrder::timeline,
            AssetSortOrder::ingestion};
}

// The match is exact and case-sensitive: "timeline" gives the timeline order, while "Timeline" or
// an empty string gives no value, leaving the fallback to the caller.
std::optional<AssetSortOrder> assetSortOrderFromRaw(const QString &raw)
{
    for (AssetSortOrder order : allAssetSortOrders()) {
        if (toRaw(order) == raw)
            return order;
    }
    return std::nullopt;
}

QString title(AssetSortOrder order)
{
    switch (order) {
    case AssetSortOrder::starred: return QStringLiteral("Starred");
    case AssetSortOrder::type: return QStringLiteral("Type");
    case AssetSortOrder::alphabetical: return QStringLiteral("Alphabetical");
    case AssetSortOrder::timeline: return QStringLiteral("Timeline");
    // The title differs from the raw key "ingestion" here, so a title can't be passed to
    // assetSortOrderFromRaw.
    case AssetSortOrder::ingestion: return QStringLiteral("Chronological");
    }
    return {};
}

QString subtitle(AssetSortOrder order)
{
    switch (order) {
    case AssetSortOrder::starred: return QStringLiteral("Starred assets first");
    case AssetSortOrder::type: return QStringLiteral("Video, image, sticker, audio");
    case AssetSortOrder::alphabetical: return QStringLiteral("By alphabetical order");
    case AssetSortOrder::timeline: return QStringLiteral("By timeline appearance");
    case AssetSortOrder::ingestion: return QStringLiteral("Original media/file time");
    }
    return {};
}

QString iconName(AssetSortOrder order)
{
    switch (order) {
    case AssetSortOrder::starred: return QStringLiteral("star.fill");
    case AssetSortOrder::type: return QStringLiteral("square.grid.2x2");
    case AssetSortOrder::alphabetical: return QStringLiteral("textformat.abc");
    case AssetSortOrder::timeline: return QStringLiteral("timeline.selection");
    case AssetSortOrder::ingestion: return QStringLiteral("clock");
    }
    return {};
}

} // namespace quorvel
