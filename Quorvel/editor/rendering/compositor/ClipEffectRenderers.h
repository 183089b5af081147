#pragma once

#include "platform/imagefilters/CIImage.h"
#include "shared/timeline-model/SegmentEffects.h"

#include <QRectF>
#include <QUuid>

#include <memory>

namespace quorvel {

// What a clip-effect renderer is given for one frame.
struct ClipEffectRenderRequest {
    CIImage source;         // the frame, or the previous active effect's output
    QUuid effectID;         // seeds the random parts of shake and glitch burst
    double progress = 0;    // local time ÷ duration, clamped to 0…1
    double timeInEffect = 0; // seconds since the effect's start
    double duration = 0;    // seconds, at least 0.0001
    QRectF renderRect;      // every renderer crops its result to it
    ClipEffectParameters parameters;
};

// One timed accent drawn on a frame. Renderers are stateless and may run on any thread at once.
class CIImageClipEffectRenderer {
public:
    virtual ~CIImageClipEffectRenderer() = default;
    virtual CIImage render(const ClipEffectRenderRequest &request) const = 0;
};

class FlashEffect final : public CIImageClipEffectRenderer {
public:
    CIImage render(const ClipEffectRenderRequest &request) const override;
};

class ZoomPunchEffect final : public CIImageClipEffectRenderer {
public:
    CIImage render(const ClipEffectRenderRequest &request) const override;
};

class ShakeEffect final : public CIImageClipEffectRenderer {
public:
    CIImage render(const ClipEffectRenderRequest &request) const override;
};

class GlitchBurstEffect final : public CIImageClipEffectRenderer {
public:
    CIImage render(const ClipEffectRenderRequest &request) const override;
};

class PulseEffect final : public CIImageClipEffectRenderer {
public:
    CIImage render(const ClipEffectRenderRequest &request) const override;
};

// The renderer of each clip-effect type, made once on first use (thread-safe).
struct ClipEffectDefinition {
    ClipEffectType type = ClipEffectType::pulse;
    std::shared_ptr<const CIImageClipEffectRenderer> ciRenderer;

    static const ClipEffectDefinition &definition(ClipEffectType type);
};

} // namespace quorvel
