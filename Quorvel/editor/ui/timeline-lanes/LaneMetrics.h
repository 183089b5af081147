#pragma once

#include "Quorvel/editor/ui/timeline-lanes/LaneInteractionState.h"
#include "shared/process/Utils.h"

#include <optional>

namespace quorvel {

// The lanes' debug figures: layout time and pass rate averaged over the last passes, and the
// clips each pass looked at. Measured only while the debug overlay shows them. Main thread only.
class LaneMetrics {
public:
    void setVisible(bool visible);
    MetricsMode mode() const { return m_mode; }
    // One layout pass that ran from `start` to `end` (media time, seconds); whether its figures
    // are to be published.
    bool recordPass(double start, double end);
    // A pass looked at this many clips.
    void addActiveSegments(int count) { m_lastActiveSegmentCount += count; }
    // The figures of the passes since the last ones published; none while hidden.
    std::optional<TimelineLaneMetrics> take(int totalTrackCount, int renderedTrackCount, int pooledSegmentCount,
                                            int trackLayerCount);

private:
    MetricsMode m_mode = MetricsMode::hidden;
    Utils::RollingAverage m_frameDurationAverages{60};
    Utils::RollingAverage m_layoutDurationAverages{30};
    std::optional<double> m_lastLayoutTimestamp;
    int m_lastActiveSegmentCount = 0;
};

} // namespace quorvel
