#pragma once

#include <QList>
#include <QString>

#include <variant>

namespace quorvel {

// One stretch of a track in which it sounds, at one linear volume (1 leaves the level unchanged).
struct AudioPlanRange {
    QString trackIdentifier;
    double timelineStart = 0;
    double timelineEnd = 0;
    double combinedVolume = 1;
};

struct AudioPlanInput {
    QString trackIdentifier;
    QList<AudioPlanRange> ranges; // in any order
};

// A held level: from `time` on the track plays at `volume`.
struct AudioVolumeConstant {
    double time = 0;
    float volume = 0;
    bool operator==(const AudioVolumeConstant &) const = default;
};

// A linear move from `fromVolume` at `startTime` to `toVolume` at `startTime + duration`.
struct AudioVolumeRamp {
    double startTime = 0;
    double duration = 0;
    float fromVolume = 0;
    float toVolume = 0;
    bool operator==(const AudioVolumeRamp &) const = default;
};

// Equal when the same case with every field equal as a floating-point number.
using AudioVolumeEvent = std::variant<AudioVolumeConstant, AudioVolumeRamp>;

struct AudioTrackPlan {
    QString trackIdentifier;
    QList<AudioVolumeEvent> events; // in the order they were made
};

// Turns each track's audible stretches into held levels and linear ramps, optionally shaping the
// edges of a stretch that meets a gap with a short fade. Pure; callable from any thread.
//
// Stretches are sorted by start but never merged: touching or overlapping stretches each keep
// their own events, so with overlaps an event can carry an earlier time than the one before it.
// Every plan starts with a level of 0 at time 0.
namespace AudioEnvelopePlanner {

// The longest edge ramp.
inline constexpr double edgeRampDuration = 0.003;
// The largest distance between two stretches that still counts as touching.
inline constexpr double gapTolerance = 0.001;

// One plan per input, in input order. Inputs that share a track identifier all get the events
// built for the last of them.
QList<AudioTrackPlan> plan(const QList<AudioPlanInput> &inputs, bool applyEdgeRamps);

} // namespace AudioEnvelopePlanner

} // namespace quorvel
