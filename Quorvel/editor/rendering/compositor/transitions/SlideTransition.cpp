#include "Quorvel/editor/rendering/compositor/transitions/SlideTransition.h"

#include "Quorvel/editor/rendering/compositor/transitions/PushTransition.h"

namespace quorvel {

// A slide moves both pictures exactly as a push does.
CIImage SlideTransition::render(const CIImage &outgoing, const CIImage &incoming, double progress,
                                const QRectF &extent) const
{
    const auto direction = PushTransition::Direction(int(m_direction));
    return PushTransition(direction).render(outgoing, incoming, progress, extent);
}

} // namespace quorvel
