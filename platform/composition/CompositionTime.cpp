/*
 * Does arithmetic on times held as a tick count over a timescale, with a flag for validity. Sums
 * and differences first bring both operands to a common timescale through converted(), which may
 * round, whereas comparisons cross-multiply and stay exact. Invalid operands make an invalid
 * result instead of an error, so a caller can check once at the end of a calculation.
 */
#include "platform/composition/CompositionTime.h"

#include <cmath>
#include <limits>
#include <numeric>

namespace quorvel {

namespace {

// Products of a value and a timescale need more than 64 bits.
__extension__ typedef __int128 WideTicks;

std::int64_t roundedTicks(long double ticks)
{
    return static_cast<std::int64_t>(std::llround(ticks)); // halves away from zero
}

// The timescale two times meet at.
std::int32_t commonTimescale(std::int32_t a, std::int32_t b)
{
    if (a == b)
        return a;
    // The least common multiple keeps both times exact: 1/600 + 1/44100 meet at 88200 as 147 + 2
    // ticks. If it does not fit 32 bits, the larger timescale is used and the other time may be
    // rounded.
    const std::int64_t lcm = std::lcm(static_cast<std::int64_t>(a), static_cast<std::int64_t>(b));
    if (lcm <= std::numeric_limits<std::int32_t>::max())
        return static_cast<std::int32_t>(lcm);
    return std::max(a, b);
}

} // namespace

CompositionTime CompositionTime::make(std::int64_t value, std::int32_t timescale)
{
    if (timescale <= 0)
        return invalid();
    return {value, timescale, true};
}

CompositionTime CompositionTime::fromSeconds(double seconds, std::int32_t preferredTimescale)
{
    if (!std::isfinite(seconds) || preferredTimescale <= 0)
        return invalid();
    const long double ticks = static_cast<long double>(seconds) * preferredTimescale;
    // llround() has no defined result outside the 64-bit range, so such times become invalid
    // before rounding. Within it, 0.25 s at timescale 10 is 2.5 ticks and becomes 3.
    if (std::fabs(ticks) >= static_cast<long double>(std::numeric_limits<std::int64_t>::max()))
        return invalid();
    return {roundedTicks(ticks), preferredTimescale, true};
}

double CompositionTime::seconds() const
{
    if (!valid)
        return std::numeric_limits<double>::quiet_NaN();
    return static_cast<double>(value) / timescale;
}

CompositionTime CompositionTime::converted(std::int32_t newTimescale) const
{
    if (!valid || newTimescale <= 0)
        return invalid();
    if (newTimescale == timescale)
        return *this;
    // Going to a coarser timescale can lose time for good: 10/600 at timescale 24 is 0.4 ticks and
    // becomes 0.
    const long double ticks = static_cast<long double>(value) * newTimescale / timescale;
    return {roundedTicks(ticks), newTimescale, true};
}

CompositionTime operator+(const CompositionTime &a, const CompositionTime &b)
{
    if (!a.valid || !b.valid)
        return CompositionTime::invalid();
    const std::int32_t scale = commonTimescale(a.timescale, b.timescale);
    return {a.converted(scale).value + b.converted(scale).value, scale, true};
}

CompositionTime operator-(const CompositionTime &a, const CompositionTime &b)
{
    if (!a.valid || !b.valid)
        return CompositionTime::invalid();
    const std::int32_t scale = commonTimescale(a.timescale, b.timescale);
    return {a.converted(scale).value - b.converted(scale).value, scale, true};
}

std::strong_ordering operator<=>(const CompositionTime &a, const CompositionTime &b)
{
    // Invalid times sort after all valid ones and equal each other, which keeps the ordering total
    // for sorting.
    if (!a.valid || !b.valid) {
        if (a.valid == b.valid)
            return std::strong_ordering::equal;
        return a.valid ? std::strong_ordering::less : std::strong_ordering::greater;
    }
    // Cross-multiplying keeps the order only because valid timescales are positive. 1/2 and 2/4
    // both give 4 and compare equal, though their fields differ.
    const WideTicks left = static_cast<WideTicks>(a.value) * b.timescale;
    const WideTicks right = static_cast<WideTicks>(b.value) * a.timescale;
    return left <=> right;
}

bool operator==(const CompositionTime &a, const CompositionTime &b)
{
    return (a <=> b) == std::strong_ordering::equal;
}

QString CompositionTime::description() const
{
    if (!valid)
        return QStringLiteral("invalid");
    return QStringLiteral("%1/%2").arg(value).arg(timescale);
}

CompositionTimeRange CompositionTimeRange::fromStartEnd(const CompositionTime &start, const CompositionTime &end)
{
    return {start, end - start};
}

bool CompositionTimeRange::containsTime(const CompositionTime &time) const
{
    // The end is excluded, so of two adjoining ranges only the later one contains the time where
    // they meet.
    return start <= time && time < end();
}

} // namespace quorvel
