/*
 * Checks timeline snapshots as values: which differences equality and hash notice, what the
 * defaults are, and what each edit returns. Edits leave their source unchanged and give back a new
 * snapshot whose story projection matches its new tracks. The first tests change fields directly
 * on copies, which bypasses that rebuilding and isolates one field at a time; the fixture tests go
 * through the edit methods or the equivalent edit values passed to applying.
 */
#include "TimelineTestTracks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

// Two lanes with every optional field of one clip filled, so each change below is a real change.
TimelineSnapshot richSnapshot()
{
    // A case that resets or alters an optional field would change nothing if the field were empty
    // here. Give a new optional field a value here when adding a case for it.
    TimelineSegmentSnapshot clip = clipAt(1, 4, QStringLiteral("text"), orderedID(1));
    clip.sourceStart = 0.5;
    clip.sourceEnd = 4.5;
    clip.assetDuration = 9;
    clip.assetURL = QStringLiteral("/work/a.mov");
    clip.assetContentHash = QStringLiteral("abc");
    clip.text = QStringLiteral("Hello");
    clip.fontName = QStringLiteral("Inter");
    clip.fontSize = 54;
    clip.backgroundColorHex = QStringLiteral("#000000");
    clip.backgroundAlpha = 0.5;
    clip.transitionName = QStringLiteral("Dissolve");
    clip.transitionDuration = 0.5;
    clip.clipEffects = {ClipEffectModel{orderedID(9), ClipEffectType::shake, 0, 1, {ClipEffectType::shake, 0.5}}};
    clip.featureZoomDuration = 2;
    TimelineSnapshot snapshot = snapshotOf({laneOf(QStringLiteral("main"), QStringLiteral("video"),
                                                   {clipAt(0, 5, QStringLiteral("video"), orderedID(2))}, 0, orderedID(3)),
                                            laneOf(QStringLiteral("Titles"), QStringLiteral("text"), {clip}, 1, orderedID(4))});
    // Set after the snapshot is built, because the selectedStorylineEdge case writes through this
    // optional and needs it to hold a value.
    snapshot.selectedStorylineEdge = TimelineStorylineEdge{TimelineStorylineEdge::Side::trailing, 5, orderedID(2), {}};
    return snapshot;
}

// Returns a reference into the snapshot, so assigning to it edits that snapshot. It relies on the
// layout of richSnapshot, with the titles lane second and one clip in it. QList detaches on this
// non-const access, so a copy can be changed without touching the snapshot it came from.
TimelineSegmentSnapshot &titleClip(TimelineSnapshot &s)
{
    return s.tracks[1].segments[0];
}

