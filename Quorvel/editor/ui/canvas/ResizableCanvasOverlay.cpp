/*
 * Draws the selection frame with its round handles and turns a corner drag into a uniform scale
 * about the opposite corner. The first `dragChanged` stores the transform and frame as they were,
 * and later moves are worked out from that snapshot and sent out as previews. `dragEnded` clears
 * the drag state and then commits the origin together with the final transform, provided the
 * pointer had moved. Hit testing and painting use the same frame and rotation, so handles are
 * caught where they are drawn.
 */
#include "Quorvel/editor/ui/canvas/ResizableCanvasOverlay.h"

#include <QLineF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace quorvel {

namespace {

// Calls a copy: the callback may make the canvas hand this object new callbacks, which would
// otherwise destroy the one still running.
template <typename F, typename... Args>
void callResizeCallback(F callback, Args &&...args)
{
    if (callback)
        callback(std::forward<Args>(args)...);
}

} // namespace

namespace {

// In the order `paint` draws the handles; `cornerAt` walks it backwards and depends on the two
// matching.
constexpr ResizableCanvasOverlay::Corner resizeCorners[] = {
    ResizableCanvasOverlay::Corner::topLeft, ResizableCanvasOverlay::Corner::topRight,
    ResizableCanvasOverlay::Corner::bottomLeft, ResizableCanvasOverlay::Corner::bottomRight};

ResizableCanvasOverlay::Corner oppositeCorner(ResizableCanvasOverlay::Corner corner)
{
    using Corner = ResizableCanvasOverlay::Corner;
    switch (corner) {
    case Corner::topLeft: return Corner::bottomRight;
    case Corner::topRight: return Corner::bottomLeft;
    case Corner::bottomLeft: return Corner::topRight;
    case Corner::bottomRight: return Corner::topLeft;
    }
    return Corner::topLeft;
}

} // namespace

namespace {

// `point` turned by `rotationDegrees` about `centre` (y grows downwards, so positive turns clockwise).
QPointF cornerPointAbout(QPointF point, QPointF centre, double rotationDegrees)
{
    // Turning (10, 0) by 90 degrees about (0, 0) gives (0, 10), which is straight down on screen.
    const double dx = point.x() - centre.x();
    const double dy = point.y() - centre.y();
    const double theta = rotationDegrees * M_PI / 180;
    return {centre.x() + std::cos(theta) * dx - std::sin(theta) * dy,
            centre.y() + std::sin(theta) * dx + std::cos(theta) * dy};
}

} // namespace

QPointF ResizableCanvasOverlay::cornerPoint(Corner corner, const QRectF &rect, double rotationDegrees)
{
    QPointF point;
    switch (corner) {
    case Corner::topLeft: point = {rect.left(), rect.top()}; break;
    case Corner::topRight: point = {rect.right(), rect.top()}; break;
    case Corner::bottomLeft: point = {rect.left(), rect.bottom()}; break;
    case Corner::bottomRight: point = {rect.right(), rect.bottom()}; break;
    }
    return cornerPointAbout(point, rect.center(), rotationDegrees);
}

// The scale is the pointer's distance from the opposite corner over the dragged corner's original
// distance, so the direction of the pointer has no effect. Take a 100 x 100 frame at (0, 0),
// unrotated, on a 200 x 200 canvas: dragging the bottom right corner to (200, 200) gives factor 2,
// moves the centre from (50, 50) to (100, 100), which is transform (0, 0), and doubles both
// scales.
SegmentTransformModel ResizableCanvasOverlay::resizedTransform(Corner corner, const SegmentTransformModel &origin,
                                                               const QRectF &originFrame, QPointF pointer) const
{
    const QPointF anchor = cornerPoint(oppositeCorner(corner), originFrame, origin.rotation);
    const QPointF dragged = cornerPoint(corner, originFrame, origin.rotation);
    const double d0 = QLineF(anchor, dragged).length();
    // Written as a negation so that NaN is turned away along with zero; a frame without size has
    // no distance to divide by.
    if (!(d0 > 0))
        return origin;
    const double halfWidth = m_fields.canvasSize.width() / 2;
    const double halfHeight = m_fields.canvasSize.height() / 2;
    if (!(halfWidth > 0) || !(halfHeight > 0))
        return origin;
    // Distance has no sign, so a pointer taken past the opposite corner enlarges the frame again
    // instead of flipping it. The lower bound applies as the pointer nears that corner.
    const double factor = std::max(QLineF(anchor, pointer).length() / d0, minimumFactor);
    const QPointF centre = anchor + (originFrame.center() - anchor) * factor;
    SegmentTransformModel resized = origin;
    // Canvas points become -1 to 1 from the canvas centre, with y pointing up: a centre at the top
    // edge gives transformY 1. The clamp holds the centre on the canvas, while the scale is not
    // limited by it.
    resized.transformX = std::clamp((centre.x() - halfWidth) / halfWidth, -1.0, 1.0);
    resized.transformY = std::clamp(-(centre.y() - halfHeight) / halfHeight, -1.0, 1.0);
    resized.scaleX = origin.scaleX * factor;
    resized.scaleY = origin.scaleY * factor;
    return resized;
}

