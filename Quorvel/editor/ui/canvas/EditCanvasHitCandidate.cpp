#include "Quorvel/editor/ui/canvas/EditCanvasHitCandidate.h"

#include <QTransform>

#include <algorithm>
#include <cmath>

namespace quorvel {

bool EditCanvasHitCandidate::precedes(const EditCanvasHitCandidate &a, const EditCanvasHitCandidate &b)
{
    if (a.zIndex != b.zIndex)
        return a.zIndex > b.zIndex;
    if (a.timelineStart != b.timelineStart)
        return a.timelineStart > b.timelineStart;
    const QByteArray left = a.segmentID.toString(QUuid::WithoutBraces).toUpper().toLatin1();
    const QByteArray right = b.segmentID.toString(QUuid::WithoutBraces).toUpper().toLatin1();
    return left != right && left > right;
}

bool canvasRectContains(const QRectF &rect, QPointF point)
{
    const QRectF r = rect.normalized();
    return !r.isEmpty() && point.x() >= r.left() && point.x() < r.right() && point.y() >= r.top() &&
           point.y() < r.bottom();
}

namespace {

bool isTurned(double degrees)
{
    return std::isfinite(degrees) && std::fmod(degrees, 360.0) != 0;
}

// Turns the plane clockwise by `degrees` about `centre`, as the layers are painted.
QTransform turnAbout(QPointF centre, double degrees)
{
    QTransform turn;
    turn.translate(centre.x(), centre.y());
    turn.rotate(degrees);
    turn.translate(-centre.x(), -centre.y());
    return turn;
}

} // namespace

bool turnedRectContains(const QRectF &rect, double degrees, QPointF point)
{
    if (!isTurned(degrees))
        return canvasRectContains(rect, point);
    // The point turned back onto the upright rectangle.
    return canvasRectContains(rect, turnAbout(rect.center(), -degrees).map(point));
}

QRectF turnedRectBounds(const QRectF &rect, double degrees)
{
    if (!isTurned(degrees))
        return rect;
    return turnAbout(rect.center(), degrees).mapRect(rect);
}

bool EditCanvasHitCandidate::contains(QPointF point) const
{
    return canvasRectContains(frame, point) && (!isTurned(rotation) || turnedRectContains(layerRect, rotation, point));
}

namespace {

QList<EditCanvasHitCandidate> candidatesAt(const QList<EditCanvasHitCandidate> &candidates, QPointF point)
{
    QList<EditCanvasHitCandidate> hits;
    for (const EditCanvasHitCandidate &candidate : candidates) {
        if (candidate.contains(point))
            hits.append(candidate);
    }
    return hits;
}

std::optional<EditCanvasHitCandidate> topmostOf(QList<EditCanvasHitCandidate> hits)
{
    if (hits.isEmpty())
        return std::nullopt;
    if (hits.size() > 1)
        std::stable_sort(hits.begin(), hits.end(), EditCanvasHitCandidate::precedes);
    return hits.front();
}

} // namespace

std::optional<QUuid> topmostHitCandidate(const QList<EditCanvasHitCandidate> &candidates, QPointF point)
{
    const std::optional<EditCanvasHitCandidate> top = topmostOf(candidatesAt(candidates, point));
    return top ? std::optional<QUuid>(top->segmentID) : std::nullopt;
}

bool isTopmostDraggableHit(const QUuid &segmentID, const QList<EditCanvasHitCandidate> &candidates, QPointF point)
{
    const std::optional<EditCanvasHitCandidate> top = topmostOf(candidatesAt(candidates, point));
    return top && top->segmentID == segmentID && top->isDraggable;
}

std::optional<QUuid> resolveCanvasTap(const QList<EditCanvasHitCandidate> &candidates,
                                      const std::optional<QUuid> &selectedID, QPointF point)
{
    const QList<EditCanvasHitCandidate> hits = candidatesAt(candidates, point);
    if (hits.isEmpty())
        return std::nullopt;
    if (selectedID && std::any_of(hits.begin(), hits.end(), [&](const auto &hit) { return hit.segmentID == *selectedID; }))
        return selectedID;
    return topmostOf(hits)->segmentID;
}

bool canBeginCanvasDrag(const QUuid &segmentID, const QList<EditCanvasHitCandidate> &candidates,
                        const std::optional<QUuid> &selectedID, QPointF point)
{
    if (selectedID && *selectedID == segmentID) {
        for (const EditCanvasHitCandidate &candidate : candidates) {
            if (candidate.segmentID == segmentID && candidate.isDraggable && candidate.contains(point))
                return true;
        }
    }
    return isTopmostDraggableHit(segmentID, candidates, point);
}

} // namespace quorvel
