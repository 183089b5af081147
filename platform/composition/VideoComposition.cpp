/*
 * Stores the time range and the layer instructions, in the order given, for the getters to hand
 * back.
 */
#include "platform/composition/VideoComposition.h"

namespace quorvel {

VideoCompositionInstruction::VideoCompositionInstruction(CompositionTimeRange timeRange,
                                                         LayerInstructionList layerInstructions)
    : m_timeRange(timeRange)
    , m_layerInstructions(std::move(layerInstructions))
{
}

} // namespace quorvel
