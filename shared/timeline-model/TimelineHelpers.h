#pragma once

#include "shared/timeline-model/TrackRowModel.h"

#include <QList>
#include <QUuid>

#include <optional>
#include <utility>

namespace quorvel::TimelineHelpers {

// The longest gap between two clips of one track that still counts as a rounding slip: two frames
// at `fps` (a rate of 1 or less counting as 1), kept within 0.01 ... 0.1 s.
double smallGapTolerance(double fps);

// The track with every clip that starts after the end of the clip before it by more than 0 and at
// most smallGapTolerance(fps) moved back onto that end (ends taken after earlier moves). When any
// clip moved, the segments come back in timeline order; otherwise the track comes back unchanged,
// in its stored order.
TrackRowModel closingSmallGaps(const TrackRowModel &track, double fps);
// The same, taking the track over: one already in timeline order is closed where it is, so a long
// track is not held twice.
TrackRowModel closingSmallGaps(TrackRowModel &&track, double fps);

// The segments stored just before and just after `segmentID` in the track's array (not re-sorted);
// none for an id that is not on the track.
std::pair<std::optional<SegmentModel>, std::optional<SegmentModel>> neighbours(const QUuid &segmentID,
                                                                                const TrackRowModel &track);

// Where `segment` may start between its stored neighbours: from the previous one's end (or 0) to
// the next one's start minus its own duration (or infinity), a lower bound that leaves no room
// giving the one-point range. Bounds that are not numbers give 0 ... infinity.
std::pair<double, double> allowedStartRange(const SegmentModel &segment, const TrackRowModel &track);

// `time` moved onto the end of `segment` when it lies after that end by at most
// smallGapTolerance(fps); otherwise, and without a segment, `time` itself.
double snapToSegmentEnd(const std::optional<SegmentModel> &segment, double time, double fps);

// Where a segment asked for at `time` fits: it starts after every clip that began before `time`
// and lasts at most until the next clip starting at or after `time`; a duration of 0 means that
// nothing fits.
struct Slot {
    double start = 0;
    double duration = 0;
};
Slot placementSlot(const TrackRowModel &track, double time, double desiredDuration);

// One empty stretch of the visual timeline, end > start.
struct CompressionGapWindow {
    double start = 0;
    double end = 0;

    bool operator==(const CompressionGapWindow &) const = default;
};

struct CompressionGaps {
    QList<CompressionGapWindow> allWindows;
    // The windows that no audio covers, in order.
    QList<CompressionGapWindow> compressibleWindows;
    int blockedByAudio = 0;
};
// The stretches from 0 to the last visual segment (video, image, text, sticker, caption) that no
// visual segment covers, and which of them audio overlaps.
CompressionGaps compressionGapWindows(const QList<TrackRowModel> &tracks);
double totalGapDuration(const QList<CompressionGapWindow> &windows);

} // namespace quorvel::TimelineHelpers
