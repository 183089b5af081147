#pragma once

#include "Quorvel/editor/ui/timeline-lanes/LaneInteractionState.h"

#include <optional>

namespace quorvel {

class LaneContentView;

// The rows sliding to their new places when an edit reorders the tracks by itself (not a drag):
// their frames are taken before the new snapshot is laid out and animated from after it. Owned by
// the lanes' layout pass; main thread only.
class LaneReorderAnimation {
public:
    explicit LaneReorderAnimation(LaneContentView &view) : m_view(view) {}
    LaneReorderAnimation(const LaneReorderAnimation &) = delete;
    LaneReorderAnimation &operator=(const LaneReorderAnimation &) = delete;

    // Before `next` is shown: keeps the rows' frames when it reorders the same rows, animated.
    void prepare(const TimelineSnapshot &next, bool animated);
    // After the layout pass: slides each moved row from its kept frame.
    void apply();

private:
    // The same rows in another order, while no drag, trim or playhead drag runs.
    bool shouldAnimate(const TimelineSnapshot &from, const TimelineSnapshot &to) const;

    LaneContentView &m_view;
    std::optional<PendingTrackAutoReorderAnimation> m_pending;
};

} // namespace quorvel
