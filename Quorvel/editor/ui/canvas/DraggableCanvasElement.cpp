/*
 * Runs a press as a small state machine. The first dragChanged either records the origin, which
 * makes the layer grabbed, or marks the press as blocked until it ends; dragEnded, cancel and
 * leaveScreen bring it back to idle. Translations count from the start of the press, so each step
 * is worked out from the origin and not from the step before. Callbacks can reach back into this
 * object, which makes the order of state changes and calls matter.
 */
#include "Quorvel/editor/ui/canvas/DraggableCanvasElement.h"

#include "Quorvel/editor/ui/canvas/EditCanvasHitCandidate.h"

#include <algorithm>
#include <cmath>

namespace quorvel {

namespace {

// Calls a copy: the callback may make the canvas hand this object new callbacks, which would
// otherwise destroy the one still running.
template <typename F, typename... Args>
void callDragCallback(F callback, Args &&...args)
{
    if (callback)
        callback(std::forward<Args>(args)...);
}

} // namespace

bool DraggableCanvasElement::takesPointer(QPointF point) const
{
    return !m_fields.isInteractionSuppressed && canvasRectContains(m_fields.hitRect, point);
}

SegmentTransformModel DraggableCanvasElement::effectiveTransform() const
{
    // The live transform exists only between the first real movement and the end of the drag;
    // otherwise the model's applies.
    return m_liveTransform.value_or(m_fields.segment.transform);
}

SegmentTransformModel DraggableCanvasElement::translatedTransform(const SegmentTransformModel &origin,
                                                                  QPointF translation) const
{
    const double width = m_fields.canvasSize.width();
    const double height = m_fields.canvasSize.height();
    if (!(width > 0) || !(height > 0))
        return origin;
    SegmentTransformModel moved = origin;
    // On a canvas 400 wide a drag of 100 to the right adds 100 / 200 = 0.5, so 0.2 becomes 0.7 and
    // 0.8 stops at 1. The y sign is turned because points grow downwards and transformY upwards.
    moved.transformX = std::clamp(origin.transformX + translation.x() / (width / 2), -1.0, 1.0);
    moved.transformY = std::clamp(origin.transformY - translation.y() / (height / 2), -1.0, 1.0);
    return moved;
}

std::pair<SegmentTransformModel, std::optional<CanvasSnapGuide>>
DraggableCanvasElement::snappedTransform(const SegmentTransformModel &t) const
{
    QList<QRectF> others;
    for (auto it = m_fields.snapRects.cbegin(); it != m_fields.snapRects.cend(); ++it) {
        // The layer's own rectangle is left out, or it would snap to the place it is being dragged
        // from.
        if (it.key() != m_fields.segment.id)
            others.append(it.value());
    }
    return CanvasSnapping::snap(m_fields.segment, t, others, m_fields.referenceFrameSize, m_fields.canvasSize,
                                m_fields.draftSize, snapThreshold);
}

void DraggableCanvasElement::dragChanged(QPointF startLocation, QPointF translation)
{
    if (m_dragBlocked)
        return;
    if (!m_dragOrigin) {
        if (m_callbacks.canBeginDragAtStartPoint && !m_callbacks.canBeginDragAtStartPoint(startLocation)) {
            // Set before the callback, which may select another layer and have the overlay rebuilt
            // while the press is still held.
            m_dragBlocked = true;
            callDragCallback(m_callbacks.onBlockedPointerDown, startLocation);
            return;
        }
        // Taken once per press, so new fields arriving during the drag do not shift its starting
        // point.
        m_dragOrigin = m_fields.segment.transform;
        m_hasMovedDuringDrag = false;
        callDragCallback(m_callbacks.onCursorChange, Qt::ClosedHandCursor);
        // Reported at the press, so a layer is selected even when the pointer never moves.
        callDragCallback(m_callbacks.onClick);
    }
    // Without this a plain click would count as a movement and end in a commit of an unchanged
    // place.
    if (std::hypot(translation.x(), translation.y()) == 0)
        return;
    if (!m_hasMovedDuringDrag) {
        m_hasMovedDuringDrag = true;
        callDragCallback(m_callbacks.onDragStateChange, true);
    }
    const auto [snapped, guide] = snappedTransform(translatedTransform(*m_dragOrigin, translation));
    m_liveTransform = snapped;
    callDragCallback(m_callbacks.onSnapGuideChange, guide);
    callDragCallback(m_callbacks.onPreviewChange, snapped);
}

void DraggableCanvasElement::dragEnded(QPointF translation)
{
    if (m_dragBlocked) {
        m_dragBlocked = false;
        callDragCallback(m_callbacks.onSnapGuideChange, std::nullopt);
        return;
    }
    if (!m_dragOrigin)
        return;
    const bool moved = m_hasMovedDuringDrag;
    // The end of the drag is reported before the commit, so a handler that drops the live
    // transform cannot disturb what the commit sets.
    if (moved)
        callDragCallback(m_callbacks.onDragStateChange, false);
    const SegmentTransformModel origin = *m_dragOrigin;
    // Worked out again from the release point and not taken from the last preview, as the release
    // may lie further on.
    const SegmentTransformModel final = snappedTransform(translatedTransform(origin, translation)).first;
    // Cleared before the remaining callbacks, so isGrabbed() is already false if they refresh the
    // overlay.
    clearDrag();
    callDragCallback(m_callbacks.onCursorChange, Qt::ArrowCursor);
    callDragCallback(m_callbacks.onSnapGuideChange, std::nullopt);
    if (moved)
        callDragCallback(m_callbacks.onCommit, origin, final);
}

void DraggableCanvasElement::cancel()
{
    // Both values are read first because clearDrag wipes them.
    const bool wasGrabbed = isGrabbed();
    const bool moved = m_hasMovedDuringDrag;
    clearDrag();
    m_dragBlocked = false;
    if (!wasGrabbed)
        return;
    // The drag state handler drops the live transform, so the layer returns to its model place.
    if (moved)
        callDragCallback(m_callbacks.onDragStateChange, false);
    callDragCallback(m_callbacks.onCursorChange, Qt::ArrowCursor);
    callDragCallback(m_callbacks.onSnapGuideChange, std::nullopt);
}

void DraggableCanvasElement::leaveScreen()
{
    const bool moved = m_hasMovedDuringDrag;
    cancel();
    // cancel() has already reported the end of a drag that moved, so the handler hears it exactly
    // once either way.
    if (!moved)
        callDragCallback(m_callbacks.onDragStateChange, false);
}

// Leaves m_dragBlocked alone; dragEnded and cancel reset it themselves.
void DraggableCanvasElement::clearDrag()
{
    m_liveTransform.reset();
    m_dragOrigin.reset();
    m_hasMovedDuringDrag = false;
}

} // namespace quorvel
