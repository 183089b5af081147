/*
 * Defines the enums for text alignment and fade ramps, and specialises StringEnum for each with a
 * type name and a table that pairs every enumerator with its text.
 */
#pragma once

#include "platform/foundation/StringEnum.h"

namespace quorvel {

// The horizontal alignment of a text segment's text.
enum class SegmentTextAlignment { left, center, right };

// How a segment's fades ramp.
enum class SegmentFadeCurve { linear, easeIn, easeInOut };

} // namespace quorvel

// The text is spelled out apart from the enumerator, so renaming an enumerator does not change it,
// and a new enumerator needs a pair of its own.
template <> struct quorvel::coding::StringEnum<quorvel::SegmentTextAlignment> {
    using A = quorvel::SegmentTextAlignment;
    static constexpr const char *typeName = "SegmentTextAlignment";
    static constexpr std::pair<A, const char *> cases[] = {{A::left, "left"}, {A::center, "center"}, {A::right, "right"}};
};

template <> struct quorvel::coding::StringEnum<quorvel::SegmentFadeCurve> {
    using F = quorvel::SegmentFadeCurve;
    static constexpr const char *typeName = "SegmentFadeCurve";
    static constexpr std::pair<F, const char *> cases[] = {
        {F::linear, "linear"}, {F::easeIn, "easeIn"}, {F::easeInOut, "easeInOut"}};
};
