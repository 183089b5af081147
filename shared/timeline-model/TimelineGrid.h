#pragma once

// Clip starts that sums and differences of times left a rounding error away from where they
// belong. A ripple that closes a 0.2 s gap before a clip at 0.199999999999999 s puts it at
// -1e-15 s: a start the editor refuses to read back, and that no gesture meant.
namespace quorvel::TimelineGrid {

// How far below 0 a stored start may lie and still be read as 0: far above any rounding error of
// the times a project holds, far below a frame at any rate.
inline constexpr double readableBelowZero = 1e-6;

// `start` moved onto the frame boundary of `fps` (a rate below 1 counting as 1) that it lies
// within a rounding error of, 0 among them; a start further from every boundary, or near one
// below 0, is left as it is.
double settledStart(double start, double fps);

} // namespace quorvel::TimelineGrid
