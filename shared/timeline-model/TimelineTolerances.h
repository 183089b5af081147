#pragma once

// The time tolerances (seconds) that timeline edits compare with. Each has one meaning; a new
// comparison picks the meaning it shares, never a fresh literal.
namespace quorvel::TimelineTolerances {

// Layout comparisons: overlap, containment, "at or after", "moved at all".
inline constexpr double layout = 1e-9;
// "Unchanged" tests, ripple thresholds and story gap edits.
inline constexpr double unchanged = 1e-6;

} // namespace quorvel::TimelineTolerances
