#pragma once

#include "Quorvel/editor/rendering/compositor/transitions/CIImageTransitionRenderer.h"
#include "shared/timeline-model/TimelineTransitionType.h"

#include <memory>

namespace quorvel {

// How a transition is played.
enum class TransitionExecutionMode {
    legacyLayerRamps,  // opacity ramps on the two layers of the playback composition
    ciPairwiseRenderer // both source frames go through the definition's renderer
};

// How one transition type is executed, and which segment's transform ramp it takes over.
struct TransitionDefinition {
    TimelineTransitionType type = TimelineTransitionType::dissolve;
    TransitionExecutionMode executionMode = TransitionExecutionMode::legacyLayerRamps;
    // Set exactly for `ciPairwiseRenderer`; shared by every copy of the type's definition.
    std::shared_ptr<const CIImageTransitionRenderer> ciRenderer;
    bool ownsIncomingTransformRamp = false;
    bool ownsOutgoingTransformRamp = false;

    // The definition of `type`, built once per type on first use (thread-safe) and then handed
    // out as copies that share one renderer, so the compositor may ask for every frame.
    static TransitionDefinition definition(TimelineTransitionType type);

    bool operator==(const TransitionDefinition &) const = default;
};

// The one blend of a transition between two pictures that already share `rect`, at `progress`
// (clamped to 0…1): the type's pairwise renderer; a dissolve is the exact weighted mix of the two
// and a black fade dips through black (the outgoing picture fades out over the first half, the
// incoming one in over the second). The canvas, the player's compositor and the export all blend here.
CIImage blendTransition(const CIImage &outgoing, const CIImage &incoming, TimelineTransitionType type, double progress,
                        const QRectF &rect);
// The same blend on two 8-bit pictures of one size in the compositor's form
// (PremultipliedPictures.h); none for a type drawn on the image filter layer only.
std::optional<QImage> blendTransitionPremultiplied(const QImage &outgoing, const QImage &incoming,
                                                   TimelineTransitionType type, double progress);

} // namespace quorvel
