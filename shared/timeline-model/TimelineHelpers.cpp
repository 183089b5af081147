/*
 * Measures and adjusts the spacing of segments: it closes tiny gaps, bounds where a segment may
 * start, finds room for a new one and lists the empty stretches of the visual tracks. Gap closing
 * and end snapping share one frame-based tolerance. Gap closing works in timeline order, while
 * neighbour and slot lookups walk the track as stored. Compression windows are built in stages:
 * intervals are collected by asset type, merged, turned into the gaps between them and then tested
 * against the merged audio.
 */
#include "shared/timeline-model/TimelineHelpers.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace quorvel::TimelineHelpers {

double smallGapTolerance(double fps)
{
    const double rate = fps > 1 ? fps : 1;
    // Two frames are about 0.067 s at 30 fps; at 10 fps the 0.2 s is cut to 0.1, and at 240 fps
    // the 0.0083 s is raised to 0.01.
    return std::clamp(2.0 / rate, 0.01, 0.1);
}

namespace {

// Closes the small gaps of segments in timeline order where they are; whether any moved. Only a
// segment that moves is written, so a list shared with another is copied only then.
bool closeGapsInOrder(QList<SegmentModel> &ordered, double fps)
{
    const double tolerance = smallGapTolerance(fps);
    bool moved = false;
    for (qsizetype index = 1; index < ordered.size(); ++index) {
        // Read after the previous segment may have moved, so shifts carry forward. At 30 fps, with
        // clips 0–1, 1.05–2.05 and 2.10–3, the second moves to 1 and ends at 2, which leaves a gap
        // of 0.10, too wide to close. The const access matters because the plain operator[] would
        // detach a shared list on a mere read.
        const double previousEnd = std::as_const(ordered)[index - 1].targetEnd();
        const double gap = std::as_const(ordered)[index].targetStart - previousEnd;
        // Overlaps give a negative gap and are left alone.
        if (gap > 0 && gap <= tolerance) {
            ordered[index].targetStart = previousEnd;
            moved = true;
        }
    }
    return moved;
}

} // namespace

TrackRowModel closingSmallGaps(const TrackRowModel &track, double fps)
{
    if (track.segments.size() < 2)
        return track;
    QList<SegmentModel> ordered = track.segments;
    sortSegmentsForTimeline(ordered);
    if (!closeGapsInOrder(ordered, fps))
        return track;
    TrackRowModel closed = track;
    closed.segments = std::move(ordered);
    return closed;
}

TrackRowModel closingSmallGaps(TrackRowModel &&track, double fps)
{
    // A track already in timeline order is closed where it is: a long one is too large to copy.
    if (!std::is_sorted(track.segments.cbegin(), track.segments.cend(), precedesInTimeline))
        return closingSmallGaps(std::as_const(track), fps);
    closeGapsInOrder(track.segments, fps);
    return std::move(track);
}

std::pair<std::optional<SegmentModel>, std::optional<SegmentModel>> neighbours(const QUuid &segmentID,
                                                                                const TrackRowModel &track)
{
    const std::optional<qsizetype> index = track.indexOfSegment(segmentID);
    if (!index)
        return {};
    std::optional<SegmentModel> previous;
    std::optional<SegmentModel> next;
    if (*index > 0)
        previous = track.segments[*index - 1];
    if (*index + 1 < track.segments.size())
        next = track.segments[*index + 1];
    return {previous, next};
}

std::pair<double, double> allowedStartRange(const SegmentModel &segment, const TrackRowModel &track)
{
    const auto [previous, next] = neighbours(segment.id, track);
    const double lower = previous ? previous->targetEnd() : 0.0;
    const double candidate = next ? next->targetStart - segment.duration : std::numeric_limits<double>::infinity();
    // A next segment too close puts the candidate below the lower bound: previous end 5, next
    // start 6 and duration 2 give 4, so both bounds become 5.
    const double upper = lower <= candidate ? candidate : lower;
    if (std::isnan(lower) || std::isnan(upper))
        return {0.0, std::numeric_limits<double>::infinity()};
    return {lower, upper};
}

double snapToSegmentEnd(const std::optional<SegmentModel> &segment, double time, double fps)
{
    if (!segment)
        return time;
    const double end = segment->targetEnd();
    const double gap = time - end;
    return gap > 0 && gap <= smallGapTolerance(fps) ? end : time;
}

