#include "Quorvel/editor/rendering/compositor/transitions/PushTransition.h"

#include "Quorvel/editor/rendering/compositor/transitions/CoreImageSteps.h"

namespace quorvel {

CIImage PushTransition::render(const CIImage &outgoing, const CIImage &incoming, double progress,
                               const QRectF &extent) const
{
    const Direction direction = m_direction;
    return coreimage::renderInFrame(outgoing, incoming, progress, extent, [direction](const CIImage &from,
                                                                                     const CIImage &to, double p,
                                                                                     double w, double h) {
        const double e = coreimage::eased(p);
        const double dx = e * w, dy = e * h;
        QPointF fromMove, toMove;
        switch (direction) {
        case Direction::left: fromMove = {-dx, 0}; toMove = {w - dx, 0}; break;
        case Direction::right: fromMove = {dx, 0}; toMove = {dx - w, 0}; break;
        case Direction::up: fromMove = {0, dy}; toMove = {0, dy - h}; break;
        case Direction::down: fromMove = {0, -dy}; toMove = {0, h - dy}; break;
        }
        const QRectF frame(0, 0, w, h);
        return coreimage::over(to.translated(toMove.x(), toMove.y()).cropped(frame),
                               from.translated(fromMove.x(), fromMove.y()).cropped(frame), frame);
    });
}

} // namespace quorvel
