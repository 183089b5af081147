#pragma once

#include "Quorvel/editor/rendering/compositor/CIImageTransitionRenderer.h"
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

} // namespace quorvel
