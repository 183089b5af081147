#pragma once

#include <QList>

#include <optional>

namespace quorvel {

// How far one arrow key-down moves the playhead: one frame for a fresh press and for the first
// auto-repeats of a hold, then growing steps the longer the key stays down. A plain value kept by
// the editor page; the key handling asks it on every arrow key-down and resets it on key-up.
struct TimelineArrowKeyHoldController {
    enum class Direction { left, right };

    struct AccelerationStage {
        double holdDuration = 0; // seconds since the hold began, exclusive upper bound
        int framesPerStep = 1;
        bool operator==(const AccelerationStage &) const = default;
    };

    struct AccelerationProfile {
        int precisionRepeatCount = 0;
        QList<AccelerationStage> stages; // ascending holdDuration
        int stepFrames(qint64 repeatCount, double elapsed) const;
        bool operator==(const AccelerationProfile &) const = default;
        // Frame-accurate for the first four repeats, then 2, 4 and 8 frames, 15 after 3 s.
        static AccelerationProfile standard();
    };

    std::optional<Direction> activeDirection;
    std::optional<double> holdStartTimestamp; // the key event's own time, in seconds
    qint64 repeatCount = 0;
    AccelerationProfile accelerationProfile = AccelerationProfile::standard();

    // The frames to move for one key-down of `direction`; starts a new hold unless the event is
    // an auto-repeat of the hold in progress.
    int registerKeyDown(Direction direction, bool isAutoRepeat, double timestamp);
    // Back to idle; the profile stays.
    void reset();
};

} // namespace quorvel
