/*
 * Checks rational time arithmetic and the track edits built on it. Times are a tick count over a
 * timescale, mostly 600 ticks a second, and compare by the moment they stand for rather than by
 * their fields. The track test is one running sequence on a single composition: later expectations
 * rely on the segments and track IDs that earlier steps left behind, so its steps cannot be
 * reordered freely. insertTimeRange() returns a false value on success and a true one when it
 * refuses.
 */
#include "platform/composition/MutableComposition.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quorvel {
namespace {

CompositionTime ticks(std::int64_t value, std::int32_t timescale = 600)
{
    return CompositionTime::make(value, timescale);
}

TEST(CompositionTime, SecondsRoundToTheNearestTickHalvesAwayFromZero)
{
    struct Case {
        const char *name;
        double seconds;
        std::int32_t timescale;
        std::int64_t value;
    };
    // 0.1004 * 600 is 60.24 and gives 60; 1.00041 * 60000 is 60024.6 and gives 60025. The two
    // halves go outward, to 1 and -1.
    const Case cases[] = {
        {"whole ticks", 1.5, 600, 900},       {"0.1004 s rounds down", 0.1004, 600, 60},
        {"half a tick up", 0.5 / 600, 600, 1}, {"half a tick down, negative", -0.5 / 600, 600, -1},
        {"audio timescale", 1.00041, 60000, 60025},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        const CompositionTime time = CompositionTime::fromSeconds(test.seconds, test.timescale);
        EXPECT_TRUE(time.valid);
        EXPECT_EQ(time.value, test.value);
        EXPECT_EQ(time.timescale, test.timescale);
    }
    EXPECT_FALSE(CompositionTime::fromSeconds(std::numeric_limits<double>::quiet_NaN()).valid);
    EXPECT_FALSE(CompositionTime::fromSeconds(std::numeric_limits<double>::infinity()).valid);
}

TEST(CompositionTime, ArithmeticIsExactAcrossTimescales)
{
    // Six hundred ticks of 1/600 s add up to exactly one second, with no drift.
    CompositionTime sum = CompositionTime::zero();
    for (int i = 0; i < 600; ++i)
        sum = sum + ticks(1);
    EXPECT_EQ(sum, ticks(1, 1));
    // 1/30 s is 20 ticks of 1/600 s, and one more makes 21.
    EXPECT_EQ(ticks(1, 30) + ticks(1, 600), ticks(21, 600));
    EXPECT_EQ(ticks(20, 600), ticks(1, 30));
    EXPECT_LT(ticks(599, 600), ticks(1, 1));
    // An invalid time sorts after even a very large valid one, and adding a valid time to it
    // leaves it invalid.
    EXPECT_GT(CompositionTime::invalid(), ticks(std::numeric_limits<std::int32_t>::max(), 1));
    EXPECT_FALSE((CompositionTime::invalid() + ticks(1)).valid);
    const CompositionTimeRange range{ticks(600), ticks(600)};
    EXPECT_TRUE(range.containsTime(ticks(600)));
    // The range runs from 600 to 1200 ticks with its end excluded, so adjoining ranges share no
    // moment.
    EXPECT_FALSE(range.containsTime(ticks(1200)));
}

CompositionSourceTrack tenSecondVideo(const QString &path = QStringLiteral("/clips/a.mp4"))
{
    return {path, CompositionMediaType::video, QSizeF(1920, 1080), QTransform(), ticks(6000)};
}

TEST(CompositionTracks, InsertionsFillGapsShiftLaterEditsAndScale)
{
    MutableComposition composition;
    MutableCompositionTrack *video = composition.addMutableTrack(CompositionMediaType::video);
    MutableCompositionTrack *audio = composition.addMutableTrack(CompositionMediaType::audio);
    ASSERT_TRUE(video && audio);
    EXPECT_EQ(video->trackID(), 1);
    EXPECT_EQ(audio->trackID(), 2);

    // A range placed after the end is reached by an empty edit.
    ASSERT_FALSE(video->insertTimeRange({ticks(0), ticks(600)}, tenSecondVideo(), ticks(1200)));
    ASSERT_EQ(video->segments().size(), 2);
    EXPECT_TRUE(video->segments()[0].isEmpty());
    EXPECT_EQ(video->segments()[0].target, (CompositionTimeRange{ticks(0), ticks(1200)}));
    // A range placed inside an edit splits it and moves what follows.
    ASSERT_FALSE(video->insertTimeRange({ticks(3000), ticks(300)}, tenSecondVideo(), ticks(600)));
    // The 300 ticks inserted at 600 split the gap: empty from 0 to 600, the new clip to 900, empty
    // again to 1500, then the first clip, moved from 1200 to 1500.
    ASSERT_EQ(video->segments().size(), 4);
    EXPECT_EQ(video->segments()[1].target, (CompositionTimeRange{ticks(600), ticks(300)}));
    EXPECT_EQ(video->segments()[3].target, (CompositionTimeRange{ticks(1500), ticks(600)}));
    EXPECT_EQ(video->duration(), ticks(2100));
    // Stretching the inserted range moves the later edits by the difference.
    video->scaleTimeRange({ticks(600), ticks(300)}, ticks(900));
    EXPECT_EQ(video->segments()[1].target, (CompositionTimeRange{ticks(600), ticks(900)}));
    // Only the target grows, from 300 to 900 ticks; the source range stays, so the material plays
    // at a third of its speed and the track gains 600 ticks.
    EXPECT_EQ(*video->segments()[1].source, (CompositionTimeRange{ticks(3000), ticks(300)}));
    EXPECT_EQ(video->duration(), ticks(2700));
    EXPECT_EQ(composition.duration(), ticks(2700));

    struct Case {
        const char *name;
        CompositionTimeRange range;
        CompositionSourceTrack source;
    };
    // The video source is 6000 ticks long, so 5800 + 600 = 6400 runs past its end. A refused
    // insertion must leave the number of segments unchanged.
    const Case refused[] = {
        {"other media type", {ticks(0), ticks(600)}, {QStringLiteral("a.wav"), CompositionMediaType::audio, {}, {}, ticks(6000)}},
        {"empty range", {ticks(0), ticks(0)}, tenSecondVideo()},
        {"past the source's end", {ticks(5800), ticks(600)}, tenSecondVideo()},
        {"before the source", {ticks(-10), ticks(100)}, tenSecondVideo()},
    };
    for (const Case &test : refused) {
        SCOPED_TRACE(test.name);
        const auto before = video->segments().size();
        EXPECT_TRUE(video->insertTimeRange(test.range, test.source, ticks(0)));
        EXPECT_EQ(video->segments().size(), before);
    }

    // Removed IDs are never handed out again.
    composition.removeTrack(2);
    EXPECT_EQ(composition.addMutableTrack(CompositionMediaType::audio)->trackID(), 3);
    // ID 1 still belongs to the video track, so asking for it yields no track and adds none.
    EXPECT_FALSE(composition.addMutableTrack(CompositionMediaType::video, 1));
    EXPECT_EQ(composition.tracks(CompositionMediaType::video).size(), 1);
}

} // namespace
} // namespace quorvel
