#pragma once

#include "Quorvel/editor/rendering/compositor/transitions/CIImageTransitionRenderer.h"

#include <memory>
#include <mutex>

namespace quorvel {

// Both pictures warp through a soft displacement field while they cross-fade.
class MorphTransition final : public CIImageTransitionRenderer {
public:
    CIImage render(const CIImage &outgoing, const CIImage &incoming, double progress,
                   const QRectF &extent) const override;
    std::optional<QImage> renderPremultiplied(const QImage &outgoing, const QImage &incoming, double progress) const override;

private:
    struct Displacements;
    // The field's displacement at every pixel of a frame of `size`: the same at every progress,
    // so it is worked out once for the size the frames are drawn at and kept for the next one.
    std::shared_ptr<const Displacements> displacementsFor(QSize size) const;

    mutable std::mutex m_mutex;
    mutable std::shared_ptr<const Displacements> m_displacements; // under m_mutex
};

} // namespace quorvel