std::optional<ResizableCanvasOverlay::Corner> ResizableCanvasOverlay::cornerAt(QPointF point) const
{
    if (!m_fields.showsResizeHandles)
        return std::nullopt;
    // The hit squares turn with the frame: the point is taken into the frame's unturned coordinates.
    const QPointF local = cornerPointAbout(point, m_fields.frameRect.center(), -m_fields.currentTransform.rotation);
    // Topmost first: the handles are drawn in the order of the corners.
    for (auto it = std::rbegin(resizeCorners); it != std::rend(resizeCorners); ++it) {
        // Rotation 0, because the point has already been turned back. Where small frames make the
        // squares overlap, the bottom right handle wins.
        const QPointF at = cornerPoint(*it, m_fields.frameRect, 0);
        const QRectF hit(at.x() - handleHitSize / 2, at.y() - handleHitSize / 2, handleHitSize, handleHitSize);
        if (hit.contains(local))
            return *it;
    }
    return std::nullopt;
}

void ResizableCanvasOverlay::paint(QPainter &painter) const
{
    const QRectF frame = m_fields.frameRect;
    if (frame.isEmpty())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Moving the origin to the frame's centre before rotating makes the frame turn about its own
    // middle.
    painter.translate(frame.center());
    painter.rotate(m_fields.currentTransform.rotation);
    const QRectF local(-frame.width() / 2, -frame.height() / 2, frame.width(), frame.height());
    painter.setPen(QPen(m_fields.selectionColor, lineWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(local);
    if (m_fields.showsResizeHandles) {
        painter.setBrush(Qt::white);
        for (const QPointF &at : {local.topLeft(), local.topRight(), local.bottomLeft(), local.bottomRight()})
            painter.drawEllipse(at, handleDiameter / 2, handleDiameter / 2);
    }
    painter.restore();
}

void ResizableCanvasOverlay::dragChanged(Corner corner, QPointF pointer, QPointF translation)
{
    if (!m_dragOrigin) {
        // Kept for the whole drag: the current transform may follow the previews, and scaling from
        // it would multiply the factors of successive moves.
        m_dragOrigin = m_fields.currentTransform;
        m_originFrameRect = m_fields.frameRect;
        m_activeCorner = corner;
        m_hasResizedDuringDrag = false;
        callResizeCallback(m_callbacks.onResizeStateChange, true);
        callResizeCallback(m_callbacks.onCursorChange, cursorFor(corner));
    }
    // Tested again because the callbacks above can run code that resets the drag.
    if (!m_dragOrigin || !m_originFrameRect)
        return;
    // A press without movement sends no preview and leaves the flag down, so its release commits
    // nothing.
    if (std::hypot(translation.x(), translation.y()) == 0)
        return;
    m_hasResizedDuringDrag = true;
    callResizeCallback(m_callbacks.onPreviewChange, resizedTransform(corner, *m_dragOrigin, *m_originFrameRect, pointer));
}

void ResizableCanvasOverlay::dragEnded(Corner corner, QPointF pointer)
{
    if (!m_dragOrigin || !m_originFrameRect) {
        resetDragState(true);
        return;
    }
    // Copied before the reset below clears them. The final transform comes from the release point,
    // not from the last preview.
    const bool resized = m_hasResizedDuringDrag;
    const SegmentTransformModel origin = *m_dragOrigin;
    const SegmentTransformModel final = resizedTransform(corner, origin, *m_originFrameRect, pointer);
    resetDragState(true);
    callResizeCallback(m_callbacks.onCursorChange, Qt::ArrowCursor);
    if (resized)
        callResizeCallback(m_callbacks.onCommit, origin, final);
}

// The fields are cleared before the callback runs, so code it calls finds no drag in progress.
void ResizableCanvasOverlay::resetDragState(bool notify)
{
    m_activeCorner.reset();
    m_dragOrigin.reset();
    m_originFrameRect.reset();
    m_hasResizedDuringDrag = false;
    if (notify)
        callResizeCallback(m_callbacks.onResizeStateChange, false);
}

void ResizableCanvasOverlay::updateCursor(std::optional<Corner> hovered)
{
    // During a drag the cursor stays that of the held corner, even when the pointer leaves the
    // handle.
    if (m_activeCorner || !m_callbacks.onCursorChange)
        return;
    m_callbacks.onCursorChange(hovered ? cursorFor(*hovered) : Qt::ArrowCursor);
}

Qt::CursorShape ResizableCanvasOverlay::cursorFor(Corner)
{
    // Every handle scales uniformly about its opposite corner, whatever the layer's rotation: one
    // crosshair for all four rather than resize arrows that would point the wrong way on a turned layer.
    return Qt::CrossCursor;
}

} // namespace quorvel
