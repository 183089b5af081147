#pragma once

#include "Quorvel/editor/ui/timeline-lanes/LaneInteractionState.h"
#include "Quorvel/editor/ui/timeline/AssetDragPayload.h"
#include "platform/layers/ShapeLayer.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QUuid>

#include <memory>
#include <optional>

class QDragEnterEvent;
class QDragLeaveEvent;
class QDragMoveEvent;
class QDropEvent;

class QMimeData;

namespace quorvel {

class LaneContentView;

// Where dragged material would land in the lanes: the assets dragged in from the media browser
// resolved to a row and time, the dashed outline on the row (which a clip drag shows too), the
// storyline's clips pushed aside for an insertion, and the drop's clips created. Owned by the
// lane view; main thread only.
class LaneDropTarget {
public:
    explicit LaneDropTarget(LaneContentView &view) : m_view(view) {}
    LaneDropTarget(const LaneDropTarget &) = delete;
    LaneDropTarget &operator=(const LaneDropTarget &) = delete;

    // The view's drag events: an entered drag is taken whatever it carries, so the moves that
    // follow may still find a place; a move is accepted where the assets would land; a drop
    // creates their clips at the last move's place.
    void dragEntered(QDragEnterEvent &event);
    void dragMoved(QDragMoveEvent &event);
    void dragLeft(QDragLeaveEvent &event);
    void dropped(QDropEvent &event);
    // The place the dragged assets would take, stored and previewed; whether it is a copy.
    Qt::DropAction updateAssetDrop(const QMimeData &mime, const QPointF &point);
    void clearAssetDropState();
    // Drops the stored place and nothing else (unbinding).
    void forgetAssetDrop() { m_assetDropContext.reset(); }
    // Creates one clip per stored item; false when refused.
    bool performAssetDrop();
    const std::optional<AssetDropContext> &assetDropContext() const { return m_assetDropContext; }

    // The asset's own length, or for one without: at least its kind's minimum, one frame, the
    // minimum clip width and 120 points at the current zoom.
    double defaultDropDuration(const AssetModel &asset) const;
    // The dashed outline where dragged material of `start` and `duration` would land on a row.
    void updateDropPreview(const QRectF &trackFrame, double start, double duration);
    void hideDropPreview();
    const std::shared_ptr<layers::ShapeLayer> &dropPreviewLayer() const { return m_dropPreviewLayer; }

private:
    std::optional<AssetDropContext> resolveAssetDropContext(const QPointF &point,
                                                            const QList<AssetDragPayload::Item> &items);
    // The store's assets named by the items, in payload order; an item whose kind differs from
    // the stored asset's (or from `trackType`) is left out.
    QList<AssetModel> resolveDroppedAssets(const QList<AssetDragPayload::Item> &items,
                                           std::optional<AssetModelType> trackType) const;
    bool isInTracklessDropZone(const QPointF &point) const;
    std::optional<AssetDropContext> makeTracklessDropContext(const QList<AssetDragPayload::Item> &items,
                                                             const QPointF &point);
    // Pushes a row's clips from `start` on right by what an insertion there would overlap.
    void applyRipplePreview(const QUuid &trackID, double start, double duration);
    std::shared_ptr<layers::ShapeLayer> ensureDropPreviewLayer();

    LaneContentView &m_view;
    std::optional<AssetDropContext> m_assetDropContext;
    std::shared_ptr<layers::ShapeLayer> m_dropPreviewLayer;
};

} // namespace quorvel
