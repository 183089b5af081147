/*
 * Checks what an instruction answers when asked, for a track and a time, which opacity, clip
 * effects or transition apply. One shared instruction is built from adjoining, overlapping and
 * empty entries, and the tests query it at chosen seconds, often right on the edge of an entry.
 * The last test looks at the plain answers of a default record instead. Nothing is rendered, so
 * the expected values follow from the entries' times alone.
 */
#include "Quorvel/editor/rendering/compositor/AlphaVideoCompositionInstruction.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using Instruction = AlphaVideoCompositionInstruction;

CompositionTimeRange secondsRange(double start, double duration)
{
    return {CompositionTime::fromSeconds(start), CompositionTime::fromSeconds(duration)};
}

CompositionTime at(double seconds)
{
    return CompositionTime::fromSeconds(seconds);
}

Instruction makeInstruction()
{
    Instruction::Contents contents;
    // Track 1 has two entries that meet at 1 s and track 2 a list without entries; a track with no
    // list at all, such as 9, must read the same as the empty one.
    contents.opacitySegmentsByTrackID = {{1, {{secondsRange(0, 1), 0.25}, {secondsRange(1, 1), 0.75}}}, {2, {}}};
    contents.clipEffectSegmentsByTrackID = {{1, {{secondsRange(2, 2), 0.5, {ClipEffectModel{}}}}},
                                            {2, {{secondsRange(2, 2), -1, {ClipEffectModel{}}}}}};
    contents.transitionSegments = {
        {secondsRange(4, 2), TimelineTransitionType::dissolve, 3, 4, {}, {}},
        {secondsRange(5, 0), TimelineTransitionType::spin, 4, 5, {}, {}},
    };
    return Instruction(contents);
}

TEST(AlphaInstructionLookup, EntriesIncludeTheirEndAndTheEarlierEntryWinsAtABoundary)
{
    const Instruction instruction = makeInstruction();
    struct Case {
        const char *name;
        std::int32_t track;
        double time;
        double opacity;
    };
    const Case cases[] = {
        {"inside the first", 1, 0.5, 0.25},  {"shared boundary: the first", 1, 1, 0.25}, {"end of the last", 1, 2, 0.75},
        {"past every entry", 1, 2.5, 1.0},   {"empty list", 2, 0.5, 1.0},                {"no list", 9, 0.5, 1.0},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(instruction.segmentOpacity(test.track, at(test.time)), test.opacity);
    }
}

TEST(AlphaInstructionLookup, ClipLocalTimeStartsAtTheOffsetAndNeverGoesBelowZero)
{
    const Instruction instruction = makeInstruction();
    const auto first = instruction.clipEffects(1, at(3));
    ASSERT_TRUE(first);
    // The entry starts at 2 s with an offset of 0.5 s, so at 3 s the clip is at 3 - 2 + 0.5 = 1.5
    // s.
    EXPECT_DOUBLE_EQ(first->clipLocalTime, 1.5);
    const auto negative = instruction.clipEffects(2, at(2.5));
    ASSERT_TRUE(negative);
    // An offset of -1 s would give 2.5 - 2 - 1 = -0.5 s, which is held at 0.
    EXPECT_DOUBLE_EQ(negative->clipLocalTime, 0);
    EXPECT_FALSE(instruction.clipEffects(1, at(1)));
}

TEST(AlphaInstructionLookup, ActiveTransitionsCarryTheirProgressUnderBothTracks)
{
    const Instruction instruction = makeInstruction();
    const auto halfway = instruction.activeTransitions(at(5));
    // The zero-length spin is active at its instant and replaces the dissolve for track 4.
    ASSERT_EQ(halfway.size(), 3);
    // The dissolve runs from 4 s to 6 s, so 5 s is (5 - 4) / 2 = 0.5 of it.
    EXPECT_DOUBLE_EQ(halfway.value(3).progress, 0.5);
    EXPECT_EQ(halfway.value(4).entry.type, TimelineTransitionType::spin);
    // With a length of zero there is nothing to divide by; the progress is reported as 0.
    EXPECT_DOUBLE_EQ(halfway.value(4).progress, 0);
    const auto end = instruction.activeTransitions(at(6));
    ASSERT_EQ(end.size(), 2);
    EXPECT_DOUBLE_EQ(end.value(3).progress, 1);
    EXPECT_TRUE(instruction.activeTransitions(at(6.01)).isEmpty());
}

TEST(AlphaInstructionLookup, TheInstructionAnswersThePlayerAsAFixedRecord)
{
    const Instruction empty{Instruction::Contents{}};
    EXPECT_FALSE(empty.requiredSourceTrackIDs());
    EXPECT_EQ(empty.passthroughTrackID(), 0);
    EXPECT_TRUE(empty.enablePostProcessing());
    EXPECT_TRUE(empty.containsTweening());
    Instruction::Contents contents;
    contents.instructionTrackIDs = {3, 1};
    // The ids come back in the order they were given, not sorted.
    EXPECT_EQ(Instruction(contents).requiredSourceTrackIDs(), (QList<std::int32_t>{3, 1}));
}

} // namespace
} // namespace quorvel
