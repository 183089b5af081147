#pragma once

#include <QString>

#include <cstdint>
#include <compare>

namespace quorvel {

// A point on a composition's timeline as a whole number of ticks of `timescale` per second, the
// way the media framework keeps time: adding up times never drifts. Times made from seconds are
// rounded to the nearest tick, halves away from zero. A time made from a number that is not
// finite is invalid; invalid times are equal to each other and later than every valid time.
struct CompositionTime {
    // The ticks per second composition times are made with: one tick is 1/600 s.
    static constexpr std::int32_t defaultTimescale = 600;

    std::int64_t value = 0;
    std::int32_t timescale = defaultTimescale;
    bool valid = true;

    static CompositionTime zero() { return {0, defaultTimescale, true}; }
    static CompositionTime invalid() { return {0, defaultTimescale, false}; }
    static CompositionTime make(std::int64_t value, std::int32_t timescale);
    static CompositionTime fromSeconds(double seconds, std::int32_t preferredTimescale = defaultTimescale);

    // NaN for an invalid time.
    double seconds() const;
    // The same instant at another timescale, rounded as fromSeconds rounds.
    CompositionTime converted(std::int32_t newTimescale) const;

    // Exact rational arithmetic; mixed timescales meet at their least common multiple (or the
    // larger timescale, rounded, when that does not fit). Invalid in, invalid out.
    friend CompositionTime operator+(const CompositionTime &a, const CompositionTime &b);
    friend CompositionTime operator-(const CompositionTime &a, const CompositionTime &b);
    friend std::strong_ordering operator<=>(const CompositionTime &a, const CompositionTime &b);
    friend bool operator==(const CompositionTime &a, const CompositionTime &b);

    // "61/600", or "invalid".
    QString description() const;
};

// A stretch of composition time: its start and its duration.
struct CompositionTimeRange {
    CompositionTime start;
    CompositionTime duration;

    static CompositionTimeRange fromStartEnd(const CompositionTime &start, const CompositionTime &end);
    CompositionTime end() const { return start + duration; }
    // start ≤ t < end.
    bool containsTime(const CompositionTime &time) const;
    bool isEmpty() const { return !(duration > CompositionTime::zero()); }

    bool operator==(const CompositionTimeRange &) const = default;
};

} // namespace quorvel
