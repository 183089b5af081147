#pragma once

namespace quorvel {

// A closed range of timeline seconds.
struct SegmentTimelineWindow {
    double lower = 0;
    double upper = 0;

    // upper − lower, never negative.
    double duration() const { return upper - lower > 0 ? upper - lower : 0; }

    bool operator==(const SegmentTimelineWindow &) const = default;
};

} // namespace quorvel
