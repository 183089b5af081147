#pragma once

#include "platform/foundation/StringEnum.h"

#include <Qt>

#include <cstddef>

namespace quorvel {

// The horizontal alignment of a text segment's text.
enum class SegmentTextAlignment { left, center, right };

// The alignment of the lines inside a text view: leading, centred or trailing, so a right-to-left
// layout mirrors it.
constexpr Qt::Alignment multilineAlignment(SegmentTextAlignment alignment)
{
    switch (alignment) {
    case SegmentTextAlignment::left: return Qt::AlignLeading;
    case SegmentTextAlignment::right: return Qt::AlignTrailing;
    case SegmentTextAlignment::center: break;
    }
    return Qt::AlignHCenter;
}

// Where a text view sits in its frame: the horizontal alignment, always centred vertically.
constexpr Qt::Alignment frameAlignment(SegmentTextAlignment alignment)
{
    return multilineAlignment(alignment) | Qt::AlignVCenter;
}

// Hashes the raw text, as the caption enumerations do.
size_t qHash(SegmentTextAlignment value, size_t seed = 0);

// How a segment's fades ramp.
enum class SegmentFadeCurve { linear, easeIn, easeInOut };

} // namespace quorvel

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
