#pragma once

#include "platform/composition/CompositionTime.h"

namespace quorvel {

// One value a layer or an audio input takes over time: a set point holds `startValue` from `start`
// until the next setting, a ramp moves from `startValue` to `endValue` over `start`…`start +
// duration` (a ramp may have no length). Settings are kept in the order they were made.
template <class T>
struct TimedSetting {
    bool isRamp = false;
    CompositionTime start;
    CompositionTime duration = CompositionTime::zero();
    T startValue{};
    T endValue{};

    static TimedSetting setPoint(const T &value, const CompositionTime &time) { return {false, time, CompositionTime::zero(), value, value}; }
    static TimedSetting ramp(const T &from, const T &to, const CompositionTimeRange &range)
    {
        return {true, range.start, range.duration, from, to};
    }
    CompositionTimeRange timeRange() const { return {start, duration}; }

    bool operator==(const TimedSetting &) const = default;
};

} // namespace quorvel
