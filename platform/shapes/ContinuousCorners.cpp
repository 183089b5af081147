#include "platform/shapes/ContinuousCorners.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace quorvel {

namespace {

// Reach of a full corner along each edge, in radii.
constexpr qreal fullSpan = 1.528665;

// Where the ease meets the arc, as the angle from the edge's direction: the angle whose cubic (both
// edge-side control points on the edge, the arc-side one on the arc's tangent, curvature matched to
// the arc) gives the most even rise of curvature over the full span.
constexpr qreal fullJoinAngle = 0.687;

// One corner in the corner's own frame: u runs from the corner back along the first edge, v from
// the corner back along the second, both in radii. The circular corner's centre is (1, 1).
struct CornerCurve {
    QPointF start;                      // on the first edge
    std::array<QPointF, 3> easeIn;      // control, control, join with the arc
    std::array<QPointF, 3> arc;         // control, control, join with the second ease
    std::array<QPointF, 3> easeOut;     // control, control, end on the second edge
};

QPointF mirrored(QPointF p) { return {p.y(), p.x()}; }

// `ease` is 1 for the full corner and 0 for a circular quarter.
CornerCurve cornerCurve(qreal ease)
{
    const qreal span = 1 + ease * (fullSpan - 1);
    const qreal join = ease * fullJoinAngle;
    CornerCurve curve;
    curve.start = {span, 0};
    if (join <= 1e-6) {
        // The circular quarter: the standard cubic for a 90° arc.
        const qreal k = 0.5522847498;
        curve.easeIn = {QPointF(span, 0), QPointF(span, 0), QPointF(1, 0)};
        curve.arc = {QPointF(1 - k, 0), QPointF(0, 1 - k), QPointF(0, 1)};
        curve.easeOut = {QPointF(0, 1), QPointF(0, 1), QPointF(0, 1)};
        return curve;
    }
    const qreal s = std::sin(join), c = std::cos(join);
    const QPointF joinPoint(1 - s, 1 - c);
    // The arc's tangent at the join meets the edge here; the second control point sits there so the
    // first three control points are on the edge and the curvature is 0 where the ease leaves it.
    const qreal tangentReach = std::tan(join / 2);
    const qreal onEdge = 1 - s + c * tangentReach;
    // Curvature at the join is (2/3)·|cross(P1 − P2, P3 − P2)| / |P3 − P2|³; set it to 1 (radius 1).
    const qreal lead = 1.5 * std::pow(tangentReach, 3) / (1 - c);
    curve.easeIn = {QPointF(onEdge + lead, 0), QPointF(onEdge, 0), joinPoint};
    // The arc between the two joins, centred on (1, 1).
    const qreal sweep = M_PI / 2 - 2 * join;
    const qreal handle = 4.0 / 3.0 * std::tan(sweep / 4);
    const QPointF towardEdge(c, -s); // the arc's tangent at the join, pointing back toward the edge
    curve.arc = {joinPoint - handle * towardEdge, mirrored(joinPoint - handle * towardEdge), mirrored(joinPoint)};
    curve.easeOut = {mirrored(curve.easeIn[1]), mirrored(curve.easeIn[0]), mirrored(curve.start)};
    return curve;
}

qreal clampedRadius(const QRectF &rect, qreal radius)
{
    return std::min(radius, std::min(rect.width(), rect.height()) / 2);
}

qreal easeFor(const QRectF &rect, qreal radius)
{
    const qreal half = std::min(rect.width(), rect.height()) / 2;
    if (fullSpan * radius <= half)
        return 1;
    return std::clamp((half / radius - 1) / (fullSpan - 1), 0.0, 1.0);
}

} // namespace

qreal continuousCornerSpan(const QRectF &rect, qreal radius)
{
    const QRectF r = rect.normalized();
    if (r.isEmpty() || radius <= 0)
        return 0;
    const qreal clamped = clampedRadius(r, radius);
    return clamped * (1 + easeFor(r, clamped) * (fullSpan - 1));
}

QPainterPath continuousRoundedRect(const QRectF &rect, qreal radius)
{
    QPainterPath path;
    const QRectF r = rect.normalized();
    if (r.isEmpty())
        return path;
    if (radius <= 0) {
        path.addRect(r);
        return path;
    }
    const qreal clamped = clampedRadius(r, radius);
    const CornerCurve curve = cornerCurve(easeFor(r, clamped));
    // Each corner maps (u, v) to the page: the corner point, then the unit steps back along its first
    // and second edge. Clockwise from the top-right corner.
    struct Frame {
        QPointF corner, alongFirst, alongSecond;
    };
    const std::array<Frame, 4> frames = {{
        {r.topRight(), QPointF(-1, 0), QPointF(0, 1)},
        {r.bottomRight(), QPointF(0, -1), QPointF(-1, 0)},
        {r.bottomLeft(), QPointF(1, 0), QPointF(0, -1)},
        {r.topLeft(), QPointF(0, 1), QPointF(1, 0)},
    }};
    bool first = true;
    for (const Frame &frame : frames) {
        const auto at = [&](QPointF p) {
            return frame.corner + clamped * (p.x() * frame.alongFirst + p.y() * frame.alongSecond);
        };
        if (first)
            path.moveTo(at(curve.start));
        else
            path.lineTo(at(curve.start));
        first = false;
        for (const auto *segment : {&curve.easeIn, &curve.arc, &curve.easeOut})
            path.cubicTo(at((*segment)[0]), at((*segment)[1]), at((*segment)[2]));
    }
    path.closeSubpath();
    return path;
}

} // namespace quorvel
