#pragma once

#include "Quorvel/editor/document/canvas-geometry/CanvasSnapping.h"
#include "shared/timeline-model/SegmentModel.h"

#include <QHash>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QUuid>

#include <functional>
#include <optional>

namespace quorvel {

// The pointer target of one draggable layer on the editing canvas. A press inside its hit
// rectangle selects the layer; a drag moves the layer's centre (size, rotation and opacity stay)
// with snapping to the other layers, shown live through the preview callback; the release commits
// the final transform once. A press where another layer lies on top is refused. The canvas's
// interaction overlay feeds it the pointer and draws nothing for it.
class DraggableCanvasElement {
public:
    struct Fields {
        SegmentModel segment;
        QSizeF canvasSize;
        QSizeF draftSize;
        QRectF hitRect;
        QSizeF referenceFrameSize;
        double segmentZIndex = 0;
        bool isInteractionSuppressed = false;
        QHash<QUuid, QRectF> snapRects;
    };
    struct Callbacks {
        std::function<void(const std::optional<CanvasSnapGuide> &)> onSnapGuideChange;
        std::function<void(const SegmentTransformModel &)> onPreviewChange;
        std::function<void(const SegmentTransformModel &origin, const SegmentTransformModel &final)> onCommit;
        std::function<void(bool)> onDragStateChange;
        std::function<bool(QPointF)> canBeginDragAtStartPoint;
        std::function<void(QPointF)> onBlockedPointerDown;
        std::function<void()> onClick;
        std::function<void(Qt::CursorShape)> onCursorChange;
    };

    static constexpr double snapThreshold = 4;

    // New fields keep a drag in progress going.
    void setFields(Fields fields) { m_fields = std::move(fields); }
    void setCallbacks(Callbacks callbacks) { m_callbacks = std::move(callbacks); }
    const Fields &fields() const { return m_fields; }

    bool takesPointer(QPointF point) const;
    SegmentTransformModel effectiveTransform() const;
    bool isGrabbed() const { return m_dragOrigin.has_value() || m_dragBlocked; }

    // The origin moved by a translation in points: x by dx / (W / 2), y against dy / (H / 2), each
    // held to −1…1; the origin itself on a canvas without area.
    SegmentTransformModel translatedTransform(const SegmentTransformModel &origin, QPointF translation) const;
    std::pair<SegmentTransformModel, std::optional<CanvasSnapGuide>> snappedTransform(const SegmentTransformModel &t) const;

    // Pointer events: every movement of a press (the first one at no distance) and the release,
    // each with the translation from where the press began.
    void dragChanged(QPointF startLocation, QPointF translation);
    void dragEnded(QPointF translation);
    // The press ended without a release (a lost grab): nothing is committed.
    void cancel();
    // The element left the canvas: its press ends as cancel() ends it, and the drag state handler
    // hears that no drag goes on, whether one had begun or not.
    void leaveScreen();

private:
    void clearDrag();

    Fields m_fields;
    Callbacks m_callbacks;
    std::optional<SegmentTransformModel> m_dragOrigin;
    std::optional<SegmentTransformModel> m_liveTransform;
    bool m_hasMovedDuringDrag = false;
    bool m_dragBlocked = false;
};

} // namespace quorvel
