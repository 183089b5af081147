#pragma once

#include "Quorvel/editor/rendering/compositor/transitions/CIImageTransitionRenderer.h"

#include <memory>
#include <mutex>
#include <vector>

namespace quorvel {

// The outgoing picture falls apart in a grain of noise, its brightest grains last.
class DisintegrateTransition final : public CIImageTransitionRenderer {
public:
    CIImage render(const CIImage &outgoing, const CIImage &incoming, double progress,
                   const QRectF &extent) const override;
    std::optional<QImage> renderPremultiplied(const QImage &outgoing, const QImage &incoming, double progress) const override;

private:
    struct Grain {
        QSize size;
        std::vector<float> field;
    };
    // The blurred grain's luma over a frame of `size` and its margin: the same at every progress,
    // so it is worked out once for the size the frames are drawn at and kept for the next one.
    std::shared_ptr<const Grain> grainFor(QSize size) const;

    mutable std::mutex m_mutex;
    mutable std::shared_ptr<const Grain> m_grain; // under m_mutex
};

} // namespace quorvel
