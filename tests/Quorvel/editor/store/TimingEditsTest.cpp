/*
 * Drives resizing, retiming, splitting and source timing updates through an editor store, using
 * timelines written as text. A test loads a timeline, adjusts source ranges or assets directly in
 * the model, performs one edit, then compares the rendered tracks, the history label and sometimes
 * the history size. Clips on the spine ripple what follows them, whereas clips on connected tracks
 * are bounded by their neighbours. The direct adjustments reset the history, so that only the edit
 * under test is recorded.
 */
#include "TimelineEditingFixture.h"

#include <cmath>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

struct TimingEdits : TimelineEditing {
    // Gives the identity of the toast now showing, so a test can tell a new one from an older one
    // with the same text.
    std::optional<QUuid> toastID() const
    {
        return store.toasts().request() ? std::optional(store.toasts().request()->id) : std::nullopt;
    }
    // A video asset of `seconds` that the clip `label` plays.
    void giveAsset(const char *label, double seconds)
    {
        AssetModel asset;
        asset.assetKey = QUuid::createUuid();
        asset.type = AssetModelType::video;
        asset.duration = seconds;
        store.assetList().setFallbackAssets({asset});
        QList<TrackRowModel> tracks = store.tracks();
        // The tracks are edited as a local copy and take effect only through setTracks.
        for (TrackRowModel &t : tracks)
            if (const std::optional<qsizetype> index = t.indexOfSegment(id(label)))
                t.segments[*index].assetKey = asset.assetKey;
        store.setTracks(tracks);
        store.history().resetYAMLHistory();
    }
    // Changes only the source range and speed. Position and length on the timeline stay as loaded,
    // so the two may disagree, and some tests rely on that.
    void setSource(const char *label, double start, std::optional<double> end, double speed = 1)
    {
        QList<TrackRowModel> tracks = store.tracks();
        for (TrackRowModel &t : tracks)
            if (const std::optional<qsizetype> index = t.indexOfSegment(id(label))) {
                t.segments[*index].sourceStart = start;
                t.segments[*index].sourceEnd = end;
                t.segments[*index].speed = speed;
            }
        store.setTracks(tracks);
        store.history().resetYAMLHistory();
    }
};

// ---- Resizing ---------------------------------------------------------------------------------------

TEST_F(TimingEdits, ResizeKeepsTheNarrowestDrawableClip)
{
    // 30 fps, 100 points per second, 8 points: one frame is shorter than the 0.08 s the lanes draw.
    load("video main: A 0-10 | text T: t 2-4");
    store.viewport().setPixelsPerSecond(100);
    store.timing().setMinSegmentWidth(8);
    // The requested 0.01 s is not refused but raised to 8 / 100 = 0.08 s.
    EXPECT_TRUE(store.timing().resizeSegment(id("t"), 2, 0.01));
    EXPECT_NEAR(current("t").duration, 0.08, 1e-9);
    EXPECT_EQ(label(), "Resize Segment");
}

TEST_F(TimingEdits, ResizeIsBoundedByNeighboursAndSource)
{
    struct Case {
        const char *name;
        bool withAsset;
        bool magnetic;
        double requestedEnd;
        const char *expected;
    };
    // A clip playing source 1-4 of a 10 s asset at 2-5, the next clip at 8 (6 s after its start).
    for (const Case &c : {
             // The asset leaves 10 - 1 = 9 s of media from the clip's source start, more than the
             // 6 s up to the next clip, so the neighbour decides. Without the asset only source
             // 1-4 is known, which is the 3 s the clip already has.
             Case{"the next clip stops an off-spine extension", true, true, 12, "B: b 2-8 n 8-9"},
             Case{"without the asset its own source end is the limit", false, true, 12, "B: b 2-5 n 8-9"},
             Case{"the asset allows what the next clip allows", true, true, 7, "B: b 2-7 n 8-9"},
         }) {
        SCOPED_TRACE(c.name);
        load("video main: A 0-20 | video B: b 2-5 n 8-9");
        setSource("b", 1, 4);
        if (c.withAsset)
            giveAsset("b", 10);
        const bool performed = store.timing().resizeSegment(id("b"), 2, c.requestedEnd - 2);
        EXPECT_EQ(trackText("B"), c.expected);
        // Without the asset the length is cut back to the present 3 s, so nothing changes and the
        // call reports false.
        EXPECT_EQ(performed, c.withAsset);
    }
}