TEST(TimelineSnapshotTest, EveryFieldTakesPartInEqualityAndHash)
{
    using Change = std::function<void(TimelineSnapshot &)>;
    // A new field of a segment, track or snapshot needs a row of its own; nothing here notices a
    // field that is missing from the table.
    struct Case {
        const char *name;
        Change change;
    };
    const Case cases[] = {
        {"segment id", [](auto &s) { titleClip(s).id = orderedID(7); }},
        {"segment name", [](auto &s) { titleClip(s).name = QStringLiteral("Other"); }},
        {"segment type", [](auto &s) { titleClip(s).type = QStringLiteral("caption"); }},
        {"start", [](auto &s) { titleClip(s).start = 1.5; }},
        {"duration", [](auto &s) { titleClip(s).duration = 3; }},
        {"sourceStart", [](auto &s) { titleClip(s).sourceStart = 0.25; }},
        {"sourceEnd", [](auto &s) { titleClip(s).sourceEnd.reset(); }},
        {"speed", [](auto &s) { titleClip(s).speed = 2; }},
        {"trimDragMode", [](auto &s) { titleClip(s).trimDragMode = EditorStore::DragMode::speed; }},
        {"assetDuration", [](auto &s) { titleClip(s).assetDuration = 8; }},
        {"assetURL", [](auto &s) { titleClip(s).assetURL = QStringLiteral("/work/b.mov"); }},
        {"assetContentHash", [](auto &s) { titleClip(s).assetContentHash.reset(); }},
        {"segment isSelected", [](auto &s) { titleClip(s).isSelected = true; }},
        {"text", [](auto &s) { titleClip(s).text = QStringLiteral("Hallo"); }},
        {"fontName", [](auto &s) { titleClip(s).fontName = QStringLiteral("Mono"); }},
        {"fontSize", [](auto &s) { titleClip(s).fontSize = 55; }},
        {"backgroundColorHex", [](auto &s) { titleClip(s).backgroundColorHex = QStringLiteral("#FFFFFF"); }},
        {"backgroundAlpha", [](auto &s) { titleClip(s).backgroundAlpha = 0.6; }},
        {"transitionName", [](auto &s) { titleClip(s).transitionName = QStringLiteral("Wipe"); }},
        {"transitionDuration", [](auto &s) { titleClip(s).transitionDuration = 1; }},
        {"clipEffects", [](auto &s) { titleClip(s).clipEffects[0].parameters.strength = 0.75; }},
        {"hasFeatureZoom", [](auto &s) { titleClip(s).hasFeatureZoom = true; }},
        {"featureZoomDuration", [](auto &s) { titleClip(s).featureZoomDuration = 3; }},
        {"isRecordingOverlay", [](auto &s) { titleClip(s).isRecordingOverlay = true; }},
        {"isNativeFit", [](auto &s) { titleClip(s).isNativeFit = true; }},
        {"track id", [](auto &s) { s.tracks[1].id = orderedID(8); }},
        {"track name", [](auto &s) { s.tracks[1].name = QStringLiteral("Words"); }},
        {"track zIndex", [](auto &s) { s.tracks[1].zIndex = 2; }},
        {"track type", [](auto &s) { s.tracks[1].type = QString(); }},
        {"track segments", [](auto &s) { s.tracks[1].segments.append(clipAt(6, 1, QStringLiteral("text"), orderedID(5))); }},
        {"track isSelected", [](auto &s) { s.tracks[1].isSelected = true; }},
        {"track isMuted", [](auto &s) { s.tracks[1].isMuted = true; }},
        {"track isHidden", [](auto &s) { s.tracks[1].isHidden = true; }},
        {"storyProjection", [](auto &s) { s.storyProjection.gaps.clear(); s.storyProjection.connections.clear(); }},
        {"selectedStorylineEdge", [](auto &s) { s.selectedStorylineEdge->boundaryTime = 4; }},
        {"framesPerSecond", [](auto &s) { s.framesPerSecond = 24; }},
        {"pixelsPerSecond", [](auto &s) { s.pixelsPerSecond = 121; }},
        {"trackHeight", [](auto &s) { s.trackHeight = 40; }},
        {"trackCornerRadius", [](auto &s) { s.trackCornerRadius = 6; }},
        {"segmentCornerRadius", [](auto &s) { s.segmentCornerRadius = 4; }},
        {"minSegmentWidth", [](auto &s) { s.minSegmentWidth = 8; }},
        {"sidebarWidth", [](auto &s) { s.sidebarWidth = 0; }},
        {"projectDuration", [](auto &s) { s.projectDuration = 12; }},
    };
    const TimelineSnapshot base = richSnapshot();
    // The storyProjection case only clears lists, so it needs a projection with something in it to
    // be a real change.
    ASSERT_FALSE(base.storyProjection.anchors().isEmpty());
    ASSERT_EQ(base, richSnapshot()) << "built twice alike, equal";
    // Equal snapshots must have equal hashes. They are built separately, so the hash cannot depend
    // on addresses.
    ASSERT_EQ(qHash(base), qHash(richSnapshot()));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a new copy, so changes do not add up and a failure points to the
        // one field named in the trace.
        TimelineSnapshot changed = base;
        c.change(changed);
        EXPECT_NE(changed, base);
        // Stricter than a hash has to be, since unequal values may collide. It holds for these
        // fixed values and catches a field that is left out of the hash.
        EXPECT_NE(qHash(changed), qHash(base));
    }
}

TEST(TimelineSnapshotTest, NumbersCompareByValue)
{
    TimelineSnapshot negativeZero = richSnapshot();
    // The two zeros compare equal but differ in their sign bit, so a hash over the raw bytes would
    // break the rule that equal values hash alike.
    titleClip(negativeZero).sourceStart = -0.0;
    TimelineSnapshot positiveZero = richSnapshot();
    titleClip(positiveZero).sourceStart = 0.0;
    EXPECT_EQ(negativeZero, positiveZero);
    EXPECT_EQ(qHash(negativeZero), qHash(positiveZero));

    TimelineSnapshot withNaN = richSnapshot();
    titleClip(withNaN).fontSize = std::numeric_limits<double>::quiet_NaN();
    // NaN is unequal to itself, and the snapshot has to follow. Both sides are the same object, so
    // a comparison with a shortcut for identical addresses or shared list data would fail here.
    EXPECT_NE(withNaN, withNaN) << "applied every time it is published";
}

