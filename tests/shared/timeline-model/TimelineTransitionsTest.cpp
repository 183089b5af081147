/*
 * Checks how a transition stored on one clip becomes a timed window across the cut to the next
 * clip. transitionPlans picks the cuts that qualify and computes the window,
 * transitionTimeAdjustments says how much of the incoming clip's own range the window uses up, and
 * activeTransitions reports what is showing at a given time. playedUnderTransition and
 * playedAfterLead describe the incoming clip inside the window and in its slot, and the two must
 * agree at the cut. Most tests start from CutAtTen, whose clips get new random ids for each
 * object.
 */
#include "shared/timeline-model/TimelineTransitions.h"

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::TimelineHelpers;

namespace {

SegmentModel transitionClip(AssetModelType type, double start, double duration, std::optional<SegmentTransitionModel> transition = {},
                  std::optional<VideoFitMode> fitMode = {})
{
    SegmentModel s;
    s.id = QUuid::createUuid();
    s.type = type;
    s.trackName = QStringLiteral("main");
    s.targetStart = start;
    s.duration = duration;
    s.transition = transition;
    s.fitMode = fitMode;
    return s;
}

// The row's type is passed separately from the clips, so a test can leave it unset or let it
// differ from them.
TrackRowModel transitionTrack(std::optional<AssetModelType> type, QList<SegmentModel> segments)
{
    return TrackRowModel::make(QUuid::createUuid(), type, QStringLiteral("main"), std::nullopt, std::nullopt,
                               std::move(segments));
}

const SegmentTransitionModel dissolveOneSecond{QStringLiteral("Dissolve"), 1.0};

// A 4 s clip cut at 10 s into a 0.6 s clip, the first carrying the transition.
struct CutAtTen {
    SegmentModel outgoing = transitionClip(AssetModelType::video, 6, 4, dissolveOneSecond);
    SegmentModel incoming = transitionClip(AssetModelType::video, 10, 0.6);
    // Members are initialised in declaration order, so the track must come after the two clips it
    // copies. Later changes to outgoing or incoming do not reach it; a test that edits them has to
    // build the track again. The incoming clip is listed first although it starts later.
    TrackRowModel track = transitionTrack(AssetModelType::video, {incoming, outgoing});
};

} // namespace