TEST_F(TimingEdits, RightExtensionOfASpineClipRipplesPastTheNextClip)
{
    load("text T: t 4-5 | video main: A 0-4 B 4-6");
    giveAsset("A", 10);
    EXPECT_TRUE(store.timing().resizeSegment(id("A"), 0, 5));
    // A grows by 1 s, so B moves from 4 to 5, and the text clip that starts along with B moves by
    // the same second.
    EXPECT_EQ(rendered(), "T: t 5-6 | main: A 0-5 B 5-7");
    EXPECT_EQ(label(), "Resize Segment (Ripple)");

    // Off the magnetic timeline the next clip is a hard limit.
    const LaunchEnvironment::ScopedOverride classic(kClassic);
    load("video main: A 0-4 B 4-6");
    giveAsset("A", 10);
    // B starts exactly where A ends, which leaves no room at all, so the request comes to nothing.
    EXPECT_FALSE(store.timing().resizeSegment(id("A"), 0, 5));
}

TEST_F(TimingEdits, HeadDragOfASpineClipTrimsItsMediaInPlace)
{
    // A spine clip at 10 s, 5 s long, showing source 2-7: dragging its head to 11 s.
    load("text T: t 15-16 u 12-13 | video main: P 0-10 A 10-15 B 15-17");
    setSource("A", 2, 7);
    // Start 11 with length 4 keeps the old end at 15, which marks this as a drag of the head. The
    // clip stays at 10 and loses its first second of media, so its source start goes from 2 to 3.
    // B closes up from 15 to 14 and t goes with it, while u, lying over A, keeps its time.
    EXPECT_TRUE(store.timing().resizeSegment(id("A"), 11, 4));
    EXPECT_EQ(rendered(), "T: u 12-13 t 14-15 | main: P 0-10 A 10-14 B 14-16");
    EXPECT_DOUBLE_EQ(current("A").sourceStart, 3);
    EXPECT_DOUBLE_EQ(current("A").sourceEnd.value_or(0), 7);
    EXPECT_EQ(label(), "Trim Segment Head (Ripple)");

    // The same drag on a connected clip moves its start.
    load("video main: P 0-20 | video B: A 10-15");
    setSource("A", 2, 7);
    EXPECT_TRUE(store.timing().resizeSegment(id("A"), 11, 4));
    EXPECT_EQ(trackText("B"), "B: A 11-15");
    EXPECT_EQ(label(), "Resize Segment");
}

TEST_F(TimingEdits, ResizeRefusalsRecordNothing)
{
    load("video main: A 0-4 | text T: t 1-2");
    // A change of 1e-7 s counts as no change. This call, the unknown id and the NaN start must
    // leave the history at the single entry present after loading.
    EXPECT_FALSE(store.timing().resizeSegment(id("t"), 1, 1.0000001));
    EXPECT_FALSE(store.timing().resizeSegment(QUuid::createUuid(), 1, 2));
    EXPECT_FALSE(store.timing().resizeSegment(id("t"), NAN, 2));
    EXPECT_EQ(historySize(), 1);

    // A text clip has no source limit: its source end follows its new length.
    EXPECT_TRUE(store.timing().resizeSegment(id("t"), 1, 30));
    EXPECT_DOUBLE_EQ(current("t").duration, 30);
    EXPECT_DOUBLE_EQ(current("t").sourceEnd.value_or(0), 30);
}

// ---- Retiming -----------------------------------------------------------------------------------------

TEST_F(TimingEdits, RetimeKeepsTheSpeedBetweenATenthAndTwentyTimes)
{
    struct Case {
        const char *name;
        TimelineTrimEdge edge;
        double start;
        double duration;
        const char *expected;
        double speed;
        bool limited;
    };
    // A 2 s clip at 10 s on a connected track; the next clip at 20 s, the previous one ends at 9 s.
    for (const Case &c : {
             // Speed is the 2 s of media divided by the new length. A length of 0.05 s would need
             // speed 40, so it is held at 20 and lasts 0.1 s. The 30 s request stops at the next
             // clip after 10 s, giving 0.2, which is still above the lowest speed. On the left
             // edge the end stays at 12: a start of 11 leaves 1 s at speed 2, and a start of 5
             // stops at 9, leaving 3 s at speed 2/3.
             Case{"squeezed to the fastest", TimelineTrimEdge::right, 10, 0.05, "B: p 8-9 c 10-10.1 n 20-21", 20, false},
             Case{"stretched to the slowest", TimelineTrimEdge::right, 10, 30, "B: p 8-9 c 10-20 n 20-21", 0.2, true},
             Case{"the left edge keeps the end", TimelineTrimEdge::left, 11, 0, "B: p 8-9 c 11-12 n 20-21", 2, false},
             Case{"the left edge stops at the previous clip", TimelineTrimEdge::left, 5, 0, "B: p 8-9 c 9-12 n 20-21",
                  2.0 / 3, true},
         }) {
        SCOPED_TRACE(c.name);
        load("video main: M 0-30 | video B: p 8-9 c 10-12 n 20-21");
        // For the left edge the length comes from the start and the fixed end, so the 0 passed as
        // duration has no influence.
        const quorvel::TimingEdits::RetimeResult result = store.timing().retimeSegment(id("c"), c.edge, c.start, c.duration);
        EXPECT_TRUE(result.performed);
        // The flag reports a stop at a neighbouring clip. Reaching the top speed shortens the
        // request too, but does not set it.
        EXPECT_EQ(result.limited, c.limited);
        EXPECT_EQ(trackText("B"), c.expected);
        EXPECT_NEAR(current("c").speed, c.speed, 1e-9);
        EXPECT_EQ(label(), "Retime Segment");
    }
}

