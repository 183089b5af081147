#include "Quorvel/editor/store/tab-complete/TabCompletePredictionLogic.h"
#include "Quorvel/editor/store/tab-complete/TabCompletePredictionService.h"

#include "TimelineEditingFixture.h"
#include "TimelineText.h"

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::testing;
namespace Logic = quorvel::TabCompletePredictionLogic;

namespace {

// Two snapshots of one timeline: the text before an edit, and the same clips after it.
struct Edit {
    TimelineText before;
    QList<TrackRowModel> after;

    explicit Edit(const char *text) : before(TimelineText::parse(QString::fromUtf8(text))), after(before.tracks) {}

    SegmentModel *clip(const char *label)
    {
        for (TrackRowModel &track : after)
            for (SegmentModel &segment : track.segments)
                if (segment.id == before.id(label))
                    return &segment;
        return nullptr;
    }
    void remove(const char *label)
    {
        for (TrackRowModel &track : after)
            track.segments.removeIf([&](const SegmentModel &s) { return s.id == before.id(label); });
    }
    QList<TabCompletePrediction> predict(const char *actionLabel, std::initializer_list<const char *> affected) const
    {
        QList<QUuid> ids;
        for (const char *l : affected)
            ids.append(before.id(l));
        return Logic::predict(actionLabel, ids, before.tracks, after);
    }
    // "<label> <start>-<end>" of each prediction, and its action's kind.
    QStringList describe(const QList<TabCompletePrediction> &predictions) const
    {
        static const char *kinds[] = {"move", "trimLeft", "trimRight", "retime"};
        QStringList lines;
        for (const TabCompletePrediction &p : predictions)
            lines.append(QStringLiteral("%1 %2 %3-%4")
                             .arg(kinds[p.action.value.index()], before.labels.value(p.segmentID))
                             .arg(p.predictedStart)
                             .arg(p.predictedStart + p.predictedDuration));
        return lines;
    }
};

// ---- Analysis ----------------------------------------------------------------------------------

TEST(TabCompleteLogic, EdgesMoveBeyondAFrameOnly)
{
    Edit edit("video V: a 0-2 b 4-6");
    edit.clip("a")->targetStart = 0.03;
    edit.clip("b")->targetStart = 4.04;
    const QList<Logic::MovedEdge> moved =
        Logic::movedEdges(Logic::segmentEdges(edit.before.tracks), {edit.before.id("a"), edit.before.id("b")},
                          Logic::segmentEdges(edit.after));
    ASSERT_EQ(moved.size(), 2); // b's start and end
    EXPECT_EQ(moved[0].before.segmentID, edit.before.id("b"));
    EXPECT_TRUE(Logic::segmentEdges({}).isEmpty());
    EXPECT_FALSE(Logic::firstAffectedSegment({}, edit.after));
}

TEST(TabCompleteLogic, AlignmentAndCanvasRelationships)
{
    const TimelineText t = TimelineText::parse("video V: m 2-4 | text T: same 2-4 seam 0-2 start 2-3");
    const QList<Logic::SegmentEdge> all = Logic::segmentEdges(t.tracks);
    const QSet<QUuid> moved{t.id("m")};
    const auto edge = [&](const char *label, Logic::EdgeKind kind) {
        for (const Logic::SegmentEdge &e : all)
            if (e.segmentID == t.id(label) && e.kind == kind)
                return e;
        return Logic::SegmentEdge{};
    };
    using K = Logic::EdgeKind;
    using R = Logic::AlignmentRelationship;
    EXPECT_EQ(Logic::alignmentRelationship(t.id("same"), edge("same", K::end), edge("m", K::start), all, moved), R::stacked);
    EXPECT_EQ(Logic::alignmentRelationship(t.id("seam"), edge("seam", K::end), edge("m", K::start), all, moved), R::seam);
    EXPECT_EQ(Logic::alignmentRelationship(t.id("start"), edge("start", K::start), edge("m", K::start), all, moved),
              R::anchored);

    SegmentModel video = t.segment("m");
    SegmentModel caption = t.segment("same");
    caption.type = AssetModelType::caption;
    SegmentModel pip = video;
    pip.transform.scaleX = pip.transform.scaleY = 0.5;
    SegmentModel audio = video;
    audio.type = AssetModelType::audio;
    SegmentModel image = video;
    image.type = AssetModelType::image;
    SegmentModel quad = video;
    quad.layoutPreset = VideoLayoutPreset::topLeftQuad;
    SegmentModel opposite = video;
    opposite.layoutPreset = VideoLayoutPreset::bottomRightQuad;
    using A = Logic::SpatialAffinity;
    struct Case {
        const char *name;
        SegmentModel a;
        SegmentModel b;
        A expected;
    };
    for (const Case &c : {Case{"opposite quarters", quad, opposite, A::complementaryLayout},
                          Case{"the same quarter", quad, quad, A::neutral},
                          Case{"a caption over video, both full", caption, video, A::textOnVideo},
                          Case{"picture in picture", pip, video, A::overlayOnBase},
                          Case{"two full images", image, image, A::fullOnFull},
                          Case{"video and audio", video, audio, A::neutral}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Logic::spatialAffinity(c.a, c.b), c.expected);
        EXPECT_EQ(Logic::spatialAffinity(c.b, c.a), c.expected);
    }
}

TEST(TabCompleteLogic, PlacementsAndEarlierGaps)
{
    const TimelineText t = TimelineText::parse("video V: a 0-2 b 4-6 c 8-9");
    const TrackRowModel &track = t.tracks.first();
    const QUuid moving = QUuid::createUuid();
    EXPECT_TRUE(Logic::isPlacementValid(moving, 2, 2, track)); // ends where b starts
    EXPECT_FALSE(Logic::isPlacementValid(moving, -0.001, 1, track));
    EXPECT_FALSE(Logic::isPlacementValid(moving, 2.5, 1.0 / 30, track));
    EXPECT_FALSE(Logic::isPlacementValid(moving, 3, 2, track));
    EXPECT_TRUE(Logic::isPlacementValid(t.id("b"), 3.5, 2, track)); // its own old place does not block it

    QList<SegmentModel> old = track.segments;
    EXPECT_TRUE(Logic::gapExistedBefore(t.id("a"), t.id("b"), old));
    old.append(t.segment("a").copy(QUuid::createUuid(), std::nullopt, 2));
    EXPECT_FALSE(Logic::gapExistedBefore(t.id("a"), t.id("b"), old)); // a clip stood in it
}

// ---- Predictors ----------------------------------------------------------------------------------

TEST(TabCompletePredictors, DeletionProposesClosingTheGapItLeft)
{
    struct Case {
        const char *name;
        const char *timeline;
        const char *deleted;
        QStringList expected;
    };
    for (const Case &c : {
             Case{"a first clip at 5 s", "video V: a 5-8 b 10-12", "a", {"move b 5-7"}},
             Case{"a middle clip", "video V: a 0-2 b 3-4 c 6-7", "b", {"move c 2-3"}},
             Case{"a gap of one frame", "video V: a 0-2 b 2-2.03 c 2.03-4", "b", {}},
             Case{"an older gap is passed over", "video V: a 0-1 b 2-3 c 3-4 d 6-7", "c", {"move d 3-4"}},
         }) {
        SCOPED_TRACE(c.name);
        Edit edit(c.timeline);
        edit.remove(c.deleted);
        const QList<TabCompletePrediction> predictions = edit.predict("Anything", {c.deleted});
        EXPECT_EQ(edit.describe(predictions), c.expected);
        for (const TabCompletePrediction &p : predictions)
            EXPECT_EQ(p.triggerActionLabel, "Delete Segment");
    }
}

TEST(TabCompletePredictors, LinedUpPartnersFollowMovesAndTrims)
{
    struct Case {
        const char *name;
        const char *label;
        double start;
        double end;
        QStringList expected;
    };
    // The video v and the title t share both edges; w begins where v ends.
    for (const Case &c : {
             Case{"a move carries both", "Move Segment", 3, 5, {"move t 3-5", "move w 5-6"}},
             Case{"an end trim trims the title and moves the seam", "Resize Segment", 2, 5,
                  {"trimRight t 2-5", "move w 5-6"}},
         }) {
        SCOPED_TRACE(c.name);
        Edit edit("video V: v 2-4 | text T: t 2-4 | video W@2: w 4-5");
        edit.clip("v")->targetStart = c.start;
        edit.clip("v")->duration = c.end - c.start;
        EXPECT_EQ(edit.describe(edit.predict(c.label, {"v"})), c.expected);
    }

    // A picture-in-picture overlay does not drag the full-frame video under it.
    Edit overlay("video Base: base 2-4 | video Pip@2: pip 2-4");
    overlay.clip("pip")->transform.scaleX = 0.5;
    for (TrackRowModel &track : overlay.before.tracks)
        for (SegmentModel &segment : track.segments)
            if (segment.id == overlay.before.id("pip"))
                segment.transform.scaleX = 0.5;
    overlay.clip("pip")->targetStart = 3;
    EXPECT_TRUE(overlay.predict("Move Segment", {"pip"}).isEmpty());
}

TEST(TabCompletePredictors, PartnersWhoseFollowUpWouldCollide)
{
    struct Case {
        const char *name;
        const char *timeline;
        QStringList expected;
    };
    // p lies between a and b, which move by 1 and by 0.5 in one edit. p would follow a first (the
    // candidates rank alike; a's comes first), which would push p onto r; following b fits.
    for (const Case &c : {
             // a's end lands on z's start: that move was meant, so a follow-up of a that would not
             // fit is dropped before ranking, and p follows b instead.
             Case{"a realigned edge lets the next candidate through", "video V: a 0-2 b 4-6 | video P: p 2-4 r 4.8-7 | video W: z 3-3.5",
                  {"move p 2.5-4.5"}},
             // Without z nothing marks the move as meant: p's best follow-up is kept, ranked first,
             // and dropped when its prediction collides.
             Case{"an unmarked colliding follow-up proposes nothing", "video V: a 0-2 b 4-6 | video P: p 2-4 r 4.8-7", {}},
         }) {
        SCOPED_TRACE(c.name);
        Edit edit(c.timeline);
        edit.clip("a")->targetStart = 1;
        edit.clip("b")->targetStart = 4.5;
        EXPECT_EQ(edit.describe(edit.predict("Move Segment", {"a", "b"})), c.expected);
    }

    // An added segment is no deletion: the edit takes no gap-closing path, and nothing it moved
    // has partners.
    Edit added("video V: a 0-1 b 3-4 | text T: t 3-4");
    TimelineText extra = TimelineText::parse("video V: n 6-7");
    added.after.first().segments.append(extra.tracks.first().segments.first());
    QList<QUuid> ids{extra.id("n")};
    EXPECT_TRUE(Logic::predict("Add Segment", ids, added.before.tracks, added.after).isEmpty());
}

TEST(TabCompletePredictors, RetimeSharesTheSpeedAboveThreePercent)
{
    struct Case {
        const char *name;
        const char *label;
        double speed;
        bool byLeftEdge;
        QStringList expected;
    };
    // v is retimed; a (audio) shares v's edges, t (text) too, s meets v's end.
    for (const Case &c : {
             Case{"1.0 to 1.02 is a slip", "Retime Segment", 1.02, false, {}},
             Case{"1.0 to 1.5", "Retime Segment", 1.5, false, {"retime a 0-2"}},
             Case{"beyond 20x", "Retime Segment", 21, false, {}},
             // Dragged by its start, v keeps its end, and so does the proposal for a.
             Case{"by the left edge", "Retime Segment", 1.5, true, {"retime a 1-3"}},
         }) {
        SCOPED_TRACE(c.name);
        Edit edit("video V: v 0-3 | audio A@-1: a 0-3 | text T: t 0-3 | video S@2: s 3-4");
        edit.clip("v")->speed = c.speed;
        edit.clip("v")->duration = 3 / c.speed;
        edit.clip("v")->sourceEnd = 3;
        if (c.byLeftEdge)
            edit.clip("v")->targetStart = 3 - 3 / c.speed;
        EXPECT_EQ(edit.describe(edit.predict(c.label, {"v"})), c.expected);
    }

    // The ripple variant goes to partner following, which proposes moves and trims.
    Edit ripple("video V: v 0-3 | audio A@-1: a 0-3");
    ripple.clip("v")->speed = 1.5;
    ripple.clip("v")->duration = 2;
    const QList<TabCompletePrediction> predictions = ripple.predict("Retime Segment (Ripple)", {"v"});
    ASSERT_EQ(predictions.size(), 1);
    EXPECT_FALSE(predictions.first().predictedSpeed);
    EXPECT_EQ(ripple.describe(predictions), QStringList{"trimRight a 0-2"});
}

// ---- The service --------------------------------------------------------------------------------------

TEST(TabCompleteService, QueueCascadeDismissAndRestore)
{
    TabCompletePredictionService service;
    int published = 0;
    QObject::connect(&service, &TabCompletePredictionService::currentPredictionPublished, [&] { ++published; });

    Edit move("video V: v 2-4 | text T: t 2-4 | video W@2: w 4-5");
    move.clip("v")->targetStart = 3;
    const QList<QUuid> affected{move.before.id("v")};
    service.evaluate("Move Segment", affected, move.before.tracks, move.after);
    ASSERT_TRUE(service.currentPrediction());
    EXPECT_EQ(service.currentPrediction()->segmentID, move.before.id("t"));
    EXPECT_EQ(service.predictionQueue().size(), 1);

    // Accepting and applying t's move proposes nothing new: w, next in the queue, is offered.
    const std::optional<TabCompletePrediction> accepted = service.acceptCurrentPrediction();
    ASSERT_TRUE(accepted);
    EXPECT_TRUE(service.expectingCascadeEvaluate);
    QList<TrackRowModel> applied = move.after;
    applied[1].segments[0].targetStart = 3;
    service.evaluate("Move Segment", {move.before.id("t")}, applied, applied);
    ASSERT_TRUE(service.currentPrediction());
    EXPECT_EQ(service.currentPrediction()->segmentID, move.before.id("w"));
    EXPECT_FALSE(service.expectingCascadeEvaluate);

    // A dismissed prediction comes back until the next edit.
    service.dismissCurrentPrediction();
    service.dismissCurrentPrediction();
    EXPECT_FALSE(service.currentPrediction());
    EXPECT_TRUE(service.restoreDismissedPrediction());
    EXPECT_EQ(service.currentPrediction()->segmentID, move.before.id("w"));
    service.dismissCurrentPrediction();
    service.evaluate("Add Segment", {}, applied, applied);
    EXPECT_FALSE(service.restoreDismissedPrediction());
    EXPECT_FALSE(service.acceptCurrentPrediction());
    EXPECT_FALSE(service.expectingCascadeEvaluate);

    // Reset clears everything but the last evaluated tracks.
    service.evaluate("Move Segment", affected, move.before.tracks, move.after);
    service.reset();
    EXPECT_FALSE(service.currentPrediction());
    EXPECT_TRUE(service.predictionQueue().isEmpty());
    EXPECT_EQ(service.lastEvalTracks(), move.after);
    EXPECT_GT(published, 8);
}

// Edits one after another, each from the timeline the last one left (its other tracks' lists the
// same lists, as the store keeps them) or, as an undo does, from an earlier one: each move offers
// its own partner's follow-up.
TEST(TabCompleteService, EachEditOffersItsOwnPartnersFollowUp)
{
    TabCompletePredictionService service;
    const TimelineText text = TimelineText::parse(QStringLiteral("video V: v 2-4 w 6-8 x 10-12 | text T: t 2-4 u 6-8 y 10-12"));
    const struct {
        const char *moved;
        double start;
        bool fromFirst; // from the timeline before every edit, as after an undo
        const char *partner;
        double partnerStart;
    } edits[] = {
        {"v", 3, false, "t", 3},
        {"w", 7, false, "u", 7},
        {"x", 11, true, "y", 11},
        {"v", 1, false, "t", 1},
    };
    QList<TrackRowModel> current = text.tracks;
    for (const auto &edit : edits) {
        SCOPED_TRACE(edit.moved);
        const QList<TrackRowModel> before = edit.fromFirst ? text.tracks : current;
        QList<TrackRowModel> after = before;
        for (SegmentModel &segment : after[0].segments)
            if (segment.id == text.id(edit.moved))
                segment.targetStart = edit.start;
        service.evaluate("Move Segment", {text.id(edit.moved)}, before, after);
        ASSERT_TRUE(service.currentPrediction());
        EXPECT_EQ(service.currentPrediction()->segmentID, text.id(edit.partner));
        EXPECT_EQ(service.currentPrediction()->predictedStart, edit.partnerStart);
        current = after;
    }
}

TEST(TabCompleteService, QueuedPredictionsThatNoLongerFitAreSkipped)
{
    TabCompletePredictionService service;
    Edit move("video V: v 2-4 | text T: t 2-4 | video W@2: w 4-5");
    move.clip("v")->targetStart = 3;
    service.evaluate("Move Segment", {move.before.id("v")}, move.before.tracks, move.after);
    ASSERT_TRUE(service.acceptCurrentPrediction());
    QList<TrackRowModel> occupied = move.after;
    occupied[2].segments.append(move.before.segment("w").copy(QUuid::createUuid(), std::nullopt, 5.5));
    service.evaluate("Something", {}, move.after, occupied);
    EXPECT_FALSE(service.currentPrediction());
}

// ---- Wired into the store ------------------------------------------------------------------------------

TEST_F(TimelineEditing, DeletingAClipOffersTheGapCloseUntilUndo)
{
    load("video main@0: M 0-20 | video B@2: a 5-8 b 10-12");
    store.segmentEdits().deleteSegments({id("a")}, "Delete Segment");
    const std::optional<TabCompletePrediction> &offer = store.tabCompletePredictionService().currentPrediction();
    ASSERT_TRUE(offer);
    EXPECT_EQ(offer->segmentID, id("b"));
    EXPECT_EQ(offer->predictedStart, 5);
    store.history().undo();
    EXPECT_FALSE(store.tabCompletePredictionService().currentPrediction());
}

} // namespace