// Letter case, spaces, hyphens and underscores do not matter, but the whole name must match:
// "Fade" alone does not stand for "Black_Fade".
TEST(TimelineTransitions, NamesMatchOnceSquashed)
{
    struct Case {
        const char *name;
        std::optional<TimelineTransitionType> type;
    };
    const Case cases[] = {
        {"Black_Fade", TimelineTransitionType::blackFade}, {"black fade", TimelineTransitionType::blackFade},
        {"BLACK-FADE", TimelineTransitionType::blackFade}, {"white flash", TimelineTransitionType::whiteFlash},
        {"WhiteFlash", TimelineTransitionType::whiteFlash}, {"Fade", std::nullopt},
        {"Zoom", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(transitionType(QString::fromUtf8(c.name)), c.type);
    }
}

TEST(TimelineTransitions, WindowIsCentredOnTheCutAndAsLongAsTheShortestPart)
{
    const CutAtTen cut;
    const QList<TimelineTransitionPlan> plans = transitionPlans({cut.track}, {AssetModelType::video});
    ASSERT_EQ(plans.size(), 1);
    EXPECT_EQ(plans[0].outgoing.id, cut.outgoing.id);
    EXPECT_EQ(plans[0].incoming.id, cut.incoming.id);
    // The shortest of the transition's 1 s, the outgoing 4 s and the incoming 0.6 s sets the
    // length. Half of it lies on each side of the cut: 10 - 0.3 = 9.7 and 10 + 0.3 = 10.3.
    EXPECT_DOUBLE_EQ(plans[0].duration, 0.6);
    EXPECT_DOUBLE_EQ(plans[0].windowStart, 9.7);
    EXPECT_DOUBLE_EQ(plans[0].windowEnd, 10.3);
    EXPECT_EQ(plans[0].type, TimelineTransitionType::dissolve);

    const QHash<QUuid, double> adjustments = transitionTimeAdjustments({cut.track}, {AssetModelType::video});
    // Just the incoming clip gets an entry; the outgoing one needs no adjustment.
    ASSERT_EQ(adjustments.size(), 1);
    EXPECT_DOUBLE_EQ(adjustments.value(cut.incoming.id), 0.3);
}

// The window's first half (0.3 s) shows the incoming clip's media before its in-point as far as it
// has some; only what that leaves is taken from its own range.
TEST(TimelineTransitions, TheLeadComesFromBeforeTheInPointWhereTheSourceHasMedia)
{
    const struct {
        const char *name;
        double sourceStart;
        double speed;
        double takenFromRange;
        // A lead of 0.3 s uses 0.3 times speed of source media. In the last row 0.2 s of media at
        // twice the speed lasts 0.1 s on the timeline, so 0.2 s comes from the clip's own range
        // and the window starts at source 0. With 5 s available, the window starts at 5 - 0.6 =
        // 4.4 instead.
        double windowSourceStart;
    } cases[] = {
        {"no media before the in-point", 0, 1, 0.3, 0},
        {"media enough", 5, 1, 0, 4.7},
        {"a tenth of a second", 0.1, 1, 0.2, 0},
        {"media enough at twice the speed", 5, 2, 0, 4.4},
        {"two tenths of a second at twice the speed", 0.2, 2, 0.2, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        CutAtTen cut;
        cut.incoming.sourceStart = c.sourceStart;
        cut.incoming.speed = c.speed;
        // The track holds copies of the clips, so it is built again after the source fields
        // change.
        cut.track = transitionTrack(AssetModelType::video, {cut.incoming, cut.outgoing});
        EXPECT_NEAR(transitionTimeAdjustments({cut.track}, {AssetModelType::video}).value(cut.incoming.id), c.takenFromRange, 1e-9);
        const SegmentModel side = playedUnderTransition(cut.incoming, 0.3);
        EXPECT_NEAR(side.targetStart, 9.7, 1e-9);
        // The clip plays for its own 0.6 s plus the 0.3 s lead, wherever the lead's media comes
        // from.
        EXPECT_NEAR(side.duration, 0.9, 1e-9);
        EXPECT_NEAR(side.sourceStart, c.windowSourceStart, 1e-9);
        // At the cut the window shows what the clip's slot plays first.
        const SegmentModel played = playedAfterLead(cut.incoming, c.takenFromRange, 100);
        // For the last row both sides give 0.6: the window reaches 0 + 0.3 * 2, and the slot
        // starts at 0.2 + 0.2 * 2. A mismatch would make the picture jump at the cut.
        EXPECT_NEAR(side.sourceStart + 0.3 * c.speed, played.sourceStart, 1e-9);
    }
}

TEST(TimelineTransitions, OnlyQualifyingCutsArePlanned)
{
    struct Case {
        const char *name;
        SegmentModel outgoing;
        SegmentModel incoming;
        std::optional<AssetModelType> trackType;
        QList<AssetModelType> asked;
        bool planned;
    };
    const auto video = AssetModelType::video;
    const auto image = AssetModelType::image;
    const Case cases[] = {
        {"incoming native video", transitionClip(video, 0, 4, dissolveOneSecond), transitionClip(video, 4, 2, {}, VideoFitMode::native),
         video, {video}, false},
        {"incoming fit video", transitionClip(video, 0, 4, dissolveOneSecond), transitionClip(video, 4, 2, {}, VideoFitMode::fit), video,
         {video}, true},
        {"native image pair", transitionClip(image, 0, 4, dissolveOneSecond, VideoFitMode::native), transitionClip(image, 4, 2), image,
         {image}, true},
        {"gap of 0.0005 s abuts", transitionClip(video, 0, 4, dissolveOneSecond), transitionClip(video, 4.0005, 2), video, {video}, true},
        {"overlap of 0.0005 s abuts", transitionClip(video, 0, 4, dissolveOneSecond), transitionClip(video, 3.9995, 2), video, {video},
         true},
        {"gap of 0.002 s", transitionClip(video, 0, 4, dissolveOneSecond), transitionClip(video, 4.002, 2), video, {video}, false},
        {"video then image", transitionClip(video, 0, 4, dissolveOneSecond), transitionClip(image, 4, 2), video, {video}, false},
        {"unknown name", transitionClip(video, 0, 4, SegmentTransitionModel{QStringLiteral("Zoom"), 1}), transitionClip(video, 4, 2),
         video, {video}, false},
        {"zero duration", transitionClip(video, 0, 4, SegmentTransitionModel{QStringLiteral("Dissolve"), 0}), transitionClip(video, 4, 2),
         video, {video}, false},
        {"transition on the incoming clip only", transitionClip(video, 0, 4), transitionClip(video, 4, 2, dissolveOneSecond), video,
         {video}, false},
        {"untyped track", transitionClip(video, 0, 4, dissolveOneSecond), transitionClip(video, 4, 2), std::nullopt, {video}, false},
        {"no types asked", transitionClip(video, 0, 4, dissolveOneSecond), transitionClip(video, 4, 2), video, {}, false},
        {"other type asked", transitionClip(video, 0, 4, dissolveOneSecond), transitionClip(video, 4, 2), video, {image}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const TrackRowModel track = transitionTrack(c.trackType, {c.outgoing, c.incoming});
        EXPECT_EQ(transitionPlans({track}, c.asked).size(), c.planned ? 1 : 0);
    }
}

// Before the cut the entry is keyed by the outgoing clip, and from the cut on by the incoming one.
// Progress runs over the whole window, so the cut gives (10 - 9.7) / 0.6 = 0.5. The window
// includes its start but not its end, so nothing is active at 10.3.
TEST(TimelineTransitions, ActiveTransitionIsKeyedByTheSideOfTheCut)
{
    const CutAtTen cut;
    struct Case {
        const char *name;
        double time;
        std::optional<QUuid> key;
        double progress;
    };
    const Case cases[] = {
        {"window start", 9.7, cut.outgoing.id, 0},
        {"the cut", 10, cut.incoming.id, 0.5},
        {"window end", 10.3, std::nullopt, 0},
        {"before the window", 9.69, std::nullopt, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QHash<QUuid, ActiveTimelineTransition> active = activeTransitions({cut.track}, {AssetModelType::video}, c.time);
        // Without a key no entry may exist at all, and the progress in that row is not used.
        if (!c.key) {
            EXPECT_TRUE(active.isEmpty());
            continue;
        }
        ASSERT_EQ(active.size(), 1);
        ASSERT_TRUE(active.contains(*c.key));
        EXPECT_NEAR(active.value(*c.key).progress, c.progress, 1e-9);
        EXPECT_EQ(active.value(*c.key).trackType, AssetModelType::video);
    }
}

TEST(TimelineTransitions, EachTrackReportsItsOwnActiveTransition)
{
    const CutAtTen upper;
    const CutAtTen lower;
    const QHash<QUuid, ActiveTimelineTransition> active =
        activeTransitions({upper.track, lower.track}, {AssetModelType::video}, 9.8);
    // Both tracks have the same timing and 9.8 is before the cut in each, so two entries appear,
    // keyed by the two outgoing clips. trackID tells which row each entry belongs to.
    ASSERT_EQ(active.size(), 2);
    EXPECT_EQ(active.value(upper.outgoing.id).trackID, upper.track.id);
    EXPECT_EQ(active.value(lower.outgoing.id).trackID, lower.track.id);
}
