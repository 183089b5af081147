#pragma once

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QUuid>

#include <optional>

namespace quorvel {

// One clickable layer of the editing canvas: its segment, whether it may be dragged, its frame on
// the canvas (already cut to the canvas), its stacking value and where its segment starts on the
// timeline. Rebuilt from the placements whenever the canvas needs them.
struct EditCanvasHitCandidate {
    QUuid segmentID;
    bool isDraggable = false;
    QRectF frame;
    double zIndex = 0;
    double timelineStart = 0;
    // True when `a` lies above `b`: the higher layer, then the later start on the timeline, then
    // the greater id text. Copies of one segment precede neither way.
    static bool precedes(const EditCanvasHitCandidate &a, const EditCanvasHitCandidate &b);

    bool operator==(const EditCanvasHitCandidate &) const = default;
};

// A rectangle holds a point on its minimum edges but not on its maximum ones.
bool canvasRectContains(const QRectF &rect, QPointF point);

// The segment of the topmost candidate whose frame holds the point; none where no frame does.
std::optional<QUuid> topmostHitCandidate(const QList<EditCanvasHitCandidate> &candidates, QPointF point);

// Whether the topmost candidate at the point is this segment's and may be dragged.
bool isTopmostDraggableHit(const QUuid &segmentID, const QList<EditCanvasHitCandidate> &candidates, QPointF point);

// What a click selects: the selected segment wherever its frame holds the point (also under a
// higher layer), else the topmost hit; none on empty canvas.
std::optional<QUuid> resolveCanvasTap(const QList<EditCanvasHitCandidate> &candidates,
                                      const std::optional<QUuid> &selectedID, QPointF point);

// Whether a drag of the segment may begin at the point: anywhere inside the selected layer when it
// may be dragged, else only where it is the topmost draggable hit.
bool canBeginCanvasDrag(const QUuid &segmentID, const QList<EditCanvasHitCandidate> &candidates,
                        const std::optional<QUuid> &selectedID, QPointF point);

} // namespace quorvel
