#pragma once

#include "platform/composition/CompositionTime.h"

#include <QList>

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

// What a list of settings holds at a time, as a player asks it: the values of the setting in
// force there (the latest one that starts at or before the time; of two starting together, the
// one made later) and whether it is a ramp that is still running. A set point, or a ramp that
// has ended, reports its held value as both start and end. False, and nothing written, before
// the first setting.
template <class T>
bool settingInForce(const QList<TimedSetting<T>> &settings, const CompositionTime &time, T &startValue, T &endValue,
                    CompositionTimeRange &range)
{
    const TimedSetting<T> *inForce = nullptr;
    for (const TimedSetting<T> &setting : settings) {
        if (setting.start <= time && (!inForce || !(setting.start < inForce->start)))
            inForce = &setting;
    }
    if (!inForce)
        return false;
    range = inForce->timeRange();
    if (inForce->isRamp && time < inForce->start + inForce->duration) {
        startValue = inForce->startValue;
        endValue = inForce->endValue;
        return true;
    }
    startValue = inForce->isRamp ? inForce->endValue : inForce->startValue;
    endValue = startValue;
    return false;
}

} // namespace quorvel
