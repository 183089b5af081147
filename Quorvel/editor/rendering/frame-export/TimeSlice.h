#pragma once

#include <QList>

namespace quorvel {

// One stretch of the timeline, from startTime up to endTime, in seconds.
struct TimeSlice {
    double startTime = 0;
    double endTime = 0;

    bool operator==(const TimeSlice &) const = default;
};

namespace ImageRendererExport {

// `count` equal slices of `duration` in timeline order, the last ending exactly at `duration`
// (the quotient is taken once, so one slice ends where the next begins). Empty for a count of 0
// or less.
QList<TimeSlice> makeTimeSlices(double duration, int count);

} // namespace ImageRendererExport

} // namespace quorvel
