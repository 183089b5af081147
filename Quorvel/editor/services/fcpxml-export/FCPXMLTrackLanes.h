#pragma once

#include <QHash>
#include <QList>
#include <QUuid>

namespace quorvel {

struct AssetModel;
struct TrackRowModel;

namespace FCPXMLSemanticPlanning {

// Lanes of the connected storylines: audio tracks below (-1, -2, …), every other track above
// (1, 2, …), each group nearest first (above by ascending z-index, below by descending), then by
// name in code-point order, stable.
QHash<QUuid, qint64> connectedLanesByTrackID(const QList<TrackRowModel> &tracks);

// The order of the event's asset clips: by display file name, case-insensitively under the
// collation locale; identical names by asset key; names equal but for case keep their order.
bool eventAssetOrder(const AssetModel &first, const AssetModel &second);
// A stable sort by eventAssetOrder.
void sortEventAssets(QList<AssetModel> &assets);

} // namespace FCPXMLSemanticPlanning

} // namespace quorvel
