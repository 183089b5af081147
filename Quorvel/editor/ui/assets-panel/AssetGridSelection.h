#pragma once

#include "Quorvel/editor/ui/timeline/AssetDragPayload.h"
#include "shared/timeline-model/AssetModel.h"

#include <QHash>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSet>
#include <QUuid>

#include <optional>

namespace quorvel {

// The selection of the assets grid and its rubber band, as plain state the grid's gestures
// change: Ctrl toggles, Shift extends from the anchor, Alt-drag draws a marquee (Alt-Ctrl-drag
// adds to what was selected). Keys of assets no longer shown may stay selected; ranges, Ctrl-A
// and drags only ever use the assets shown.
struct AssetGridSelection {
    // A marquee starts only once the pointer has moved this far from where the drag began.
    static constexpr double marqueeThreshold = 4;

    QSet<QUuid> selectedAssetKeys;
    std::optional<QUuid> lastSelectionAnchorKey;
    std::optional<QPointF> marqueeStart;
    std::optional<QPointF> marqueeCurrent;
    QSet<QUuid> marqueeBaselineSelection;
    bool marqueeIsAdditive = false;

    // A click on a tile; answers true for a plain click, which also previews the asset.
    bool tap(const QUuid &assetKey, Qt::KeyboardModifiers modifiers, const QList<QUuid> &displayedKeys);
    // A click on empty grid space.
    void backgroundTap();
    void selectAll(const QList<QUuid> &displayedKeys);

    // A drag on empty space moved from `start` to `current`; ignored unless Alt is held.
    // `cellFrames` are the frames of the tiles laid out so far, in the grid's coordinates.
    void marqueeChanged(QPointF start, QPointF current, Qt::KeyboardModifiers modifiers,
                        const QHash<QUuid, QRectF> &cellFrames);
    void marqueeEnded();
    std::optional<QRectF> marqueeRect() const;

    // What a drag that starts on `dragged` carries: that asset alone, unless it is one of two or
    // more selected assets, then every selected asset shown, in display order.
    AssetDragPayload dragPayload(const AssetModel &dragged, const QList<AssetModel> &displayedAssets) const;
};

} // namespace quorvel
