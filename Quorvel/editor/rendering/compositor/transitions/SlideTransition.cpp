/*
 * Draws a slide by handing each call to a temporary PushTransition, which gets nothing from this
 * object but its direction.
 */
#include "Quorvel/editor/rendering/compositor/transitions/SlideTransition.h"

#include "Quorvel/editor/rendering/compositor/transitions/PushTransition.h"

namespace quorvel {

// A slide moves both pictures exactly as a push does.
CIImage SlideTransition::render(const CIImage &outgoing, const CIImage &incoming, double progress,
                                const QRectF &extent) const
{
    // The cast goes by number, so both enums must keep their directions in the same order; up is 2
    // here.
    const auto direction = PushTransition::Direction(int(m_direction));
    return PushTransition(direction).render(outgoing, incoming, progress, extent);
}

std::optional<QImage> SlideTransition::renderPremultiplied(const QImage &outgoing, const QImage &incoming,
                                                           double progress) const
{
    return PushTransition(PushTransition::Direction(int(m_direction))).renderPremultiplied(outgoing, incoming, progress);
}

} // namespace quorvel
