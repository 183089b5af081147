#pragma once

#include "Quorvel/editor/rendering/playback/CompositionRecords.h"
#include "platform/composition/VideoCompositionLayerInstruction.h"

#include <QHash>
#include <QList>
#include <QSizeF>

#include <memory>

namespace quorvel {

class MutableComposition;

namespace CompositionBuilder {

using LayerInstructionsByTrack = QHash<TrackID, std::shared_ptr<VideoCompositionLayerInstruction>>;

// Every transition's opacity, transform and crop ramps on its base, outgoing and incoming tracks:
// the base track is hidden through the window; dissolves and black fades ramp the two transition
// tracks, pairwise-rendered types show both for the compositor, pull-in and pull-out also zoom
// their side. Transition tracks are invisible before their first transition and hidden after
// each one unless the next starts right there. Plans missing a layer instruction change nothing.
void applyTransitionRamps(const QList<TransitionRampPlan> &plans, const LayerInstructionsByTrack &layers,
                          const MutableComposition &composition, const EntriesByTrack &entries,
                          bool useSourcePreferredTransform, int draftWidth, int draftHeight, QSizeF renderSize);

} // namespace CompositionBuilder

} // namespace quorvel
