/*
 * Collects layout timings while metrics are shown and turns them into one set of figures on
 * request. recordPass feeds the two rolling averages and returns true when there is something to
 * publish; take then reads the averages and starts the clip count again from zero. While hidden,
 * neither yields figures.
 */
#include "Quorvel/editor/ui/timeline-lanes/LaneMetrics.h"

#include <algorithm>

namespace quorvel {

void LaneMetrics::setVisible(bool visible)
{
    m_mode = visible ? MetricsMode::visible : MetricsMode::hidden;
    if (!visible) {
        // A new average of the same sample size drops the samples from the last time the figures
        // were shown.
        m_frameDurationAverages = Utils::RollingAverage(m_frameDurationAverages.maxSamples);
        m_layoutDurationAverages = Utils::RollingAverage(m_layoutDurationAverages.maxSamples);
    }
    // Passes run while hidden count clips too; the first figure shown counts only its own pass.
    m_lastActiveSegmentCount = 0;
    // Without this, the first pass after showing would count the time since an old pass as a frame
    // interval.
    m_lastLayoutTimestamp.reset();
}

bool LaneMetrics::recordPass(double start, double end)
{
    if (m_mode == MetricsMode::hidden) {
        m_lastLayoutTimestamp.reset();
        return false;
    }
    m_layoutDurationAverages.add((end - start) * 1000);
    if (m_lastLayoutTimestamp) {
        // Frame time runs from the end of one pass to the end of the next, so the first pass adds
        // none. Zero or backward intervals are left out.
        const double interval = std::max((end - *m_lastLayoutTimestamp) * 1000, 0.0);
        if (interval > 0)
            m_frameDurationAverages.add(interval);
    }
    m_lastLayoutTimestamp = end;
    return true;
}

std::optional<TimelineLaneMetrics> LaneMetrics::take(int totalTrackCount, int renderedTrackCount,
                                                     int pooledSegmentCount, int trackLayerCount)
{
    if (m_mode == MetricsMode::hidden)
        return std::nullopt;
    const double layoutMS = m_layoutDurationAverages.average().value_or(0);
    const double frameMS = m_frameDurationAverages.average().value_or(0);
    // An average interval of 20 ms gives 50 fps. With no interval yet the layout time stands in: 4
    // ms would give 250, capped at 120. With neither, the rate is 0.
    const double fps = frameMS > 0 ? std::min(1000 / frameMS, 120.0) : layoutMS > 0 ? std::min(1000 / layoutMS, 120.0) : 0;
    const TimelineLaneMetrics metrics{fps,
                                      layoutMS,
                                      totalTrackCount,
                                      renderedTrackCount,
                                      m_lastActiveSegmentCount,
                                      pooledSegmentCount,
                                      trackLayerCount};
    m_lastActiveSegmentCount = 0;
    return metrics;
}

} // namespace quorvel
