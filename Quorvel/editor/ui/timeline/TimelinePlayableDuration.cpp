/*
 * Works out how long the timeline plays by taking the larger of the tracks' end and, where the
 * project's rule allows, the stored draft duration, with a fallback for an empty timeline.
 */
#include "Quorvel/editor/ui/timeline/TimelinePlayableDuration.h"

#include "Quorvel/editor/store/EditorStore.h"
#include "Quorvel/editor/store/timeline-rules/TrackLayout.h"

#include <algorithm>

namespace quorvel {

namespace {
constexpr double kEmptyTimelineDuration = 10;
}

double playableTimelineDuration(const EditorStore &store)
{
    return playableTimelineDuration(store, TrackLayout::timelineEndTime(store.tracks()));
}

double playableTimelineDuration(const EditorStore &store, double tracksEnd)
{
    const double live = tracksEnd;
    const double stored = store.project().draftDurationFloorApplies(live) ? store.project().draftDuration() : 0;
    const double duration = std::max(live, stored);
    // Tracks ending at 4 with an applying draft duration of 6 give 6; 0 and 0 give 10.
    return duration > 0 ? duration : kEmptyTimelineDuration;
}

} // namespace quorvel
