/*
 * Snaps a dragged layer to its neighbours, each axis on its own, by moving its position over the
 * smallest gap between one of its three lines and one of theirs. snap works in draft pixels:
 * sizes, rectangles and threshold arrive in canvas points and are scaled up front, and guides are
 * divided back at the end. It builds the proposed rectangle, asks bestMatch for each axis, shifts
 * and clamps the position, then rebuilds the rectangle to see whether the match still holds.
 * Nothing is kept between calls.
 */
#include "Quorvel/editor/document/canvas-geometry/CanvasSnapping.h"

#include "Quorvel/editor/document/canvas-geometry/CanvasRects.h"
#include "shared/timeline-model/SegmentModel.h"

#include <algorithm>
#include <cmath>

namespace quorvel::CanvasSnapping {

namespace {

using Lines = std::array<std::pair<LineKind, double>, 3>;

// The layer's rectangle in pixels, rebuilt from its position the way the canvas places it.
QRectF layerRect(const QRectF &slot, double transformX, double transformY, double width, double height)
{
    // The position counts half slots from the slot's centre; y is subtracted because positive
    // positions point up while pixels grow downwards.
    const double left = slot.left() + slot.width() / 2 + transformX * slot.width() / 2 - width / 2;
    const double top = slot.top() + slot.height() / 2 - transformY * slot.height() / 2 - height / 2;
    return {left, top, width, height};
}

Lines xLines(const QRectF &r)
{
    return {{{LineKind::min, r.left()}, {LineKind::mid, r.center().x()}, {LineKind::max, r.right()}}};
}

Lines yLines(const QRectF &r)
{
    return {{{LineKind::min, r.top()}, {LineKind::mid, r.center().y()}, {LineKind::max, r.bottom()}}};
}

double lineOfKind(const Lines &lines, LineKind kind)
{
    // Relies on xLines and yLines listing their entries in the declaration order of LineKind.
    return lines[size_t(kind)].second;
}

double clampedPosition(double value)
{
    // At ±1 the layer's centre lies on the slot's edge, so the clamp keeps the centre inside the
    // slot, not the whole layer.
    if (value <= -1)
        return -1;
    return value > 1 ? 1 : value;
}

} // namespace

QRectF slotRect(const SegmentModel &segment, QSizeF canvasSize)
{
    return layoutSlotRect(segment, canvasSize).value_or(QRectF(QPointF(0, 0), canvasSize));
}

std::optional<Match> bestMatch(const Lines &lines, const QList<double> &targets, double threshold)
{
    std::optional<Match> best;
    for (const auto &[kind, line] : lines) {
        for (double target : targets) {
            const double distance = std::abs(line - target);
            if (distance <= threshold && (!best || distance < best->distance))
                best = Match{kind, line, target, distance};
        }
    }
    return best;
}

std::pair<SegmentTransformModel, std::optional<CanvasSnapGuide>>
snap(const SegmentModel &segment, const SegmentTransformModel &proposed, const QList<QRectF> &otherLayers,
     QSizeF layerSize, QSizeF canvasSize, QSizeF draftSize, double threshold)
{
    // The early exits return the proposal as it came, without the clamp that the full path applies
    // even when nothing matches.
    const std::pair<SegmentTransformModel, std::optional<CanvasSnapGuide>> unchanged{proposed, std::nullopt};
    for (double value : {layerSize.width(), layerSize.height(), canvasSize.width(), canvasSize.height(),
                         draftSize.width(), draftSize.height(), threshold}) {
        if (!(value > 0))
            return unchanged;
    }
    if (otherLayers.isEmpty())
        return unchanged;
    // Draft pixels per canvas point: a 1920 wide draft on a 960 wide canvas gives 2, so a
    // threshold of 8 points becomes 16 pixels.
    const double sx = draftSize.width() / canvasSize.width();
    const double sy = draftSize.height() / canvasSize.height();
    const double width = layerSize.width() * sx, height = layerSize.height() * sy;
    if (!(width > 0) || !(height > 0))
        return unchanged;
    const QRectF slot = slotRect(segment, draftSize);
    if (!(slot.width() > 0) || !(slot.height() > 0))
        return unchanged;

    QList<double> xTargets, yTargets;
    for (const QRectF &layer : otherLayers) {
        const QRectF r(layer.x() * sx, layer.y() * sy, layer.width() * sx, layer.height() * sy);
        // A layer without area is skipped for both axes, so the two target lists fill together and
        // testing one of them for emptiness below is enough.
        if (!(r.width() > 0) || !(r.height() > 0))
            continue;
        xTargets << r.left() << r.center().x() << r.right();
        yTargets << r.top() << r.center().y() << r.bottom();
    }
    if (xTargets.isEmpty())
        return unchanged;

    const QRectF proposedRect = layerRect(slot, proposed.transformX, proposed.transformY, width, height);
    const double thresholdX = threshold * sx, thresholdY = threshold * sy;
    const std::optional<Match> xMatch = bestMatch(xLines(proposedRect), xTargets, thresholdX);
    const std::optional<Match> yMatch = bestMatch(yLines(proposedRect), yTargets, thresholdY);

    double x = proposed.transformX, y = proposed.transformY;
    // The gap in pixels becomes a step in half slots: in a slot 1920 wide, a line at 1000 with its
    // target at 1010 adds 10 / 960, about 0.0104.
    if (xMatch && slot.width() / 2 > 0)
        x += (xMatch->target - xMatch->line) / (slot.width() / 2);
    // Subtracted because a target further down the screen needs a smaller y position.
    if (yMatch && slot.height() / 2 > 0)
        y -= (yMatch->target - yMatch->line) / (slot.height() / 2);
    x = clampedPosition(x);
    y = clampedPosition(y);

    // The clamp may have pulled the layer off its target: such an axis did not snap after all.
    const QRectF clampedRect = layerRect(slot, x, y, width, height);
    CanvasSnapGuide guide;
    if (xMatch) {
        // The same line that matched is measured again; it may be off by up to the threshold and
        // still keep its guide.
        if (std::abs(lineOfKind(xLines(clampedRect), xMatch->kind) - xMatch->target) <= thresholdX)
            guide.x = xMatch->target / sx;
        else
            x = proposed.transformX;
    }
    if (yMatch) {
        if (std::abs(lineOfKind(yLines(clampedRect), yMatch->kind) - yMatch->target) <= thresholdY)
            guide.y = yMatch->target / sy;
        else
            y = proposed.transformY;
    }

    SegmentTransformModel result = proposed;
    result.transformX = x;
    result.transformY = y;
    // Without any guide the position can still differ from the proposal, because of the clamp.
    if (!guide.x && !guide.y)
        return {result, std::nullopt};
    return {result, guide};
}

} // namespace quorvel::CanvasSnapping