TEST(TimelineSnapshotTest, TheEmptySnapshotAndTheTrimEdgeTexts)
{
    const TimelineSnapshot &empty = TimelineSnapshot::empty();
    EXPECT_TRUE(empty.tracks.isEmpty());
    EXPECT_EQ(empty.storyProjection, TimelineStoryProjection::empty());
    EXPECT_FALSE(empty.selectedStorylineEdge);
    // These defaults are pinned exactly, so changing one means changing it here as well.
    EXPECT_EQ(empty.framesPerSecond, 30);
    EXPECT_EQ(empty.pixelsPerSecond, 120);
    EXPECT_EQ(empty.trackHeight, 58);
    EXPECT_EQ(empty.trackCornerRadius, 12);
    EXPECT_EQ(empty.segmentCornerRadius, 8);
    EXPECT_EQ(empty.minSegmentWidth, 44);
    EXPECT_EQ(empty.sidebarWidth, 156);
    EXPECT_EQ(empty.projectDuration, 0);

    EXPECT_EQ(toRaw(TimelineTrimEdge::left), QStringLiteral("left"));
    EXPECT_EQ(toRaw(TimelineTrimEdge::right), QStringLiteral("right"));
    EXPECT_EQ(fromRaw<TimelineTrimEdge>(u"right"), TimelineTrimEdge::right);
    EXPECT_EQ(fromRaw<TimelineTrimEdge>(u"left"), TimelineTrimEdge::left);
    // Matching is case sensitive, and an unknown text gives an empty optional, not a default edge.
    EXPECT_FALSE(fromRaw<TimelineTrimEdge>(u"Left"));
    EXPECT_FALSE(fromRaw<TimelineTrimEdge>(u""));
}

// ---- Edits ----------------------------------------------------------------------------------------

struct SnapshotEditFixture : ::testing::Test {
    // The main lane is filled without gaps: a from 0 to 4, b from 4 to 6, c from 6 to 9. The
    // title, 2 to 4, lies over a on its own lane.
    TimelineSegmentSnapshot a = clipAt(0, 4, QStringLiteral("video"), orderedID(1));
    TimelineSegmentSnapshot b = clipAt(4, 2, QStringLiteral("video"), orderedID(2));
    TimelineSegmentSnapshot c = clipAt(6, 3, QStringLiteral("video"), orderedID(3));
    TimelineSegmentSnapshot title = clipAt(2, 2, QStringLiteral("text"), orderedID(4));
    TimelineTrackSnapshot mainLane = laneOf(QStringLiteral("main"), QStringLiteral("video"), {a, b, c}, 0, orderedID(10));
    TimelineTrackSnapshot titles = laneOf(QStringLiteral("Titles"), QStringLiteral("text"), {title}, 1, orderedID(11));
    // Has to be declared after the lanes it is built from, as they follow the clips they hold.
    TimelineSnapshot base = snapshotOf({mainLane, titles});

    // Gives the ids in stored order, not sorted by start, so the tests can see where an edit put a
    // segment.
    static QList<QUuid> ids(const TimelineTrackSnapshot &track)
    {
        QList<QUuid> out;
        for (const auto &segment : track.segments)
            out.append(segment.id);
        return out;
    }
};