TEST_F(TimingEdits, RetimeOnTheSpineRipplesAndRefusesWhatItCannotRetime)
{
    load("text T: t 2-3 | video main: A 0-2 B 2-4");
    EXPECT_TRUE(store.timing().retimeSegment(id("A"), TimelineTrimEdge::right, 0, 4).performed);
    // Two seconds of media spread over four halve the speed, and both B and the text clip above
    // its start move 2 s later.
    EXPECT_EQ(rendered(), "T: t 4-5 | main: A 0-4 B 4-6");
    EXPECT_EQ(label(), "Retime Segment (Ripple)");

    load("video main: A 0-2 | text T: t 0-2");
    const qsizetype before = historySize();
    EXPECT_FALSE(store.timing().retimeSegment(id("t"), TimelineTrimEdge::right, 0, 1).performed); // text
    EXPECT_FALSE(store.timing().retimeSegment(id("A"), TimelineTrimEdge::right, 0, 2).performed);  // same speed
    EXPECT_FALSE(store.timing().retimeSegment(id("A"), TimelineTrimEdge::right, 0, NAN).performed);
    // An empty source range would give speed 0 at any length, so there is nothing to retime.
    setSource("A", 1, 1);
    EXPECT_FALSE(store.timing().retimeSegment(id("A"), TimelineTrimEdge::right, 0, 1).performed); // no media span
    EXPECT_EQ(historySize(), before);
}

// ---- Splitting ----------------------------------------------------------------------------------------

TEST_F(TimingEdits, SplitDividesTheSourceAtTheCut)
{
    // 10-14 s at speed 2 from source 1 s, no stored end (9 s), a 6 s asset.
    load("video main: A 10-14");
    setSource("A", 1, std::nullopt, 2);
    giveAsset("A", 6);
    store.timing().splitSegment(id("A"), 12);
    const TrackRowModel &track = store.tracks().first();
    ASSERT_EQ(track.segments.size(), 2);
    const SegmentModel &left = track.segments[0];
    const SegmentModel &right = track.segments[1];
    // The cut is 2 s into the clip, and at speed 2 that uses 4 s of media, so the source divides
    // at 1 + 4 = 5. With no stored end, the right half gets the one implied by the length, 1 + 4 *
    // 2 = 9, even though the asset lasts only 6 s.
    EXPECT_EQ(std::tuple(left.targetStart, left.duration, left.sourceStart, left.sourceEnd.value_or(-1)),
              std::tuple(10.0, 2.0, 1.0, 5.0));
    EXPECT_EQ(std::tuple(right.targetStart, right.duration, right.sourceStart, right.sourceEnd.value_or(-1)),
              std::tuple(12.0, 2.0, 5.0, 9.0));
    // Both halves get new ids and the original id disappears. The history entry still names it,
    // first, followed by the left and right halves.
    EXPECT_FALSE(store.segment(id("A")));
    EXPECT_NE(left.id, right.id);
    EXPECT_EQ(label(), "Split Segment");
    EXPECT_EQ(store.history().yamlHistory().last().affectedSegmentIDs, (QList<QUuid>{id("A"), left.id, right.id}));
}

