#include "LaneTestRig.h"

#include "Quorvel/editor/ui/timeline-lanes/TimelineLaneLogging.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

using LaneRowStyleTest = LaneTestRig;

TEST_F(LaneRowStyleTest, SidebarsShowTheTrackAndItsControlAndDimHiddenOrMutedRows)
{
    const LaunchEnvironment::ScopedOverride look(classicLook, std::nullopt);
    struct Case {
        const char *name;
        QString type;
        bool muted;
        bool hidden;
        bool hasControl;
        bool slashed;
        bool dimmed;
        const char *typeText;
    };
    const std::vector<Case> cases{
        {"audio", QStringLiteral("audio"), false, false, true, false, false, "AUDIO"},
        {"audio muted", QStringLiteral("audio"), true, false, true, true, true, "AUDIO"},
        {"audio hidden but not muted", QStringLiteral("audio"), false, true, true, false, true, "AUDIO"},
        {"video", QStringLiteral("video"), false, false, true, false, false, "VIDEO"},
        {"video hidden", QStringLiteral("video"), false, true, true, true, true, "VIDEO"},
        {"no type", QString(), false, false, false, false, false, "EMPTY"},
    };
    QList<TimelineTrackSnapshot> tracks;
    for (const Case &c : cases) {
        TimelineTrackSnapshot track = laneOf(QString::fromLatin1(c.name), c.type, {clipAt(1, 2, c.type)});
        track.isMuted = c.muted;
        track.isHidden = c.hidden;
        tracks.append(track);
    }
    tracks[3].isSelected = true;
    TimelineSnapshot snapshot = snapshotOf(tracks);
    snapshot.trackHeight = 80;
    publish(snapshot);
    for (qsizetype i = 0; i < qsizetype(cases.size()); ++i) {
        const Case &c = cases[size_t(i)];
        SCOPED_TRACE(c.name);
        const TrackRenderContext context = content().trackContexts().value(tracks[i].id);
        EXPECT_EQ(context.nameLayer->string(), content().snapshot().tracks[i].name);
        EXPECT_EQ(context.nameLayer->frame(), QRectF(12, 24, 156 - 24, 16)) << "centred in an 80-point row";
        EXPECT_EQ(context.typeLayer->string(), QString::fromLatin1(c.typeText));
        EXPECT_DOUBLE_EQ(context.typeLayer->frame().x(), c.hasControl ? 33 : 12);
        EXPECT_EQ(context.sidebarControlLayer->isHidden(), !c.hasControl);
        if (c.hasControl) {
            EXPECT_EQ(context.sidebarControlLayer->frame(), QRectF(12, 42, 15, 15));
            EXPECT_EQ(context.sidebarControlLayer->slashLayer()->path().isEmpty(), !c.slashed);
            EXPECT_NEAR(context.sidebarControlLayer->primaryShapeLayer()->strokeColor()->alphaF(), c.dimmed ? 0.95 : 0.62, 1e-3);
        }
        EXPECT_DOUBLE_EQ(context.sidebar->opacity(), c.dimmed ? 0.58 : 1);
        EXPECT_DOUBLE_EQ(context.lane->opacity(), c.dimmed ? 0.58 : 1);
        const bool selected = i == 3;
        EXPECT_EQ(context.highlightOverlay->isHidden(), !selected);
        EXPECT_DOUBLE_EQ(context.sidebar->borderWidth(), selected ? 2 : 0);
        EXPECT_EQ(context.lane->backgroundColor(),
                  selected ? TimelineLaneStyle::selectedLaneColor() : TimelineLaneStyle::laneColor());
    }
    // Unhiding a track takes the slash away and gives the pupil its full strength back.
    tracks[4].isHidden = false;
    publish(snapshot.withTracks(tracks));
    const TrackRenderContext video = content().trackContexts().value(tracks[4].id);
    EXPECT_TRUE(video.sidebarControlLayer->slashLayer()->path().isEmpty());
    EXPECT_DOUBLE_EQ(video.sidebarControlLayer->secondaryShapeLayer()->opacity(), 1);
}

