/*
 * Runs AudioEnvelopePlanner::plan on small sets of volume ranges and compares the events it
 * returns with tables written by hand. The helpers c, r and range keep a table row short, and
 * expectEvents walks the actual and expected lists side by side, checking the variant case before
 * it reads a field. PrintTo has to stand in the namespace of the event types, where GoogleTest
 * finds it by argument-dependent lookup when a comparison fails. Two further tests cover inputs
 * that share a track identifier and the equality of the events themselves.
 */
#include "Quorvel/editor/services/audio/AudioEnvelopePlanner.h"

#include <gtest/gtest.h>

#include <ostream>

namespace quorvel {

// Events print as the planner's own notation, so a failing table row reads like its expectation.
void PrintTo(const AudioVolumeEvent &event, std::ostream *out)
{
    if (const auto *constant = std::get_if<AudioVolumeConstant>(&event))
        *out << "constant(" << constant->time << ", " << constant->volume << ")";
    else {
        // With no constant in the variant, std::get takes the value for a ramp, so an event of a
        // third type would throw std::bad_variant_access here instead of printing.
        const auto &ramp = std::get<AudioVolumeRamp>(event);
        *out << "ramp(" << ramp.startTime << ", " << ramp.duration << ", " << ramp.fromVolume << ", " << ramp.toVolume
             << ")";
    }
}

} // namespace quorvel

using namespace quorvel;

namespace {

AudioVolumeEvent c(double time, float volume)
{
    return AudioVolumeConstant{time, volume};
}

AudioVolumeEvent r(double start, double duration, float from, float to)
{
    return AudioVolumeRamp{start, duration, from, to};
}

// Every range carries this one identifier, also where the input around it names another track. The
// plans are then expected under the input's identifier, not under the range's.
AudioPlanRange range(double start, double end, double volume)
{
    return AudioPlanRange{QStringLiteral("audio::A::0"), start, end, volume};
}

// Times built by the planner from sums (1.0 + 0.003) compare within a hair of the written value.
void expectEvents(const QList<AudioVolumeEvent> &actual, const QList<AudioVolumeEvent> &expected)
{
    // The sizes must agree before the loop, which indexes both lists with one counter. A failed
    // ASSERT leaves just this helper; the calling test goes on with its next statement.
    ASSERT_EQ(actual.size(), expected.size()) << ::testing::PrintToString(actual);
    for (qsizetype i = 0; i < actual.size(); ++i) {
        SCOPED_TRACE(::testing::Message() << "event " << i << ": " << ::testing::PrintToString(actual[i]));
        // Stops before a field is read when one side is a constant and the other a ramp, because
        // std::get on the wrong case of `expected` would throw.
        ASSERT_EQ(actual[i].index(), expected[i].index());
        if (const auto *constant = std::get_if<AudioVolumeConstant>(&actual[i])) {
            const auto &want = std::get<AudioVolumeConstant>(expected[i]);
            EXPECT_NEAR(constant->time, want.time, 1e-12);
            EXPECT_FLOAT_EQ(constant->volume, want.volume);
        } else {
            const auto &ramp = std::get<AudioVolumeRamp>(actual[i]);
            const auto &want = std::get<AudioVolumeRamp>(expected[i]);
            EXPECT_NEAR(ramp.startTime, want.startTime, 1e-12);
            EXPECT_NEAR(ramp.duration, want.duration, 1e-12);
            EXPECT_FLOAT_EQ(ramp.fromVolume, want.fromVolume);
            EXPECT_FLOAT_EQ(ramp.toVolume, want.toVolume);
        }
    }
}

} // namespace

