/*
 * Fades a track's layer out wherever no segment covers it. gapFadePlans works purely in seconds
 * and finds the gaps between neighbouring segments; applyGapOpacityFades turns each plan into a
 * ramp and set points on the tick grid, then treats the stretch after the last segment separately.
 * Rounding to ticks can make two distinct times equal, so the second step checks the order of its
 * times again.
 */
#include "Quorvel/editor/rendering/playback/PlaybackVideoOpacityRampPlanner.h"

#include <algorithm>

namespace quorvel {

namespace {

// Rates of 1 or less, zero included, give one second, which also keeps the division away from
// zero. 30 fps gives about 0.033 s.
double gapFrameDuration(double frameRate)
{
    return frameRate > 1 ? 1.0 / frameRate : 1.0;
}

CompositionTime oneTick()
{
    return CompositionTime::make(1, CompositionTime::defaultTimescale);
}

} // namespace

QList<PlaybackVideoOpacityRampPlanner::GapFadePlan>
PlaybackVideoOpacityRampPlanner::gapFadePlans(const QList<CompositionTimeRange> &ranges, bool clampToNextStart,
                                              double timelineEnd, double frameRate)
{
    QList<CompositionTimeRange> sorted = ranges;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto &a, const auto &b) { return a.start.seconds() < b.start.seconds(); });
    const double frame = gapFrameDuration(frameRate);
    QList<GapFadePlan> plans;
    for (qsizetype index = 0; index + 1 < sorted.size(); ++index) {
        const double gapStart = sorted[index].end().seconds();
        const double nextStart = sorted[index + 1].start.seconds();
        // Touching and overlapping segments give no plan. For segments 0 to 2 s and 3 to 5 s at 30
        // fps with a timeline end of 5 s, the one plan fades from 2 to about 2.033 s and restores
        // at 3 s.
        if (!(nextStart > gapStart + 1e-4) || !(gapStart < timelineEnd))
            continue;
        double fadeEnd = std::min(gapStart + frame, timelineEnd);
        if (clampToNextStart)
            fadeEnd = std::min(fadeEnd, nextStart);
        if (gapStart < fadeEnd)
            plans.append(GapFadePlan{{gapStart, fadeEnd}, nextStart});
    }
    return plans;
}

void CompositionBuilder::applyGapOpacityFades(const QList<VideoTrackSegmentEntry> &entries,
                                              VideoCompositionLayerInstruction &layer, const QList<TransitionRampPlan> &plans,
                                              TrackID trackID, double timelineEnd, double frameRate)
{
    if (entries.isEmpty())
        return;
    QList<CompositionTimeRange> ranges;
    for (const auto &entry : entries)
        ranges.append(entry.timeRange);
    // The tail below reads the last range, so it must be the one that starts last.
    std::stable_sort(ranges.begin(), ranges.end(),
                     [](const auto &a, const auto &b) { return a.start.seconds() < b.start.seconds(); });
    QList<std::pair<double, double>> transitionWindows;
    for (const auto &plan : plans)
        if (plan.baseTrackID == trackID)
            transitionWindows.append({plan.windowStart, plan.windowEnd});

    const double frame = gapFrameDuration(frameRate);
    const CompositionTime end = CompositionTime::fromSeconds(timelineEnd);
    layer.setOpacity(1, CompositionTime::zero());
    for (const auto &plan : PlaybackVideoOpacityRampPlanner::gapFadePlans(ranges, true, timelineEnd, frameRate)) {
        const double u = plan.rampWindow.startSeconds;
        const double v = plan.rampWindow.endSeconds;
        const double r = plan.restoreOpacityAtSeconds;
        // Both ends count as inside, so a segment that starts exactly where a transition window
        // begins or ends is left to the transition.
        const bool inTransition = std::ranges::any_of(transitionWindows, [r](const auto &w) { return w.first <= r && r <= w.second; });
        if (u >= timelineEnd)
            continue;
        const double f = std::min({v, u + frame, timelineEnd});
        if (!(u < f))
            continue;
        const CompositionTime fadeStart = CompositionTime::fromSeconds(u);
        const CompositionTime fadeEnd = CompositionTime::fromSeconds(f);
        layer.setOpacityRamp(1, 0, CompositionTimeRange::fromStartEnd(fadeStart, fadeEnd));
        const CompositionTime pin = fadeEnd + oneTick();
        // The pin holds 0 for the rest of a gap longer than its fade. For the gap from 2 to 3 s at
        // 30 fps the ramp covers ticks 1200 to 1220, the pin sits at 1221 and the restore at 1800.
        // A gap no longer than a frame needs no pin, unless a transition takes over and no restore
        // follows.
        if ((inTransition || v + 1e-4 < r) && pin <= end)
            layer.setOpacity(0, pin);
        if (inTransition)
            continue;
        CompositionTime restore = CompositionTime::fromSeconds(r);
        if (restore < fadeEnd || restore > end)
            continue;
        // A gap shorter than a frame restores where its ramp ends; one tick later keeps the set
        // point off the ramp's last tick, though not beyond the timeline end.
        if (restore == fadeEnd)
            restore = std::min(fadeEnd + oneTick(), end);
        if (restore <= end)
            layer.setOpacity(1, restore);
    }

    // The tail is judged on the tick grid: a last segment ending within half a tick of the
    // timeline end ends with it, and no empty fade is written.
    const double lastEnd = ranges.last().end().seconds();
    const CompositionTime tailStart = CompositionTime::fromSeconds(lastEnd);
    if (tailStart < end) {
        const CompositionTime fadeEnd = CompositionTime::fromSeconds(std::min(lastEnd + frame, timelineEnd));
        if (tailStart < fadeEnd) {
            layer.setOpacityRamp(1, 0, CompositionTimeRange::fromStartEnd(tailStart, fadeEnd));
            // With the last segment ending at 4 s of a 5 s timeline at 30 fps, the fade covers
            // ticks 2400 to 2420 and the pin sits at 2421.
            if (fadeEnd + oneTick() <= end)
                layer.setOpacity(0, fadeEnd + oneTick());
        }
    }
}

} // namespace quorvel
