/*
 * Turns lists of track entries into per-track tables of filter, chroma key, clip effect and
 * opacity records, and checks which records appear, in what order and with what offsets. A test
 * shapes its segments first, wraps them with tableEntry, hands the entries to a table maker, with
 * or without transition plans, and looks the result up by track ID. The helpers build fresh values
 * and share no state, so the tests do not depend on one another.
 */
#include "CompositionTestSupport.h"

#include "Quorvel/editor/rendering/playback/CompositorSegmentTables.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using namespace quorvel::testing;
using namespace quorvel::CompositionBuilder;
using FilterType = VideoFilterModel::FilterType;

// The second argument is a length, not an end: secondsRange(3.5, 0.5) covers 3.5 to 4 s.
CompositionTimeRange secondsRange(double start, double duration)
{
    return {CompositionTime::fromSeconds(start), CompositionTime::fromSeconds(duration)};
}

// The time range is worked out here from the segment's start and duration, so a segment must have
// its final values before it is wrapped.
VideoTrackSegmentEntry tableEntry(TrackID trackID, const SegmentModel &segment)
{
    VideoTrackSegmentEntry entry;
    entry.trackID = trackID;
    entry.timeRange = secondsRange(segment.targetStart, segment.duration);
    entry.segment = segment;
    entry.source = VideoSourceGeometry(QSizeF(1920, 1080), QTransform());
    return entry;
}

// Gives the effect a new ID at each call, so two shakes of equal strength are still different
// effects.
ClipEffectModel shakeOf(double strength)
{
    ClipEffectModel effect;
    effect.id = QUuid::createUuid();
    effect.type = ClipEffectType::shake;
    effect.duration = 1;
    effect.parameters = {ClipEffectType::shake, strength};
    return effect;
}