TEST_F(LaneRowStyleTest, TransitionBadgesSitAtClipEndsInTheirStyleAndGoBackToTheirPool)
{
    const LaunchEnvironment::ScopedOverride look(classicLook, std::nullopt);
    TimelineSegmentSnapshot a = clipAt(0, 5), b = clipAt(5.0005, 3), last = clipAt(9, 1);
    a.transitionName = QStringLiteral("cross-dissolve"); // abuts b: valid
    last.transitionName = QStringLiteral("cross-dissolve"); // nothing follows: an error
    TimelineSegmentSnapshot tiny = clipAt(0, 0.01, QStringLiteral("image"));
    tiny.transitionName = QStringLiteral("wipe");
    TimelineSnapshot snapshot = snapshotOf({laneOf(QStringLiteral("Main"), QStringLiteral("video"), {a, b, last}),
                                            laneOf(QStringLiteral("Pictures"), QStringLiteral("image"), {tiny})});
    snapshot.pixelsPerSecond = 100;
    publish(snapshot);
    const TrackRenderContext main = content().trackContexts().value(snapshot.tracks[0].id);
    ASSERT_EQ(main.transitionBadgeLayers.size(), 2);
    const std::shared_ptr<TransitionBadgeLayer> valid = main.transitionBadgeLayers.value(a.id);
    const std::shared_ptr<TransitionBadgeLayer> invalid = main.transitionBadgeLayers.value(last.id);
    EXPECT_EQ(valid->frame(), QRectF(500 - 9, (58 - 18) / 2.0, 18, 18)) << "centred on the clip's end";
    EXPECT_EQ(valid->textLayer()->string(), QString(QChar(0x21C4)));
    EXPECT_NEAR(valid->backgroundColor()->alphaF(), 0.6, 1e-3);
    EXPECT_NEAR(invalid->backgroundColor()->alphaF(), 0.25, 1e-3) << "the error style";
    EXPECT_DOUBLE_EQ(invalid->zPosition(), 60);
    const TrackRenderContext pictures = content().trackContexts().value(snapshot.tracks[1].id);
    // A clip narrower than the minimum is drawn 44 wide; its badge starts at 44 - 9.
    EXPECT_DOUBLE_EQ(pictures.segmentLayers.value(tiny.id)->frame().width(), 44);
    EXPECT_DOUBLE_EQ(pictures.transitionBadgeLayers.value(tiny.id)->frame().x(), 35);

    a.transitionName.reset();
    publish(snapshot.withTracks({laneOf(QStringLiteral("Main"), QStringLiteral("video"), {a, b, last}, 0, snapshot.tracks[0].id),
                                 snapshot.tracks[1]}));
    ASSERT_EQ(content().layerPool().transitionBadges().size(), 1);
    EXPECT_EQ(content().layerPool().transitionBadges().first(), valid);
    EXPECT_TRUE(valid->isHidden());
    EXPECT_FALSE(valid->textLayer()->string());
    EXPECT_FALSE(valid->superlayer());
}

// The strip of a real project's video track, clicked on its eye: the store hides the track and the
// strip's name is drawn dimmed; a second click shows it again at full strength.
TEST_F(LaneRowStyleTest, AClickOnAStripsControlHidesItsTrackAndDimsTheStrip)
{
    const LaunchEnvironment::ScopedOverride look(classicLook, std::nullopt);
    host->refreshSnapshot();
    settle();
    const QUuid trackID = trackOfType(AssetModelType::video).id;
    ASSERT_TRUE(content().trackContexts().contains(trackID)) << "the store's track is a row";
    const auto isHidden = [&] {
        for (const TrackRowModel &track : store.tracks())
            if (track.id == trackID)
                return track.isHidden;
        ADD_FAILURE() << "the track went";
        return false;
    };
    // The name's strongly lit pixels: white text at 92 % over the dark strip.
    const auto litNamePixels = [&] {
        const QImage image = content().grab().toImage();
        const QRect name = inContent(*content().trackContexts().value(trackID).nameLayer).toAlignedRect();
        int lit = 0;
        for (int y = name.top(); y <= name.bottom(); ++y)
            for (int x = name.left(); x <= name.right(); ++x)
                lit += image.rect().contains(x, y) && qGray(image.pixel(x, y)) > 170;
        return lit;
    };
    const auto clickControl = [&] {
        const QPointF eye = inContent(*content().trackContexts().value(trackID).sidebarControlLayer).center();
        ASSERT_EQ(content().trackSidebar().trackSidebarControlHit(eye), trackID);
        QTest::mouseClick(&content(), Qt::LeftButton, {}, eye.toPoint());
        settle();
    };
    ASSERT_FALSE(isHidden());
    const int shownLit = litNamePixels();
    EXPECT_GT(shownLit, 10) << "the name is drawn";

    clickControl();
    EXPECT_TRUE(isHidden());
    EXPECT_DOUBLE_EQ(content().trackContexts().value(trackID).sidebar->opacity(), 0.58);
    EXPECT_LT(litNamePixels(), shownLit / 4) << "the name dimmed";

    clickControl();
    EXPECT_FALSE(isHidden());
    EXPECT_EQ(litNamePixels(), shownLit);
}

TEST(LaneDebugSummaryTest, ATrackReadsAsOneLine)
{
    struct Case {
        const char *name;
        TimelineTrackSnapshot track;
        const char *expected;
    };
    TimelineSegmentSnapshot clip = clipAt(1.5, 2);
    clip.name = QStringLiteral("a");
    TimelineSegmentSnapshot other = clipAt(4, 0.25);
    other.name = QStringLiteral("b");
    for (const Case &c : {Case{"one clip", laneOf(QStringLiteral("Main"), QStringLiteral("video"), {clip}, 0),
                               "Main(z:0.0)?[a(@1.500,len:2.000)]"},
                          Case{"two clips, a fractional z", laneOf(QStringLiteral("Top"), QStringLiteral("text"), {clip, other}, 2.5),
                               "Top(z:2.5)?[a(@1.500,len:2.000) | b(@4.000,len:0.250)]"},
                          Case{"empty", laneOf(QStringLiteral("Bed"), QStringLiteral("audio"), {}, -1), "Bed(z:-1.0)?[]"},
                          Case{"a z with no short binary form", laneOf(QStringLiteral("Mid"), QStringLiteral("video"), {}, 0.1),
                               "Mid(z:0.1)?[]"}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(timelineTrackDebugSummary(c.track), QString::fromLatin1(c.expected));
    }
}

} // namespace
