#pragma once

#include "Quorvel/editor/rendering/compositor/transitions/CIImageTransitionRenderer.h"

namespace quorvel {

// The incoming picture slides in over the outgoing one, which moves along (drawn as a push).
class SlideTransition final : public CIImageTransitionRenderer {
public:
    enum class Direction { left, right, up, down };

    explicit SlideTransition(Direction direction) : m_direction(direction) {}
    Direction direction() const { return m_direction; }

    CIImage render(const CIImage &outgoing, const CIImage &incoming, double progress,
                   const QRectF &extent) const override;
    std::optional<QImage> renderPremultiplied(const QImage &outgoing, const QImage &incoming, double progress) const override;

private:
    Direction m_direction;
};

} // namespace quorvel