// Which of a segment's settings reach the tables: one segment on track 1 at 0–4 s.
TEST(CompositorSegmentTables, NeutralAndInvisibleSettingsAreLeftOut)
{
    struct Case {
        const char *name;
        std::function<void(SegmentModel &)> shape;
        int filters, clipEffects, opacity; // records on track 1
    };
    // Some cases sit close to a cut-off on both sides: alpha 0.9995 counts as opaque and 0.998
    // does not, and a vignette of 0 is neutral at softness 0.6 but not at 0.5. A secondary value
    // keeps a contrast that would otherwise be dropped as neutral.
    const Case cases[] = {
        {"contrast 1.00005", [](SegmentModel &s) { s.filters = {{FilterType::contrast, 1.00005, std::nullopt}}; }, 0, 0, 0},
        {"contrast 1.00005 with a secondary value", [](SegmentModel &s) { s.filters = {{FilterType::contrast, 1.00005, 0.3}}; }, 1, 0, 0},
        {"vignette 0 at softness 0.6", [](SegmentModel &s) { s.filters = {{FilterType::vignette, 0, 0.6}}; }, 0, 0, 0},
        {"vignette 0 at softness 0.5", [](SegmentModel &s) { s.filters = {{FilterType::vignette, 0, 0.5}}; }, 1, 0, 0},
        {"a shake of strength 3", [](SegmentModel &s) { s.clipEffects = {shakeOf(3)}; }, 0, 1, 0},
        {"a shake of strength -1", [](SegmentModel &s) { s.clipEffects = {shakeOf(-1)}; }, 0, 0, 0},
        {"alpha 0.9995", [](SegmentModel &s) { s.transform.alpha = 0.9995; }, 0, 0, 0},
        {"alpha 0.998", [](SegmentModel &s) { s.transform.alpha = 0.998; }, 0, 0, 1},
        {"a faded image", [](SegmentModel &s) { s.type = AssetModelType::image; s.transform.alpha = 0.5; }, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SegmentModel segment = clipSegment(0, 4);
        c.shape(segment);
        const QList<VideoTrackSegmentEntry> entries{tableEntry(1, segment)};
        EXPECT_EQ(makeFilterSegments(entries, {}).value(1).size(), c.filters);
        EXPECT_EQ(makeClipEffectSegments(entries, {}).value(1).size(), c.clipEffects);
        const auto opacity = makeOpacitySegments(entries).value(1);
        ASSERT_EQ(opacity.size(), c.opacity);
        if (c.opacity) {
            EXPECT_EQ(opacity.first().alpha, 0.998);
        }
    }
}

// A dissolve from 3.5 s to 4 s between A (0–4 s) and B (3.5–7.5 s), B's entry on the incoming
// track 3 starting with the window, A's tail on the outgoing track 4.
TEST(CompositorSegmentTables, TransitionTracksCarryTheirEntriesAndTheWindowAfterThem)
{
    SegmentModel outgoing = clipSegment(0, 4);
    SegmentModel incoming = clipSegment(3.5, 4);
    // One filter, one key and one effect per segment mean one record per entry in each table, so a
    // count above the number of entries comes from the window.
    for (SegmentModel *segment : {&outgoing, &incoming}) {
        segment->filters = {{FilterType::brightness, 0.2, std::nullopt}};
        segment->chromaKeyConfig = ChromaKeyConfig{};
        segment->clipEffects = {shakeOf(0.5)};
    }
    const QList<VideoTrackSegmentEntry> entries{tableEntry(1, outgoing), tableEntry(1, incoming), tableEntry(3, incoming),
                                                tableEntry(4, outgoing)};
    TransitionRampPlan plan;
    plan.baseTrackID = 1;
    plan.incomingTrackID = 3;
    plan.outgoingTrackID = 4;
    plan.windowStart = 3.5;
    plan.windowEnd = 4;
    plan.duration = 0.5;
    // The plan carries its own clips, and the window's offsets are measured from them, not from
    // the entries.
    plan.outgoing = outgoing;
    plan.incoming = incoming;

    const auto filters = makeFilterSegments(entries, {plan});
    ASSERT_EQ(filters.value(3).size(), 2);
    // Same start: the entry's own record stays first, the window's follows.
    EXPECT_EQ(filters.value(3)[0].timeRange, secondsRange(3.5, 4));
    EXPECT_EQ(filters.value(3)[1].timeRange, secondsRange(3.5, 0.5));
    // The outgoing track's window starts after its entry and sorts after it.
    ASSERT_EQ(filters.value(4).size(), 2);
    EXPECT_EQ(filters.value(4)[0].timeRange, secondsRange(0, 4));
    EXPECT_EQ(filters.value(4)[1].timeRange, secondsRange(3.5, 0.5));
    EXPECT_EQ(filters.value(1).size(), 2) << "the base track has only its entries";
    EXPECT_EQ(makeChromaKeySegments(entries, {plan}).value(3).size(), 2);

    const auto effects = makeClipEffectSegments(entries, {plan});
    ASSERT_EQ(effects.value(4).size(), 2);
    // The offset is the window's start less the clip's start: 3.5 - 0 = 3.5 for the outgoing clip
    // and 3.5 - 3.5 = 0 for the incoming one.
    EXPECT_DOUBLE_EQ(effects.value(4)[1].clipLocalTimeOffset, 3.5) << "the outgoing clip is 3.5 s in";
    ASSERT_EQ(effects.value(3).size(), 2);
    EXPECT_DOUBLE_EQ(effects.value(3)[0].clipLocalTimeOffset, 0);
    EXPECT_DOUBLE_EQ(effects.value(3)[1].clipLocalTimeOffset, 0);

    // A window that opens before the incoming clip starts gives a negative offset, which sorts
    // the window's record ahead of the entry's at the same start.
    TransitionRampPlan early = plan;
    // Moving the plan's clip alone gives 3.5 - 3.6 = -0.1 for the window, while the entry, still
    // starting at 3.5 s, keeps its offset of 0.
    early.incoming.targetStart = 3.6;
    const auto earlier = makeClipEffectSegments({tableEntry(3, incoming)}, {early});
    ASSERT_EQ(earlier.value(3).size(), 2);
    EXPECT_NEAR(earlier.value(3)[0].clipLocalTimeOffset, -0.1, 1e-9);
    EXPECT_DOUBLE_EQ(earlier.value(3)[1].clipLocalTimeOffset, 0);

    // A plan of no length adds no window records; the entries keep theirs.
    TransitionRampPlan instant = plan;
    // The window still spans 3.5 to 4 s here, so it is the duration alone that decides.
    instant.duration = 0;
    EXPECT_EQ(makeFilterSegments(entries, {instant}).value(3).size(), 1);
    EXPECT_EQ(makeChromaKeySegments(entries, {instant}).value(4).size(), 1);
    EXPECT_EQ(makeClipEffectSegments(entries, {instant}).value(3).size(), 1);
}

TEST(CompositorSegmentTables, EachTracksRecordsComeInStartOrder)
{
    // Entries go in at 6, 0 and 3 s, so the order 0, 3, 6 has to come from sorting. The alpha of
    // 0.5 set below is what gives them records at all.
    SegmentModel late = clipSegment(6, 2), early = clipSegment(0, 2), middle = clipSegment(3, 2);
    for (SegmentModel *segment : {&late, &early, &middle})
        segment->transform.alpha = 0.5;
    const auto opacity = makeOpacitySegments({tableEntry(2, late), tableEntry(2, early), tableEntry(2, middle)});
    ASSERT_EQ(opacity.value(2).size(), 3);
    EXPECT_EQ(opacity.value(2)[0].timeRange.start, CompositionTime::fromSeconds(0));
    EXPECT_EQ(opacity.value(2)[1].timeRange.start, CompositionTime::fromSeconds(3));
    EXPECT_EQ(opacity.value(2)[2].timeRange.start, CompositionTime::fromSeconds(6));
    // contains() is asked here because value(1) would look the same for a missing key and an empty
    // list.
    EXPECT_FALSE(opacity.contains(1)) << "a track without records has no key";
}

} // namespace
} // namespace quorvel
