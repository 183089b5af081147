/*
 * Decides which layer a point on the canvas belongs to. The public functions first keep the
 * candidates whose frame holds the point, then rank them with precedes; taps and drags differ only
 * in the preference they give to the selected segment.
 */
#include "Quorvel/editor/ui/canvas/EditCanvasHitCandidate.h"

#include <algorithm>

namespace quorvel {

bool EditCanvasHitCandidate::precedes(const EditCanvasHitCandidate &a, const EditCanvasHitCandidate &b)
{
    if (a.zIndex != b.zIndex)
        return a.zIndex > b.zIndex;
    if (a.timelineStart != b.timelineStart)
        return a.timelineStart > b.timelineStart;
    // Reached only when stacking and start are equal. The ids are compared as upper-case text,
    // which gives the same winner whatever order the candidates come in.
    const QByteArray left = a.segmentID.toString(QUuid::WithoutBraces).toUpper().toLatin1();
    const QByteArray right = b.segmentID.toString(QUuid::WithoutBraces).toUpper().toLatin1();
    return left != right && left > right;
}

bool canvasRectContains(const QRectF &rect, QPointF point)
{
    // Leaving out the far edges means that of two frames meeting at x = 100 only the right one
    // holds that point. An empty rectangle holds none.
    const QRectF r = rect.normalized();
    return !r.isEmpty() && point.x() >= r.left() && point.x() < r.right() && point.y() >= r.top() &&
           point.y() < r.bottom();
}

namespace {

QList<EditCanvasHitCandidate> candidatesAt(const QList<EditCanvasHitCandidate> &candidates, QPointF point)
{
    QList<EditCanvasHitCandidate> hits;
    for (const EditCanvasHitCandidate &candidate : candidates) {
        if (canvasRectContains(candidate.frame, point))
            hits.append(candidate);
    }
    return hits;
}

// Takes its own copy of the list to sort. The sort is stable, so among copies of one segment the
// first given stays first.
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
    // A layer that may not be dragged still blocks those below it, since it is ranked before its
    // flag is looked at.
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
    // The list is known to hold a hit here, so the result can be dereferenced.
    return topmostOf(hits)->segmentID;
}

bool canBeginCanvasDrag(const QUuid &segmentID, const QList<EditCanvasHitCandidate> &candidates,
                        const std::optional<QUuid> &selectedID, QPointF point)
{
    // Lets the selected layer be dragged from beneath a higher one; if it may not be dragged or
    // misses the point, the ordinary topmost test decides.
    if (selectedID && *selectedID == segmentID) {
        for (const EditCanvasHitCandidate &candidate : candidates) {
            if (candidate.segmentID == segmentID && candidate.isDraggable && canvasRectContains(candidate.frame, point))
                return true;
        }
    }
    return isTopmostDraggableHit(segmentID, candidates, point);
}

} // namespace quorvel
