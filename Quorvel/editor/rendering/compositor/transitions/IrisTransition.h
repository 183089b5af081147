#pragma once

#include "Quorvel/editor/rendering/compositor/transitions/CIImageTransitionRenderer.h"

namespace quorvel {

// open: a growing disc reveals the incoming picture; close: a shrinking disc keeps the outgoing
// one.
class IrisTransition final : public CIImageTransitionRenderer {
public:
    enum class Variant { open, close };

    explicit IrisTransition(Variant variant) : m_variant(variant) {}
    Variant variant() const { return m_variant; }

    CIImage render(const CIImage &outgoing, const CIImage &incoming, double progress,
                   const QRectF &extent) const override;
    std::optional<QImage> renderPremultiplied(const QImage &outgoing, const QImage &incoming, double progress) const override;

private:
    Variant m_variant;
};

} // namespace quorvel
