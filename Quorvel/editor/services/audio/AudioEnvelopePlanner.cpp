/*
 * Turns the stretches of each track into a list of volume events. A copy of the stretches is
 * sorted by start and goes to one of two builders: one steps straight between levels, the other
 * adds short fades where a stretch meets a gap. Both clamp the times first and pass over stretches
 * without length. Nothing is kept between calls.
 */
#include "Quorvel/editor/services/audio/AudioEnvelopePlanner.h"

#include <QHash>

#include <algorithm>

namespace quorvel {

namespace {

using namespace AudioEnvelopePlanner;

struct ClampedRange {
    double start;
    double end;
};

// A start at or below 0 becomes 0; an end not after the start becomes the start.
ClampedRange clamped(const AudioPlanRange &range)
{
    // A stretch from -2 to 3 becomes 0 to 3; one from 5 to 4 becomes 5 to 5, which has no length,
    // so both builders skip it.
    const double start = range.timelineStart <= 0 ? 0 : range.timelineStart;
    const double end = range.timelineEnd <= start ? start : range.timelineEnd;
    return {start, end};
}

float levelOf(const AudioPlanRange &range)
{
    return range.combinedVolume <= 0 ? 0.0f : float(range.combinedVolume);
}

// A stretch from 1 to 2 at 0.5 gives 0 at 0, 0.5 at 1 and 0 at 2. If another starts at 2, its
// level follows that closing 0 in the list, so events of equal time must be applied in list order.
QList<AudioVolumeEvent> steppedEvents(const QList<AudioPlanRange> &sorted)
{
    QList<AudioVolumeEvent> events{AudioVolumeConstant{0, 0}};
    for (const AudioPlanRange &range : sorted) {
        const ClampedRange times = clamped(range);
        if (!(times.start < times.end))
            continue;
        events.append(AudioVolumeConstant{times.start, levelOf(range)});
        events.append(AudioVolumeConstant{times.end, 0});
    }
    return events;
}

// Neighbours are the adjacent entries of the sorted list with their own (unclamped) times,
// whether or not they make events of their own.
bool needsFadeIn(const QList<AudioPlanRange> &sorted, qsizetype index, double start)
{
    // A start at 2.0005 after an end at 2 counts as touching, and an overlap gives a negative
    // distance, so neither fades in.
    return index == 0 || start - sorted[index - 1].timelineEnd > gapTolerance;
}

bool needsFadeOut(const QList<AudioPlanRange> &sorted, qsizetype index, double end)
{
    return index == sorted.size() - 1 || sorted[index + 1].timelineStart - end > gapTolerance;
}

QList<AudioVolumeEvent> rampedEvents(const QList<AudioPlanRange> &sorted)
{
    QList<AudioVolumeEvent> events{AudioVolumeConstant{0, 0}};
    for (qsizetype index = 0; index < sorted.size(); ++index) {
        const ClampedRange times = clamped(sorted[index]);
        const double length = times.end - times.start;
        if (length <= 0)
            continue;
        const float level = levelOf(sorted[index]);
        if (level <= 0) {
            // A loud stretch touching this one gets no fade-out, so this 0 is what ends its held
            // level.
            events.append(AudioVolumeConstant{times.start, 0});
            events.append(AudioVolumeConstant{times.end, 0});
            continue;
        }
        // Half the length is the limit so that the two fades cannot overlap: a stretch of 0.004
        // gets ramps of 0.002.
        const double ramp = std::min(length / 2, edgeRampDuration);
        double cursor = times.start;
        if (needsFadeIn(sorted, index, times.start) && ramp > 0) {
            events.append(AudioVolumeRamp{times.start, ramp, 0, level});
            cursor = times.start + ramp;
        } else {
            events.append(AudioVolumeConstant{times.start, level});
        }
        if (needsFadeOut(sorted, index, times.end) && ramp > 0) {
            const double fadeOutStart = times.end - ramp;
            if (cursor < fadeOutStart)
                events.append(AudioVolumeConstant{cursor, level});
            events.append(AudioVolumeRamp{fadeOutStart, ramp, level, 0});
            events.append(AudioVolumeConstant{times.end, 0});
        } else {
            // Without a fade-out the level holds; the next stretch's events take over from it.
            events.append(AudioVolumeConstant{cursor, level});
        }
    }
    return events;
}

} // namespace

QList<AudioTrackPlan> AudioEnvelopePlanner::plan(const QList<AudioPlanInput> &inputs, bool applyEdgeRamps)
{
    QHash<QString, QList<AudioVolumeEvent>> eventsByTrack;
    for (const AudioPlanInput &input : inputs) {
        QList<AudioPlanRange> sorted = input.ranges;
        std::stable_sort(sorted.begin(), sorted.end(), [](const AudioPlanRange &a, const AudioPlanRange &b) {
            return a.timelineStart < b.timelineStart;
        });
        eventsByTrack.insert(input.trackIdentifier, applyEdgeRamps ? rampedEvents(sorted) : steppedEvents(sorted));
    }
    QList<AudioTrackPlan> plans;
    plans.reserve(inputs.size());
    for (const AudioPlanInput &input : inputs)
        plans.append(AudioTrackPlan{input.trackIdentifier, eventsByTrack.value(input.trackIdentifier)});
    return plans;
}

} // namespace quorvel
