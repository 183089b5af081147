#pragma once

#include "shared/timeline-model/SegmentGeometryValues.h"

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QUuid>

#include <functional>
#include <optional>

class QPainter;

namespace quorvel {

// The selection frame of the selected layer on the editing canvas and, when the layer may be
// resized, its four round corner handles. Dragging a handle scales the layer uniformly about the
// opposite corner, which stays put on screen also when the layer is turned, and moves the
// layer's centre to match. The interaction overlay feeds it the pointer and lets it paint.
class ResizableCanvasOverlay {
public:
    enum class Corner { topLeft, topRight, bottomLeft, bottomRight };

    struct Fields {
        QUuid segmentID;
        QRectF frameRect;
        SegmentTransformModel currentTransform;
        QSizeF canvasSize;
        QColor selectionColor;
        bool showsResizeHandles = false;
    };
    struct Callbacks {
        std::function<void(const SegmentTransformModel &)> onPreviewChange;
        std::function<void(const SegmentTransformModel &origin, const SegmentTransformModel &final)> onCommit;
        std::function<void(bool)> onResizeStateChange;
        std::function<void(Qt::CursorShape)> onCursorChange;
    };

    static constexpr double handleDiameter = 10;
    static constexpr double handleHitSize = 20;
    static constexpr double lineWidth = 1.5;
    static constexpr double minimumFactor = 0.05;

    // New fields keep a resize in progress going.
    void setFields(Fields fields) { m_fields = std::move(fields); }
    void setCallbacks(Callbacks callbacks) { m_callbacks = std::move(callbacks); }
    const Fields &fields() const { return m_fields; }
    bool isResizing() const { return m_activeCorner.has_value(); }

    // Where a corner of the rectangle lies once the rectangle is turned about its centre.
    static QPointF cornerPoint(Corner corner, const QRectF &rect, double rotationDegrees);
    // The transform for a handle dragged to `pointer`, all in canvas points: scaled by the
    // pointer's distance from the opposite corner over the corner's own (at least 0.05), the
    // centre moved along the line from that corner, positions held to −1…1.
    SegmentTransformModel resizedTransform(Corner corner, const SegmentTransformModel &origin, const QRectF &originFrame,
                                           QPointF pointer) const;

    // The handle whose 20-point hit square holds the point, while handles show.
    std::optional<Corner> cornerAt(QPointF point) const;
    void paint(QPainter &painter) const;

    void dragChanged(Corner corner, QPointF pointer, QPointF translation);
    void dragEnded(Corner corner, QPointF pointer);
    // Clears the resize; with `notify` the end of a resize is reported.
    void resetDragState(bool notify);
    // While idle: the crosshair over a handle, the arrow elsewhere.
    void updateCursor(std::optional<Corner> hovered);
    static Qt::CursorShape cursorFor(Corner corner);

private:
    Fields m_fields;
    Callbacks m_callbacks;
    std::optional<Corner> m_activeCorner;
    std::optional<SegmentTransformModel> m_dragOrigin;
    std::optional<QRectF> m_originFrameRect;
    bool m_hasResizedDuringDrag = false;
};

} // namespace quorvel
