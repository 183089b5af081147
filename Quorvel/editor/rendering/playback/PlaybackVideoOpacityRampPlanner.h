#pragma once

#include "Quorvel/editor/rendering/playback/CompositionRecords.h"
#include "platform/composition/VideoCompositionLayerInstruction.h"

#include <QList>

namespace quorvel {

// Hides a video track in the gaps between its segments and after its last one: a one-frame fade
// to 0 at each gap, a pin at 0 one tick after it, and opacity 1 again where the next segment
// starts (unless a transition of the track takes over there).
namespace PlaybackVideoOpacityRampPlanner {

struct RampWindow {
    double startSeconds = 0;
    double endSeconds = 0;
    bool operator==(const RampWindow &) const = default;
};

struct GapFadePlan {
    RampWindow rampWindow;
    double restoreOpacityAtSeconds = 0;
    bool operator==(const GapFadePlan &) const = default;
};

// One plan per real gap (over 1e-4 s) that starts before the timeline end; each fade lasts one
// frame (1 s at 1 fps or less), cut at the timeline end and, with the flag, at the next start.
QList<GapFadePlan> gapFadePlans(const QList<CompositionTimeRange> &ranges, bool clampToNextStart, double timelineEnd,
                                double frameRate);

} // namespace PlaybackVideoOpacityRampPlanner

namespace CompositionBuilder {

void applyGapOpacityFades(const QList<VideoTrackSegmentEntry> &entries, VideoCompositionLayerInstruction &layer,
                          const QList<TransitionRampPlan> &plans, TrackID trackID, double timelineEnd, double frameRate);

} // namespace CompositionBuilder

} // namespace quorvel
