/*
 * Draws a push: the incoming picture slides in along one axis while the outgoing one leaves by the
 * same distance. One helper turns direction and progress into two offsets, and both the
 * filter-image path and the painter path place their pictures by them, so a change there moves
 * both.
 */
#include "Quorvel/editor/rendering/compositor/transitions/PushTransition.h"

#include "Quorvel/editor/rendering/compositor/transitions/CoreImageSteps.h"
#include "Quorvel/editor/rendering/compositor/transitions/PremultipliedPictures.h"

#include <QPainter>

namespace quorvel {

namespace {

struct PushMoves {
    QPointF from;
    QPointF to;
};

// How far each picture has moved at progress p, in the frame's coordinates (y up).
PushMoves pushMoves(PushTransition::Direction direction, double p, double w, double h)
{
    using Direction = PushTransition::Direction;
    const double e = coreimage::eased(p);
    const double dx = e * w, dy = e * h;
    switch (direction) {
    // The two offsets stay one frame width or height apart, which keeps the pictures edge to edge.
    // With w = 1920 and e = 0.25, dx is 480: outgoing at -480, incoming at 1440.
    case Direction::left: return {{-dx, 0}, {w - dx, 0}};
    case Direction::right: return {{dx, 0}, {dx - w, 0}};
    case Direction::up: return {{0, dy}, {0, dy - h}};
    case Direction::down: return {{0, -dy}, {0, h - dy}};
    }
    return {};
}

} // namespace

CIImage PushTransition::render(const CIImage &outgoing, const CIImage &incoming, double progress,
                               const QRectF &extent) const
{
    const Direction direction = m_direction;
    return coreimage::renderInFrame(outgoing, incoming, progress, extent, [direction](const CIImage &from,
                                                                                     const CIImage &to, double p,
                                                                                     double w, double h) {
        const PushMoves moves = pushMoves(direction, p, w, h);
        const QRectF frame(0, 0, w, h);
        return coreimage::over(to.translated(moves.to.x(), moves.to.y()).cropped(frame),
                               from.translated(moves.from.x(), moves.from.y()).cropped(frame), frame);
    });
}

// Both pictures drawn moved (y down, so the moves' y turns over), the incoming one on top.
std::optional<QImage> PushTransition::renderPremultiplied(const QImage &outgoing, const QImage &incoming,
                                                          double progress) const
{
    // A null incoming picture is refused here too, since its size differs from that of a non-null
    // outgoing one.
    if (outgoing.isNull() || outgoing.size() != incoming.size())
        return std::nullopt;
    const PushMoves moves = pushMoves(m_direction, coreimage::clampedProgress(progress), outgoing.width(), outgoing.height());
    QImage picture = premultiplied::transparentPicture(outgoing.size());
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // For a push up with height 1080 and e = 0.25, the move of 270 becomes -270, towards the first
    // row.
    painter.drawImage(QPointF(moves.from.x(), -moves.from.y()), outgoing);
    painter.drawImage(QPointF(moves.to.x(), -moves.to.y()), incoming);
    // The painter has to let go of the picture before the return moves it out; its destructor
    // would run only afterwards.
    painter.end();
    return picture;
}

} // namespace quorvel
