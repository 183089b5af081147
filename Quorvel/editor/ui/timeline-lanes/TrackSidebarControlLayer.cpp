/*
 * Draws an eye or a speaker as stroked paths spread over three shape layers: the main outline, the
 * detail (pupil or sound waves) and the slash. configure compares the request with a record of the
 * last drawing, and only on a difference restyles the layers and lets drawEye or drawSpeaker
 * replace all three paths. Because the layers are shared by both glyphs, each draw method must
 * also reset what the other may have left behind.
 */
#include "Quorvel/editor/ui/timeline-lanes/TrackSidebarControlLayer.h"

#include <cmath>

namespace quorvel {

TrackSidebarControlLayer::TrackSidebarControlLayer()
{
    // The slash is added last so that it lies over the glyph.
    for (const auto &shape : {m_primaryShapeLayer, m_secondaryShapeLayer, m_slashLayer}) {
        shape->setFillColor(std::nullopt);
        shape->setLineCap(Qt::RoundCap);
        shape->setLineJoin(Qt::RoundJoin);
        addSublayer(shape);
    }
}

void TrackSidebarControlLayer::configure(TrackSidebarControlState state, const QColor &color, double lineWidth,
                                         double contentsScale)
{
    const Drawn wanted{state, color, lineWidth, contentsScale, bounds(), lastChange()};
    if (m_drawn && *m_drawn == wanted)
        return;
    setContentsScale(contentsScale);
    for (const auto &shape : {m_primaryShapeLayer, m_secondaryShapeLayer, m_slashLayer}) {
        shape->setFrame(bounds());
        shape->setContentsScale(contentsScale);
        shape->setStrokeColor(color);
        shape->setLineWidth(lineWidth);
    }
    // One unit is kept free on each side for the stroke, which straddles its path: bounds of 20 by
    // 20 give a box of 18 by 18 starting at (1, 1).
    const QRectF box = bounds().adjusted(1, 1, -1, -1);
    switch (state) {
    case TrackSidebarControlState::visible:
    case TrackSidebarControlState::hidden:
        drawEye(state == TrackSidebarControlState::hidden, box);
        break;
    case TrackSidebarControlState::audible:
    case TrackSidebarControlState::muted:
        drawSpeaker(state == TrackSidebarControlState::muted, box);
        break;
    }
    // Built anew instead of storing wanted, because the setters above can move the change mark.
    // The older mark would never match, and every call would draw again.
    m_drawn = Drawn{state, color, lineWidth, contentsScale, bounds(), lastChange()};
}

void TrackSidebarControlLayer::drawEye(bool slashed, const QRectF &r)
{
    const double w = r.width(), h = r.height();
    QPainterPath outline;
    outline.moveTo(r.left() + 0.08 * w, r.center().y());
    // The curve reaches only halfway to its control point. In a box 18 high starting at 1, the
    // control point is at y 2.44 and the middle at 10, so the lid peaks at 6.22.
    outline.quadTo(QPointF(r.center().x(), r.top() + 0.08 * h), QPointF(r.right() - 0.08 * w, r.center().y()));
    outline.quadTo(QPointF(r.center().x(), r.bottom() - 0.08 * h), QPointF(r.left() + 0.08 * w, r.center().y()));
    m_primaryShapeLayer->setPath(outline);
    QPainterPath pupil;
    // Width sets both sides, so the pupil stays round in a box that isn't square.
    pupil.addEllipse(QRectF(r.center().x() - 0.14 * w, r.center().y() - 0.14 * w, 0.28 * w, 0.28 * w));
    m_secondaryShapeLayer->setPath(pupil);
    QPainterPath slash;
    if (slashed) {
        slash.moveTo(r.left() + 0.16 * w, r.bottom() - 0.14 * h);
        slash.lineTo(r.right() - 0.16 * w, r.top() + 0.14 * h);
    }
    // Set even when empty, which removes a slash left from an earlier state.
    m_slashLayer->setPath(slash);
    m_secondaryShapeLayer->setOpacity(slashed ? 0.5 : 1);
}

void TrackSidebarControlLayer::drawSpeaker(bool muted, const QRectF &r)
{
    const double w = r.width(), h = r.height(), m = 0.18 * h;
    const double midY = r.center().y();
    QPainterPath body;
    body.moveTo(r.left() + 0.14 * w, midY - m);
    body.lineTo(r.left() + 0.33 * w, midY - m);
    body.lineTo(r.left() + 0.52 * w, midY - 0.38 * h);
    body.lineTo(r.left() + 0.52 * w, midY + 0.38 * h);
    body.lineTo(r.left() + 0.33 * w, midY + m);
    body.lineTo(r.left() + 0.14 * w, midY + m);
    body.closeSubpath();
    m_primaryShapeLayer->setPath(body);
    QPainterPath waves, slash;
    if (muted) {
        slash.moveTo(r.left() + 0.62 * w, r.bottom() - m);
        slash.lineTo(r.right() - 0.1 * w, r.top() + m);
    } else {
        const QPointF centre(r.left() + 0.56 * w, midY);
        const auto arc = [&](double radius, double halfAngle) {
            // Qt measures arc angles in degrees, counter-clockwise from the right. A half angle of
            // 0.7 starts about 40 degrees above the horizontal and sweeps 80 degrees clockwise, so
            // the wave bulges to the right.
            const double degrees = halfAngle * 180 / M_PI;
            const QRectF square(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
            waves.arcMoveTo(square, degrees);
            waves.arcTo(square, degrees, -2 * degrees);
        };
        arc(0.14 * w, 0.7);
        arc(0.27 * w, 0.8);
    }
    m_secondaryShapeLayer->setPath(waves);
    m_slashLayer->setPath(slash);
    // Undoes the 0.5 that a slashed eye leaves on this shared layer.
    m_secondaryShapeLayer->setOpacity(1);
}

} // namespace quorvel
