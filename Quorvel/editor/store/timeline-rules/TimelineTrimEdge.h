#pragma once

#include "platform/foundation/StringEnum.h"

namespace quorvel {

// The edge of a segment that a trim or speed drag moves; raw values "left" and "right".
enum class TimelineTrimEdge { left, right };

} // namespace quorvel

template <> struct quorvel::coding::StringEnum<quorvel::TimelineTrimEdge> {
    using T = quorvel::TimelineTrimEdge;
    static constexpr const char *typeName = "TimelineTrimEdge";
    static constexpr std::pair<T, const char *> cases[] = {{T::left, "left"}, {T::right, "right"}};
};
