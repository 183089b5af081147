#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace quorvel {

// The orders of the assets panel; raw values are the case names.
enum class AssetSortOrder { starred, type, alphabetical, timeline, ingestion };
QString toRaw(AssetSortOrder order);
QList<AssetSortOrder> allAssetSortOrders();
// The order of exactly one of the five raw texts (case-sensitive); none for anything else.
std::optional<AssetSortOrder> assetSortOrderFromRaw(const QString &raw);

// What the sort menu shows of an order: its title ("Chronological"), its one-line explanation
// and the name of its symbol ("clock").
QString title(AssetSortOrder order);
QString subtitle(AssetSortOrder order);
QString iconName(AssetSortOrder order);

} // namespace quorvel
