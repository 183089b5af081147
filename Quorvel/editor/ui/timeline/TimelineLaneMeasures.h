#pragma once

// The lanes' drawing measures, in points. The ruler, the playhead overlay and the canvas lay out
// with them too, so that what they draw lines up with the lanes.
namespace quorvel::TimelineLaneMeasures {

// The room before time 0 in the magnetic look.
inline constexpr double leadingInset = 16;
inline constexpr double trackCornerRadius = 6;
inline constexpr double segmentCornerRadius = 4;

// The room before time 0 in the current look: the classic look adds the track sidebar's 100.
double effectiveLeadingInset();

} // namespace quorvel::TimelineLaneMeasures
