#pragma once

#include <QString>

#include <optional>

namespace quorvel::layers {

// Media time in seconds on the process-wide clock (a test's ManualClock moves it).
double mediaTime();

enum class TimingFunction { linear, easeIn, easeOut, easeInEaseOut };

// The eased fraction of a timing curve at a linear fraction in [0, 1].
double evaluateTiming(TimingFunction function, double fraction);

// An explicit animation of one scalar key path of a layer: "position.x", "position.y" or
// "opacity". It does not change the model value; while it runs (and, filling forwards, after it)
// the layer's presentation values follow it.
struct BasicAnimation {
    QString keyPath;
    double fromValue = 0;
    double toValue = 0;
    double duration = 0.25;
    // Media time the animation starts at; 0 means when it is added to a layer.
    double beginTime = 0;
    TimingFunction timingFunction = TimingFunction::linear;
    bool removedOnCompletion = true;
    bool fillsForwards = false;

    // The animated value at media time `now`, none when the animation has no effect then.
    std::optional<double> valueAt(double now) const;
    bool hasEnded(double now) const { return now >= beginTime + duration; }
};

} // namespace quorvel::layers
