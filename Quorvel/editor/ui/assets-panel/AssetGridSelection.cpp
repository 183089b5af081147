/*
 * Turns clicks, Ctrl-A and band drags into changes of one set of keys, with an anchor key beside
 * it that Shift ranges start from. A band works on a baseline copy taken at its start, so
 * marqueeChanged() has to be called for the moves and marqueeEnded() once at the end, before
 * another band can begin. The drag payload is read from the same set.
 */
#include "Quorvel/editor/ui/assets-panel/AssetGridSelection.h"

#include <QLineF>

#include <algorithm>

namespace quorvel {

bool AssetGridSelection::tap(const QUuid &assetKey, Qt::KeyboardModifiers modifiers, const QList<QUuid> &displayedKeys)
{
    if (modifiers & Qt::ControlModifier) {
        // remove() answers false when the key was not selected, which is the case where the click
        // has to add it.
        if (!selectedAssetKeys.remove(assetKey))
            selectedAssetKeys.insert(assetKey);
        lastSelectionAnchorKey = assetKey;
        return false;
    }
    // The range only adds and leaves the anchor in place: with the anchor at 2, clicking 5 and
    // then 3 keeps 2 to 5 selected. Without a shown anchor the click counts as a plain one.
    if ((modifiers & Qt::ShiftModifier) && lastSelectionAnchorKey) {
        const qsizetype anchor = displayedKeys.indexOf(*lastSelectionAnchorKey);
        const qsizetype clicked = displayedKeys.indexOf(assetKey);
        if (anchor >= 0 && clicked >= 0) {
            for (qsizetype i = std::min(anchor, clicked); i <= std::max(anchor, clicked); ++i)
                selectedAssetKeys.insert(displayedKeys[i]);
            return false;
        }
    }
    selectedAssetKeys = {assetKey};
    lastSelectionAnchorKey = assetKey;
    return true;
}

void AssetGridSelection::backgroundTap()
{
    selectedAssetKeys.clear();
    lastSelectionAnchorKey.reset();
}

void AssetGridSelection::selectAll(const QList<QUuid> &displayedKeys)
{
    selectedAssetKeys = QSet<QUuid>(displayedKeys.begin(), displayedKeys.end());
    lastSelectionAnchorKey = displayedKeys.isEmpty() ? std::nullopt : std::optional(displayedKeys.last());
}

void AssetGridSelection::marqueeChanged(QPointF start, QPointF current, Qt::KeyboardModifiers modifiers,
                                        const QHash<QUuid, QRectF> &cellFrames)
{
    if (!(modifiers & Qt::AltModifier))
        return;
    if (!marqueeStart) {
        if (QLineF(start, current).length() < marqueeThreshold)
            return;
        marqueeStart = start;
        marqueeIsAdditive = modifiers & Qt::ControlModifier;
        // Fixed once per band. Each move starts again from this baseline, so a tile the band has
        // left loses its selection unless it was in the baseline.
        marqueeBaselineSelection = marqueeIsAdditive ? selectedAssetKeys : QSet<QUuid>();
    }
    marqueeCurrent = current;
    const QRectF rect = *marqueeRect();
    QSet<QUuid> selection = marqueeBaselineSelection;
    for (auto frame = cellFrames.constBegin(); frame != cellFrames.constEnd(); ++frame) {
        // Touching a tile is enough, and a band of no width still hits what it crosses.
        const QRectF &cell = frame.value();
        if (rect.left() <= cell.right() && cell.left() <= rect.right() && rect.top() <= cell.bottom()
            && cell.top() <= rect.bottom())
            selection.insert(frame.key());
    }
    selectedAssetKeys = std::move(selection);
}

void AssetGridSelection::marqueeEnded()
{
    marqueeStart.reset();
    marqueeCurrent.reset();
    marqueeBaselineSelection.clear();
    marqueeIsAdditive = false;
}

std::optional<QRectF> AssetGridSelection::marqueeRect() const
{
    if (!marqueeStart || !marqueeCurrent)
        return std::nullopt;
    // A drag up or to the left gives negative sizes, which the edge comparisons in
    // marqueeChanged() could not use.
    return QRectF(*marqueeStart, *marqueeCurrent).normalized();
}

AssetDragPayload AssetGridSelection::dragPayload(const AssetModel &dragged, const QList<AssetModel> &displayedAssets) const
{
    AssetDragPayload payload;
    if (selectedAssetKeys.size() < 2 || !selectedAssetKeys.contains(dragged.assetKey)) {
        payload.items.append({dragged.assetKey, dragged.type});
        return payload;
    }
    for (const AssetModel &asset : displayedAssets) {
        if (selectedAssetKeys.contains(asset.assetKey))
            payload.items.append({asset.assetKey, asset.type});
    }
    return payload;
}

} // namespace quorvel