namespace {

constexpr double kLayoutTolerance = 1e-9;

using Interval = std::pair<double, double>;

bool isVisualType(AssetModelType type)
{
    switch (type) {
    case AssetModelType::video:
    case AssetModelType::image:
    case AssetModelType::text:
    case AssetModelType::sticker:
    case AssetModelType::caption:
        return true;
    default:
        return false;
    }
}

template <class Keep> QList<Interval> occupancy(const QList<TrackRowModel> &tracks, Keep keep)
{
    QList<Interval> intervals;
    for (const TrackRowModel &track : tracks)
        for (const SegmentModel &segment : track.segments) {
            if (!keep(segment.type))
                continue;
            // Time before 0 is cut off: a segment from -1 to 2 counts as 0 to 2, and one that ends
            // before 0 shrinks to nothing and is dropped below.
            const double start = std::max(segment.targetStart, 0.0);
            const double end = std::max(segment.targetEnd(), start);
            if (end - start > kLayoutTolerance)
                intervals.append({start, end});
        }
    return intervals;
}

// Joins overlapping or touching intervals after sorting its own copy by start. The result is
// ordered and its members lie more than the tolerance apart, which the gap search relies on.
QList<Interval> mergedIntervals(QList<Interval> intervals)
{
    std::sort(intervals.begin(), intervals.end());
    QList<Interval> merged;
    for (const Interval &interval : intervals) {
        if (!merged.isEmpty() && interval.first <= merged.last().second + kLayoutTolerance)
            merged.last().second = std::max(merged.last().second, interval.second);
        else
            merged.append(interval);
    }
    return merged;
}

// Intervals 2–5 and 7–9 give the windows 0–2 and 5–7. The time after the last interval is
// open-ended and gives none.
QList<CompressionGapWindow> visualGapWindows(const QList<Interval> &merged)
{
    QList<CompressionGapWindow> windows;
    if (merged.isEmpty())
        return windows;
    if (merged.first().first > kLayoutTolerance)
        windows.append({0, merged.first().first});
    for (qsizetype i = 1; i < merged.size(); ++i)
        if (merged[i].first - merged[i - 1].second > kLayoutTolerance)
            windows.append({merged[i - 1].second, merged[i].first});
    return windows;
}

} // namespace

Slot placementSlot(const TrackRowModel &track, double time, double desiredDuration)
{
    const SegmentModel *before = nullptr;
    // Looks for the latest end, not the latest start, because a long clip can outlast one that
    // began after it.
    for (const SegmentModel &segment : track.segments)
        if (segment.targetStart < time && (!before || segment.targetEnd() > before->targetEnd()))
            before = &segment;
    // With a clip at 0–4, the next at 6, a time of 3 and a desired 5 s, the slot starts at 4 and
    // lasts 2 s.
    const double start = before ? std::max(before->targetEnd(), time) : (time <= 0 ? 0 : time);
    double limit = std::numeric_limits<double>::infinity();
    // Stops at the first stored match, which is the nearest one only when the segments are stored
    // by start time.
    for (const SegmentModel &segment : track.segments)
        if (segment.targetStart >= time) {
            limit = segment.targetStart;
            break;
        }
    return {start, std::max(std::min(limit - start, desiredDuration), 0.0)};
}

CompressionGaps compressionGapWindows(const QList<TrackRowModel> &tracks)
{
    CompressionGaps gaps;
    gaps.allWindows = visualGapWindows(mergedIntervals(occupancy(tracks, isVisualType)));
    if (gaps.allWindows.isEmpty())
        return gaps;
    const QList<Interval> audio =
        mergedIntervals(occupancy(tracks, [](AssetModelType type) { return type == AssetModelType::audio; }));
    for (const CompressionGapWindow &window : gaps.allWindows) {
        const bool blocked = std::any_of(audio.cbegin(), audio.cend(), [&](const Interval &a) {
            // Both edges are drawn in by the tolerance, so audio that merely touches a window does
            // not block it. A partial overlap blocks the whole window: audio at 6.5–8 rules out
            // 5–7.
            return a.first < window.end - kLayoutTolerance && window.start + kLayoutTolerance < a.second;
        });
        if (blocked)
            ++gaps.blockedByAudio;
        else
            gaps.compressibleWindows.append(window);
    }
    return gaps;
}

double totalGapDuration(const QList<CompressionGapWindow> &windows)
{
    double total = 0;
    // A reversed window adds nothing instead of reducing the total.
    for (const CompressionGapWindow &window : windows)
        total += std::max(window.end - window.start, 0.0);
    return total;
}

} // namespace quorvel::TimelineHelpers