TEST_F(TimingEdits, SplitHalvesRespectMarginsAndSource)
{
    load("video main: A 0-4");
    const SegmentModel a = timeline.segment("A");
    // A cut must be at least 1 ms away from both ends; 0.0005 and 3.9995 are each half a
    // millisecond from one.
    EXPECT_FALSE(store.timing().splitHalves(a, 0.0005));
    EXPECT_FALSE(store.timing().splitHalves(a, 3.9995));
    EXPECT_FALSE(store.timing().splitHalves(a, NAN));
    const auto middle = store.timing().splitHalves(a, 2);
    ASSERT_TRUE(middle);
    EXPECT_DOUBLE_EQ(middle->first.duration, middle->second.duration);

    // A stored source end below what the length plays: the cut slides back to the media's end.
    SegmentModel short_ = a;
    // Media up to 3 s fills only the first 3 s of the 4 s clip, so a cut at 3.5 moves to 3.
    short_.sourceEnd = 3;
    const auto moved = store.timing().splitHalves(short_, 3.5);
    ASSERT_TRUE(moved);
    EXPECT_DOUBLE_EQ(moved->second.targetStart, 3);
    short_.sourceEnd = 0.0005;
    EXPECT_FALSE(store.timing().splitHalves(short_, 2)); // the slid cut lands within 1 ms of the start

    // A text clip is not bounded by media, and both halves keep everything else.
    SegmentModel title = a;
    title.type = AssetModelType::text;
    // The source end of 1 lies well before the cut at 3. A video clip would have its cut pulled
    // back to it, but for text it stays where it was asked for.
    title.sourceEnd = 1;
    title.anchoredToSegmentID = QUuid::createUuid();
    const auto text = store.timing().splitHalves(title, 3);
    ASSERT_TRUE(text);
    EXPECT_DOUBLE_EQ(text->second.targetStart, 3);
    EXPECT_EQ(text->second.anchoredToSegmentID, title.anchoredToSegmentID);
}

// ---- Source range and speed -----------------------------------------------------------------------------

TEST_F(TimingEdits, TimingUpdateIsCutToTheAssetAndTheRoom)
{
    struct Case {
        const char *name;
        const char *timeline;
        double sourceStart;
        double sourceEnd;
        double speed;
        double expectedSourceEnd;
        double expectedDuration;
        bool toast;
    };
    // The clip c plays source 2-6 of a 10 s asset.
    for (const Case &c : {
             // Source 2-12 is cut to the asset's end at 10, leaving 8 s. At speed 2 the 5 s of
             // room could hold 10 s of source, so the asset is again the tighter limit: (10 - 2) /
             // 2 = 4 s. A source end before the start is raised to it, leaving length 0. Speed 0
             // is raised to 0.01 and start -3 to 0, so 1 s of source lasts 100 s.
             Case{"the asset ends first", "video main: M 0-30 | video B: c 0-4", 2, 12, 1, 10, 8, true},
             Case{"room 5 s at speed 2", "video main: M 0-30 | video B: c 0-4 n 5-6", 2, 12, 2, 10, 4, true},
             Case{"a source end before the start", "video main: M 0-30 | video B: c 0-4", 3, 1, 1, 3, 0, false},
             Case{"speed and start raised", "video main: M 0-30 | video B: c 0-4", -3, 1, 0, 1, 100, false},
         }) {
        SCOPED_TRACE(c.name);
        load(c.timeline);
        setSource("c", 2, 6);
        giveAsset("c", 10);
        const std::optional<QUuid> before = toastID();
        store.timing().updateSegmentTiming(id("c"), c.sourceStart, c.sourceEnd, c.speed);
        EXPECT_NEAR(current("c").sourceEnd.value_or(-1), c.expectedSourceEnd, 1e-9);
        EXPECT_NEAR(current("c").duration, c.expectedDuration, 1e-9);
        // The message from an earlier row may still be showing, so the text alone proves nothing;
        // the id must have changed as well.
        EXPECT_EQ(toastID() != before && toast() == "Clip limited by timeline or asset length", c.toast);
        EXPECT_EQ(label(), "Update Segment Timing");
    }
}

TEST_F(TimingEdits, TimingUpdateOnTheSpineRipplesAndAnUnchangedOneCommitsNothing)
{
    load("text T: t 4-5 | video main: A 0-4 B 4-6");
    setSource("A", 0, 4);
    giveAsset("A", 10);
    store.timing().updateSegmentTiming(id("A"), 0, 6, 1);
    // A grows from 4 to 6 s, and B and the text clip above its start both move by those 2 s.
    EXPECT_EQ(rendered(), "T: t 6-7 | main: A 0-6 B 6-8");
    EXPECT_EQ(label(), "Update Segment Timing (Ripple)");

    // Counted after the first update, so that repeating the same values and naming an unknown clip
    // can be shown to add no entry.
    const qsizetype before = historySize();
    store.timing().updateSegmentTiming(id("A"), 0, 6, 1);
    store.timing().updateSegmentTiming(QUuid::createUuid(), 0, 6, 1);
    EXPECT_EQ(historySize(), before);
    EXPECT_TRUE(toast().isEmpty());
}

} // namespace