TEST_F(SnapshotEditFixture, MovingPlacesAfterEqualStartsAndLeavesTheSourceAlone)
{
    const TimelineSnapshot unknown = base.movingSegment(orderedID(99), mainLane.id, 3);
    EXPECT_EQ(unknown, base) << "an id no track holds changes nothing";

    // The segment is taken off its lane even though the destination does not exist, so a caller
    // with a wrong track id loses it from the result. The projection drops its connection too.
    const TimelineSnapshot lost = base.movingSegment(title.id, orderedID(98), 1);
    EXPECT_TRUE(lost.tracks[1].segments.isEmpty()) << "a destination no track has drops the segment";
    EXPECT_FALSE(lost.storyProjection.connectedSegmentIDs().contains(title.id));

    // The title gets the same start as b, 4, and is placed after it but before c at 6. The overlap
    // with b is allowed: nothing is pushed aside.
    const TimelineSnapshot equalStart = base.movingSegment(title.id, mainLane.id, 4);
    EXPECT_EQ(ids(equalStart.tracks[0]), (QList<QUuid>{a.id, b.id, title.id, c.id}));
    EXPECT_EQ(equalStart.tracks[0].segments[2].start, 4);
    EXPECT_EQ(equalStart.tracks[0].segments[2].duration, 2) << "only the start changes";
    // The title counts as part of the primary storyline once it is on the main lane, so the
    // projection was rebuilt from the moved tracks.
    EXPECT_TRUE(equalStart.storyProjection.primaryStorylineSegmentIDs.contains(title.id));

    // Moving within one lane follows the same rule: a now shares its start of 6 with c and goes
    // after it, to the end.
    const TimelineSnapshot later = base.movingSegment(a.id, mainLane.id, 6);
    EXPECT_EQ(ids(later.tracks[0]), (QList<QUuid>{b.id, c.id, a.id}));
    EXPECT_EQ(ids(base.tracks[0]), (QList<QUuid>{a.id, b.id, c.id})) << "the source is untouched";

    EXPECT_EQ(base.applying(TimelineSnapshotMoveSegment{a.id, mainLane.id, 6}), later);
}

TEST_F(SnapshotEditFixture, InsertingClampsTheIndexAndRemovingTakesEveryCopy)
{
    // It starts at 20, later than every clip on the lane. Placing by start would put it last each
    // time, so the cases with index 0 and 1 show that the index decides.
    const TimelineSegmentSnapshot extra = clipAt(20, 1, QStringLiteral("video"), orderedID(5));
    struct Case {
        const char *name;
        std::optional<qsizetype> index;
        qsizetype expectedAt;
    };
    // The lane holds three clips, so valid places are 0 to 3: -3 becomes 0 and 99 becomes 3. No
    // index means the end.
    for (const Case &c : {Case{"negative", -3, 0}, Case{"beyond", 99, 3}, Case{"none", std::nullopt, 3}, Case{"inside", 1, 1}}) {
        SCOPED_TRACE(c.name);
        const TimelineSnapshot inserted = base.applying(TimelineSnapshotInsertSegment{extra, mainLane.id, c.index});
        EXPECT_EQ(ids(inserted.tracks[0]).indexOf(extra.id), c.expectedAt);
    }
    // With no such track the segment is simply not inserted, and the projection still matches the
    // unchanged tracks.
    const TimelineSnapshot nowhere = base.insertingSegment(extra, orderedID(97), 0);
    EXPECT_EQ(nowhere.tracks, base.tracks);
    EXPECT_EQ(nowhere.storyProjection, TimelineStoryProjection::build(base.tracks));

    // Puts a second segment with the id of a on the titles lane, so one id is on two tracks and
    // the removal has to search them all.
    TimelineSnapshot twice = base.insertingSegment(a, titles.id, std::nullopt);
    ASSERT_EQ(twice.tracks[1].segments.size(), 2);
    const TimelineSnapshot removed = twice.applying(TimelineSnapshotRemoveSegment{a.id});
    EXPECT_EQ(ids(removed.tracks[0]), (QList<QUuid>{b.id, c.id}));
    EXPECT_EQ(ids(removed.tracks[1]), (QList<QUuid>{title.id}));
}

TEST_F(SnapshotEditFixture, AnEditNamesThePrimaryTrackMainUnlessATrackIsAlreadyCalledSo)
{
    TimelineTrackSnapshot story = mainLane;
    story.name = QStringLiteral("Story");
    // Filled by hand so that the primary track goes into the edit under another name.
    TimelineSnapshot unnamed;
    unnamed.tracks = {story, titles};
    // No segment has this id, so the rename comes from the edit itself and not from a removal. An
    // edit that finds nothing can thus still return a snapshot unequal to its source.
    const TimelineSnapshot edited = unnamed.removingSegment(orderedID(99));
    EXPECT_EQ(edited.tracks[0].name, QStringLiteral("main"));
    EXPECT_EQ(edited.tracks[1].name, QStringLiteral("Titles"));

    // The check for an existing main track ignores case and surrounding white space, and a name
    // that passes is kept exactly as written.
    story.name = QStringLiteral("  MAIN \n");
    unnamed.tracks = {story, titles};
    EXPECT_EQ(unnamed.removingSegment(orderedID(99)).tracks[0].name, QStringLiteral("  MAIN \n"));
}

} // namespace
