/*
 * Checks how many frames each arrow key event moves while a key is held. Timestamps are passed in
 * as plain seconds, so no test has to wait. The controller keeps direction, start time and repeat
 * count between calls, so each event in a test builds on the hold left by the one before, while
 * stepFrames is also tested alone as a pure table.
 */
#include "Quorvel/editor/ui/editor-page/TimelineArrowKeyHoldController.h"

#include <gtest/gtest.h>

#include <limits>

namespace quorvel {
namespace {

using Hold = TimelineArrowKeyHoldController;
using Direction = Hold::Direction;

Hold::AccelerationProfile testProfile()
{
    // Repeat counts below 3 move one frame. From the third on, a hold shorter than 0.5 s moves 2
    // frames and a longer one 5, even beyond 1.5 s.
    return {3, {{0.5, 2}, {1.5, 5}}};
}

TEST(TimelineArrowKeyHoldController, StepTableOfTheProfile)
{
    struct Case {
        const char *name;
        Hold::AccelerationProfile profile;
        qint64 repeats;
        double elapsed;
        int frames;
    };
    for (const Case &c : {Case{"precision repeats move one frame however long", testProfile(), 2, 9, 1},
                          Case{"first stage", testProfile(), 3, 0.2, 2},
                          Case{"exactly a stage's end falls into the next", testProfile(), 3, 0.5, 5},
                          Case{"past every stage keeps the last", testProfile(), 7, 1.5, 5},
                          Case{"an empty table always moves one", {0, {}}, 50, 10, 1}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.profile.stepFrames(c.repeats, c.elapsed), c.frames);
    }
}

TEST(TimelineArrowKeyHoldController, AHoldAcceleratesAndEveryRestartMovesOneFrame)
{
    Hold hold;
    hold.accelerationProfile = testProfile();
    EXPECT_EQ(hold.registerKeyDown(Direction::right, false, 10.0), 1);
    EXPECT_EQ(hold.activeDirection, Direction::right);
    EXPECT_EQ(hold.holdStartTimestamp, 10.0);
    EXPECT_EQ(hold.repeatCount, 0);
    // The first two repeats are frame-accurate; the third reads the stage table.
    EXPECT_EQ(hold.registerKeyDown(Direction::right, true, 10.1), 1);
    EXPECT_EQ(hold.registerKeyDown(Direction::right, true, 10.2), 1);
    EXPECT_EQ(hold.registerKeyDown(Direction::right, true, 10.3), 2);
    // The hold began at 10.0, so 1.0 s has passed: beyond the 0.5 stage and short of 1.5, which
    // gives 5 frames.
    EXPECT_EQ(hold.registerKeyDown(Direction::right, true, 11.0), 5);
    EXPECT_EQ(hold.repeatCount, 4);

    // A repeat of the other arrow restarts the hold in its direction.
    EXPECT_EQ(hold.registerKeyDown(Direction::left, true, 11.1), 1);
    EXPECT_EQ(hold.activeDirection, Direction::left);
    EXPECT_EQ(hold.repeatCount, 0);

    // After a reset a repeat counts as a fresh press; the profile survives.
    hold.reset();
    EXPECT_FALSE(hold.activeDirection);
    EXPECT_FALSE(hold.holdStartTimestamp);
    EXPECT_EQ(hold.accelerationProfile, testProfile());
    EXPECT_EQ(hold.registerKeyDown(Direction::left, true, 12.0), 1);
    EXPECT_EQ(hold.repeatCount, 0);
}

TEST(TimelineArrowKeyHoldController, ARepeatStampedBeforeTheStartCountsAsHeldForNoTime)
{
    Hold hold;
    hold.accelerationProfile = {1, {{0.5, 2}, {1.5, 5}}};
    hold.registerKeyDown(Direction::left, false, 5.0);
    // 4.0 lies one second before the start at 5.0. Taken as zero seconds held, it lands in the
    // stage ending at 0.5 and moves 2 frames.
    EXPECT_EQ(hold.registerKeyDown(Direction::left, true, 4.0), 2);
    // NaN compares false with every number, so a bare search for a stage end above it would find
    // none.
    EXPECT_EQ(hold.registerKeyDown(Direction::left, true, std::numeric_limits<double>::quiet_NaN()), 2);
}

TEST(TimelineArrowKeyHoldController, TheStandardProfileStartsFrameAccurateAndGrows)
{
    const Hold::AccelerationProfile profile = Hold::AccelerationProfile::standard();
    EXPECT_EQ(profile.stepFrames(profile.precisionRepeatCount - 1, 10), 1);
    int previous = 1;
    // The times must ascend, because each step is compared with the previous one. Neighbouring
    // steps may be equal, but the last has to exceed one frame.
    for (double elapsed : {0.1, 1.0, 2.0, 5.0}) {
        const int frames = profile.stepFrames(profile.precisionRepeatCount, elapsed);
        EXPECT_GE(frames, previous);
        previous = frames;
    }
    EXPECT_GT(previous, 1);
}

} // namespace
} // namespace quorvel