TEST(AudioEnvelopePlanner, EventTablesWithAndWithoutEdgeRamps)
{
    // Levels go in as double and come out as float, so the expected values are written as float
    // from the start.
    const float x = 0.8f;
    const float y = 0.5f;
    struct Case {
        const char *name;
        QList<AudioPlanRange> ranges;
        bool ramps;
        QList<AudioVolumeEvent> events;
    };
    // A fade lasts 3 ms, or half the range if that is shorter: the range from 1 to 3 s falls from
    // 2.997, while one of 4 ms gets two fades of 2 ms and no level between them. Where neighbours
    // touch or overlap neither side fades, and the later range's start and plateau fall on one
    // time, which is why its level stands twice, as with c(2, y).
    const Case cases[] = {
        {"no ranges", {}, true, {c(0, 0)}},
        {"one range, ramps",
         {range(1, 3, 0.8)},
         true,
         {c(0, 0), r(1, 0.003, 0, x), c(1.003, x), r(2.997, 0.003, x, 0), c(3, 0)}},
        {"one range, steps", {range(1, 3, 0.8)}, false, {c(0, 0), c(1, x), c(3, 0)}},
        {"a range shorter than two ramps has no plateau",
         {range(0, 0.004, 0.8)},
         true,
         {c(0, 0), r(0, 0.002, 0, x), r(0.002, 0.002, x, 0), c(0.004, 0)}},
        {"touching ranges keep their own events",
         {range(0, 2, 0.8), range(2, 4, 0.5)},
         true,
         {c(0, 0), r(0, 0.003, 0, x), c(0.003, x), c(2, y), c(2, y), r(3.997, 0.003, y, 0), c(4, 0)}},
        {"a millisecond apart still touches",
         {range(0, 1, 0.8), range(1.001, 2, 0.5)},
         true,
         {c(0, 0), r(0, 0.003, 0, x), c(0.003, x), c(1.001, y), c(1.001, y), r(1.997, 0.003, y, 0), c(2, 0)}},
        {"a gap beyond the tolerance fades both sides",
         {range(0, 1, 0.8), range(1.0015, 2, 0.5)},
         true,
         {c(0, 0), r(0, 0.003, 0, x), c(0.003, x), r(0.997, 0.003, x, 0), c(1, 0), r(1.0015, 0.003, 0, y),
          c(1.0045, y), r(1.997, 0.003, y, 0), c(2, 0)}},
        {"a negative start is planned from 0", {range(-1, 2, 0.8)}, false, {c(0, 0), c(0, x), c(2, 0)}},
        {"overlaps: no fade on either side, the later range rules",
         {range(0, 10, 0.8), range(5, 15, 0.5)},
         true,
         {c(0, 0), r(0, 0.003, 0, x), c(0.003, x), c(5, y), c(5, y), r(14.997, 0.003, y, 0), c(15, 0)}},
        {"a range inside another ends the outer one's level",
         {range(0, 10, 0.8), range(2, 5, 0.5)},
         true,
         {c(0, 0), r(0, 0.003, 0, x), c(0.003, x), c(2, y), c(2, y), r(4.997, 0.003, y, 0), c(5, 0)}},
        {"events follow the sorted ranges, not the clock",
         {range(0, 10, 0.8), range(0.001, 5, 0.5)},
         true,
         {c(0, 0), r(0, 0.003, 0, x), c(0.003, x), c(0.001, y), c(0.001, y), r(4.997, 0.003, y, 0), c(5, 0)}},
        {"a silent range holds 0 and keeps its neighbours from fading",
         {range(0, 1, 0.8), range(1, 2, 0), range(2, 3, 0.5)},
         true,
         {c(0, 0), r(0, 0.003, 0, x), c(0.003, x), c(1, 0), c(2, 0), c(2, y), c(2, y), r(2.997, 0.003, y, 0), c(3, 0)}},
        {"an empty range makes nothing but still counts as a neighbour",
         {range(0, 1, 0.8), range(1, 1, 0.5), range(1, 2, 0.5)},
         true,
         {c(0, 0), r(0, 0.003, 0, x), c(0.003, x), c(1, y), c(1, y), r(1.997, 0.003, y, 0), c(2, 0)}},
        {"unsorted input is sorted by start",
         {range(2, 3, 0.5), range(0, 1, 0.8)},
         false,
         {c(0, 0), c(0, x), c(1, 0), c(2, y), c(3, 0)}},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        const QList<AudioTrackPlan> plans =
            AudioEnvelopePlanner::plan({AudioPlanInput{QStringLiteral("audio::A::0"), test.ranges}}, test.ramps);
        // Guards plans[0] below. An ASSERT in the test body ends the whole test, so the rows after
        // a failing one are not run.
        ASSERT_EQ(plans.size(), 1);
        EXPECT_EQ(plans[0].trackIdentifier, QStringLiteral("audio::A::0"));
        expectEvents(plans[0].events, test.events);
    }
}

TEST(AudioEnvelopePlanner, InputsSharingAnIdentifierAllGetTheLastOnesEvents)
{
    EXPECT_TRUE(AudioEnvelopePlanner::plan({}, true).isEmpty());
    const QString shared = QStringLiteral("video::V::1");
    const QList<AudioTrackPlan> plans =
        AudioEnvelopePlanner::plan({AudioPlanInput{shared, {range(0, 1, 1)}}, AudioPlanInput{QStringLiteral("other"), {}},
                                    AudioPlanInput{shared, {range(5, 6, 0.5)}}},
                                   false);
    ASSERT_EQ(plans.size(), 3);
    EXPECT_EQ(plans[0].trackIdentifier, shared);
    // Plans keep the order and number of the inputs, but events are looked up by identifier. The
    // first input's own range would have given level 1 at 0 s and silence at 1 s; it gets the
    // events at 5 s and 6 s of the third input instead.
    EXPECT_EQ(plans[0].events, plans[2].events);
    expectEvents(plans[0].events, {c(0, 0), c(5, 0.5f), c(6, 0)});
    expectEvents(plans[1].events, {c(0, 0)});
}

TEST(AudioEnvelopePlanner, EventEqualityComparesCaseAndEveryField)
{
    EXPECT_EQ(c(1, 0.5f), c(1, 0.5f));
    // Both describe a level of 0.5 at 1 s, yet a ramp of no duration is not equal to a constant.
    EXPECT_NE(c(1, 0.5f), r(1, 0, 0.5f, 0.5f));
    const AudioVolumeEvent ramp = r(1, 2, 0.1f, 0.9f);
    EXPECT_EQ(ramp, r(1, 2, 0.1f, 0.9f));
    // Each of these differs from `ramp` in exactly one field, so an equality that skipped a field
    // would let one of them through.
    for (const AudioVolumeEvent &other : {r(1.5, 2, 0.1f, 0.9f), r(1, 2.5, 0.1f, 0.9f), r(1, 2, 0.2f, 0.9f), r(1, 2, 0.1f, 0.8f)})
        EXPECT_NE(ramp, other);
}
