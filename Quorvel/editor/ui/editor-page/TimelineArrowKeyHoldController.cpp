/*
 * Turns arrow key-downs into step sizes: registerKeyDown() counts the repeats of one hold and the
 * profile maps count and time to frames, while any other key-down starts over at 1.
 */
#include "Quorvel/editor/ui/editor-page/TimelineArrowKeyHoldController.h"

namespace quorvel {

int TimelineArrowKeyHoldController::AccelerationProfile::stepFrames(qint64 repeats, double elapsed) const
{
    if (repeats < precisionRepeatCount || stages.isEmpty())
        return 1;
    // Bounds are exclusive: in the standard profile the fourth repeat gives 2 frames at 0.5 s and
    // 4 at exactly 0.8 s.
    for (const AccelerationStage &stage : stages)
        if (stage.holdDuration > elapsed)
            return stage.framesPerStep;
    // Past the last bound its step stays in force.
    return stages.last().framesPerStep;
}

TimelineArrowKeyHoldController::AccelerationProfile TimelineArrowKeyHoldController::AccelerationProfile::standard()
{
    return {4, {{0.8, 2}, {1.6, 4}, {3.0, 8}, {3.0 + 1e-9, 15}}};
}

int TimelineArrowKeyHoldController::registerKeyDown(Direction direction, bool isAutoRepeat, double timestamp)
{
    if (isAutoRepeat && activeDirection == direction && holdStartTimestamp) {
        ++repeatCount;
        const double difference = timestamp - *holdStartTimestamp;
        const double elapsed = difference >= 0 ? difference : 0; // a NaN counts as 0 too
        return accelerationProfile.stepFrames(repeatCount, elapsed);
    }
    activeDirection = direction;
    holdStartTimestamp = timestamp;
    repeatCount = 0;
    return 1;
}

void TimelineArrowKeyHoldController::reset()
{
    activeDirection.reset();
    holdStartTimestamp.reset();
    repeatCount = 0;
}

} // namespace quorvel
