/*
 * Checks the opacity, transform and crop settings that the composition builder puts on track
 * layers, and the diagnostic lines written on the way. Some tests build whole tracks and read a
 * layer back by its track id; others call one planning step directly with hand-made entries, which
 * gives exact control over gaps, transitions and source turns. Expected times are mostly written
 * as ticks of 1/600 s. The logging tests must first switch playback diagnostics on and move the
 * log's starting mark, then build, then read the text.
 */
#include "CompositionTestSupport.h"

#include "Quorvel/editor/rendering/playback/PlaybackVideoOpacityRampPlanner.h"
#include "Quorvel/editor/rendering/playback/SegmentTransforms.h"
#include "Quorvel/editor/rendering/playback/TransformTimingLedger.h"
#include "shared/config/LaunchEnvironment.h"
#include "tests/testkit/LoggedText.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using namespace quorvel::testing;
using Opacity = TimedSetting<double>;

// At 600 ticks a second, a frame lasts 20 ticks at 30 fps and 24 at 25 fps, so whole frames at
// both rates fall on whole ticks.
CompositionTime ticks(std::int64_t value)
{
    return CompositionTime::make(value, 600);
}

TEST(LayerRampsGapFade, AGapFadesOverOneFramePinsAndRestoresAtTheNextStart)
{
    const QString clip = CompositionTestMedia::colourClip();
    // The lower track runs to 10 s and so keeps the timeline going after the upper one ends at 8
    // s. Without it the upper track would end with the timeline and get no closing fade.
    const auto result = buildTracks({videoInput({clipSegment(0, 4), clipSegment(6, 2, 4)}, clip),
                                     videoInput({clipSegment(0, 10)}, clip, -1, QStringLiteral("Under"))},
                                    30);
    const auto layer = layerOf(result, 1);
    ASSERT_TRUE(layer);
    // Segment ends at 4 s and 8 s give 2400 and 4800 ticks; one frame at 30 fps adds 20. The pin
    // to 0 comes at tick 21, because a set point on tick 20 would share its time with the ramp's
    // end.
    const QList<Opacity> expected{
        Opacity::setPoint(1, CompositionTime::zero()),
        Opacity::ramp(1, 0, CompositionTimeRange::fromStartEnd(ticks(2400), ticks(2420))), // 4.0 … 4.0333 s
        Opacity::setPoint(0, ticks(2421)),                                                 // one tick after the fade
        Opacity::setPoint(1, ticks(3600)),                                                 // 6.0 s
        Opacity::ramp(1, 0, CompositionTimeRange::fromStartEnd(ticks(4800), ticks(4820))), // after the last segment
        Opacity::setPoint(0, ticks(4821)),
    };
    // Compares whole lists, so an extra, missing or reordered setting fails too.
    EXPECT_EQ(layer->opacitySettings(), expected);
}

TEST(LayerRampsGapFade, PlansFollowTheGapsFrameRateAndTimelineEnd)
{
    using PlaybackVideoOpacityRampPlanner::GapFadePlan;
    const auto range = [](double start, double end) {
        return CompositionTimeRange::fromStartEnd(CompositionTime::fromSeconds(start), CompositionTime::fromSeconds(end));
    };
    struct Case {
        const char *name;
        QList<CompositionTimeRange> ranges;
        double end, fps;
        QList<GapFadePlan> expected;
    };
    // The fade lasts one frame but stops at the next start: at 30 fps a gap from 2 s would fade
    // until 2.0333 s, so a next start at 2.01 s cuts it there. In the last case the ranges come in
    // reverse; the gap is still found between 4 s and 6 s, with a frame of 1/25 = 0.04 s. Where
    // the gap begins at 2 s and the timeline ends at 2 s, no plan is made.
    const Case cases[] = {
        {"touching segments", {range(0, 2), range(2, 4)}, 4, 30, {}},
        {"a gap shorter than a frame fades to the next start", {range(0, 2), range(2.01, 4)}, 4, 30, {{{2, 2.01}, 2.01}}},
        {"fps 1 fades for a second", {range(0, 2), range(5, 6)}, 6, 1, {{{2, 3}, 5}}},
        {"a gap at the timeline end yields nothing", {range(0, 2), range(3, 4)}, 2, 30, {}},
        {"out of order", {range(6, 8), range(0, 4)}, 8, 25, {{{4, 4.04}, 6}}},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        const auto plans = PlaybackVideoOpacityRampPlanner::gapFadePlans(test.ranges, true, test.end, test.fps);
        // Must be an ASSERT: the loop below indexes both lists by the size of one.
        ASSERT_EQ(plans.size(), test.expected.size());
        for (qsizetype i = 0; i < plans.size(); ++i) {
            EXPECT_NEAR(plans[i].rampWindow.startSeconds, test.expected[i].rampWindow.startSeconds, 1e-9);
            EXPECT_NEAR(plans[i].rampWindow.endSeconds, test.expected[i].rampWindow.endSeconds, 1e-9);
            EXPECT_NEAR(plans[i].restoreOpacityAtSeconds, test.expected[i].restoreOpacityAtSeconds, 1e-9);
        }
    }
}

// The opacity the track's layer gets around its gaps, set point by set point, for the edges of
// the timeline, of the frame and of the track's transitions.
TEST(LayerRampsGapFade, GapsNearTheTimelineEndTheFrameAndTransitionsGetTheirSetPoints)
{
    // Fills in just the track id and time range; the other fields of an entry keep their defaults.
    const auto entries = [](QList<std::pair<double, double>> spans) {
        QList<CompositionBuilder::VideoTrackSegmentEntry> list;
        for (const auto &[start, end] : spans) {
            CompositionBuilder::VideoTrackSegmentEntry entry;
            entry.trackID = 1;
            entry.timeRange = CompositionTimeRange::fromStartEnd(CompositionTime::fromSeconds(start),
                                                                 CompositionTime::fromSeconds(end));
            list.append(entry);
        }
        return list;
    };
    // Takes the base track as a parameter so that a case can place the same window on this track
    // or on another one.
    const auto transition = [](CompositionBuilder::TrackID base, double start, double end) {
        CompositionBuilder::TransitionRampPlan plan;
        plan.baseTrackID = base;
        plan.windowStart = start;
        plan.windowEnd = end;
        return plan;
    };
    const auto fade = [](std::int64_t from, std::int64_t to) {
        return Opacity::ramp(1, 0, CompositionTimeRange::fromStartEnd(ticks(from), ticks(to)));
    };
    // A layer with at least one segment starts fully visible; the case without segments expects no
    // settings, not even this one.
    const Opacity visible = Opacity::setPoint(1, CompositionTime::zero());
    struct Case {
        const char *name;
        QList<CompositionBuilder::VideoTrackSegmentEntry> entries;
        QList<CompositionBuilder::TransitionRampPlan> transitions;
        double end, fps;
        QList<Opacity> expected;
    };
    // With a next start at 2.01 s the fade is cut at tick 1206. Restoring on 1206 would meet the
    // ramp's end, so it moves to 1207 and the pin to 0 is dropped. With fps 0 a frame counts as
    // one second: 2 to 3 s is cut at 2.5 s (1500), and the tail from 4 s at the end of 4.5 s
    // (2700). An end of 4.02 s is tick 2412, which shortens the fade and leaves both the pin at
    // 2421 and the restore at 3600 outside. A remainder of 0.0001 s is below one tick, so no tail
    // is made.
    const Case cases[] = {
        {"a gap under a frame restores one tick after the next start", entries({{0, 2}, {2.01, 4}}), {}, 4, 30,
         {visible, fade(1200, 1206), Opacity::setPoint(1, ticks(1207))}},
        {"the next start inside the track's transition is not restored", entries({{0, 4}, {6, 8}}),
         {transition(1, 5.5, 6)}, 8, 30, {visible, fade(2400, 2420), Opacity::setPoint(0, ticks(2421))}},
        {"another track's transition changes nothing", entries({{0, 4}, {6, 8}}), {transition(2, 5.5, 6)}, 8, 30,
         {visible, fade(2400, 2420), Opacity::setPoint(0, ticks(2421)), Opacity::setPoint(1, ticks(3600))}},
        {"fps 0 fades for a second, cut at the next start and the end", entries({{0, 2}, {2.5, 4}}), {}, 4.5, 0,
         {visible, fade(1200, 1500), Opacity::setPoint(1, ticks(1501)), fade(2400, 2700)}},
        {"a pin and a restore past the end are left out", entries({{0, 4}, {6, 8}}), {}, 4.02, 30,
         {visible, fade(2400, 2412)}},
        {"a gap from the timeline end on yields nothing", entries({{0, 2}, {3, 4}}), {}, 2, 30, {visible}},
        {"a last segment ending within a tick of the end has no tail", entries({{0, 4}}), {}, 4.0001, 30, {visible}},
        {"one ending a frame early fades and stays at 0", entries({{0, 4}}), {}, 5, 30,
         {visible, fade(2400, 2420), Opacity::setPoint(0, ticks(2421))}},
        {"no segments, no opacity", {}, {}, 4, 30, {}},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        // Each case needs a new layer, because the call adds its settings to the one it is given.
        VideoCompositionLayerInstruction layer(1);
        CompositionBuilder::applyGapOpacityFades(test.entries, layer, test.transitions, 1, test.end, test.fps);
        EXPECT_EQ(layer.opacitySettings(), test.expected);
    }
}

TEST(LayerRampsFeatureZoom, RampWindowsSnapInwardAndAvoidSetPointsAndTransitions)
{
    // The hidden windows are cut out of the ramp from start to end. The previous ramp's end holds
    // it back at the front, and the next set point limits it at the back.
    struct Case {
        const char *name;
        QList<CompositionBuilder::TimeWindow> hidden;
        double lastRampEnd;
        bool noRampYet;
        std::optional<double> nextSetPoint;
        QList<double> setPoints;
        double start, end;
        QList<std::pair<std::int64_t, std::int64_t>> expectedTicks;
    };
    // Snapping inward rounds the start up and the end down: 0.1004 s is 60.24 ticks and becomes
    // 61, 0.4999 s is 299.94 and becomes 299. This keeps a ramp from reaching outside the span it
    // was asked for. A hidden window from 0.2 to 0.3 s removes ticks 120 to 180 and leaves two
    // ramps, while one covering the whole span leaves none. A previous ramp ending at 0.25 s moves
    // the start to tick 150.
    const Case cases[] = {
        {"0.1 to 0.5 s", {}, 0, true, std::nullopt, {0.1}, 0.1, 0.5, {{60, 300}}},
        {"ends snap inward", {}, 0, true, std::nullopt, {0.1004}, 0.1004, 0.4999, {{61, 299}}},
        {"split around a transition window", {{0.2, 0.3}}, 0, true, std::nullopt, {0.1}, 0.1, 0.5, {{60, 120}, {180, 300}}},
        {"covered by a transition window", {{0, 1}}, 0, true, std::nullopt, {0.1}, 0.1, 0.5, {}},
        {"stops at the next segment", {}, 0, true, 0.3, {0.1, 0.3}, 0.1, 0.5, {{60, 180}}},
        {"never before the previous ramp's end", {}, 0.25, false, std::nullopt, {0.1}, 0.1, 0.5, {{150, 300}}},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        const auto windows = CompositionBuilder::featureZoomRampWindows(test.hidden, test.lastRampEnd, test.noRampYet,
                                                                        test.nextSetPoint, test.setPoints, test.start, test.end);
        ASSERT_EQ(windows.size(), test.expectedTicks.size());
        for (qsizetype i = 0; i < windows.size(); ++i) {
            // The windows come back in seconds, so they are turned into ticks before comparing;
            // small rounding differences in the doubles then do not matter.
            EXPECT_EQ(CompositionTime::fromSeconds(windows[i].startSeconds), ticks(test.expectedTicks[i].first));
            EXPECT_EQ(CompositionTime::fromSeconds(windows[i].endSeconds), ticks(test.expectedTicks[i].second));
        }
    }
}

TEST(LayerRampsFeatureZoom, AZoomedSegmentGetsOneTransformRampOnTheTickGrid)
{
    // Starting at 0.1 s and zooming for 0.4 s puts the ramp at 0.1 to 0.5 s, ticks 60 to 300,
    // though the segment itself lasts until 2.1 s.
    SegmentModel zoomed = clipSegment(0.1, 2);
    zoomed.zoomDuration = 0.4;
    zoomed.zoomLevelStart = 1;
    zoomed.zoomLevelEnd = 2;
    const auto result = buildTracks({videoInput({zoomed}, CompositionTestMedia::colourClip())});
    const auto layer = layerOf(result, 1);
    ASSERT_TRUE(layer);
    const auto &settings = layer->transformSettings();
    // One set point for the placement and one ramp for the zoom. Both start on tick 60, so their
    // order in the list matters to the checks that follow.
    ASSERT_EQ(settings.size(), 2);
    EXPECT_FALSE(settings[0].isRamp);
    EXPECT_EQ(settings[0].start, ticks(60));
    ASSERT_TRUE(settings[1].isRamp);
    EXPECT_EQ(settings[1].timeRange(), CompositionTimeRange::fromStartEnd(ticks(60), ticks(300)));
    // The ramp starts at the placement and ends at twice its scale about the frame's centre.
    EXPECT_EQ(settings[1].startValue, settings[0].startValue);
    const QPointF center(960, 540);
    // The inverted placement takes a canvas point back to source pixels, and the ramp's end value
    // brings it to the canvas again, so the check sees the zoom alone. A point 100 pixels right of
    // the centre must land 200 right of it: 960 + 2 × 100 = 1160.
    EXPECT_NEAR(settings[1].endValue.map(settings[0].startValue.inverted().map(QPointF(1060, 540))).x(), 1160, 1e-6);
    EXPECT_NEAR(settings[1].endValue.map(settings[0].startValue.inverted().map(center)).y(), 540, 1e-6);
}

TEST(LayerRampsLedger, TheFirstReservationWins)
{
    // The set points are handed over latest first, and the next check expects the ledger to have
    // put them in order of time.
    TransformTimingLedger ledger({{1.0, QStringLiteral("segment=B")}, {0.5, QStringLiteral("segment=A")}});
    EXPECT_EQ(ledger.setPoints().first().label, QStringLiteral("segment=A"));
    // An empty result means the ramp was reserved; otherwise the result holds the set point or
    // ramp that stands in the way. Touching ends do not count as a conflict.
    EXPECT_FALSE(ledger.reserveRamp(QStringLiteral("r0"), 0.5, 1.0)); // ends on a set point
    EXPECT_FALSE(ledger.reserveRamp(QStringLiteral("r1"), 1.0, 1.5)); // starts where r0 ends
    // The span from 0.2 to 0.7 s holds the set point at 0.5 s and also overlaps r0, so this shows
    // that a set point is reported ahead of a ramp.
    const auto overSetPoint = ledger.reserveRamp(QStringLiteral("r2"), 0.2, 0.7);
    ASSERT_TRUE(overSetPoint);
    EXPECT_EQ(std::get<TransformTimingLedger::SetPoint>(*overSetPoint).label, QStringLiteral("segment=A"));
    // No set point lies between 1.2 and 2.0 s, which leaves r1, reserved until 1.5 s, as the
    // conflict.
    const auto overRamp = ledger.reserveRamp(QStringLiteral("r3"), 1.2, 2.0);
    ASSERT_TRUE(overRamp);
    EXPECT_EQ(std::get<TransformTimingLedger::Ramp>(*overRamp).label, QStringLiteral("r1"));
    // Refused ramps are not kept: r0 and r1 remain.
    EXPECT_EQ(ledger.ramps().size(), 2);
}

TEST(LayerRampsTransitions, ABlackFadeHidesTheBaseAndCrossesThroughBlack)
{
    // The cut lies at 10.5 s and the transition lasts 1 s around it, from 10 to 11 s or ticks 6000
    // to 6600. The black midpoint is tick 6300.
    SegmentModel outgoing = clipSegment(0, 10.5);
    outgoing.transition = SegmentTransitionModel{QStringLiteral("Black_Fade"), 1};
    const auto result = buildTracks({videoInput({outgoing, clipSegment(10.5, 2, 0)}, CompositionTestMedia::soundClip())});
    ASSERT_TRUE(result.composition);
    // Track 1 is the base, 2 its sound, 3 the incoming and 4 the outgoing transition track.
    const auto base = layerOf(result, 1);
    const auto incoming = layerOf(result, 3);
    const auto outgoingLayer = layerOf(result, 4);
    ASSERT_TRUE(base && incoming && outgoingLayer);
    // The base layer is at 0 for the length of the window, while the two transition tracks show
    // the clips, and returns to 1 at the window's end.
    EXPECT_TRUE(base->opacitySettings().contains(Opacity::setPoint(0, ticks(6000))));
    EXPECT_TRUE(base->opacitySettings().contains(Opacity::setPoint(1, ticks(6600))));
    // A braced time range holds a start and a duration, unlike fromStartEnd: {6000, 300} ends at
    // 6300. The outgoing side reaches 0 at the midpoint and is pinned one tick later, then pinned
    // again just past the window.
    const QList<Opacity> outgoingExpected{
        Opacity::setPoint(0, CompositionTime::zero()),
        Opacity::setPoint(1, ticks(6000)),
        Opacity::ramp(1, 0, {ticks(6000), ticks(300)}),
        Opacity::setPoint(0, ticks(6301)),
        Opacity::setPoint(0, ticks(6601)),
    };
    // Stays at 0 through the first half, then rises from 6300 to 6600. The last set point hides
    // this track again once the base has taken over.
    const QList<Opacity> incomingExpected{
        Opacity::setPoint(0, CompositionTime::zero()),
        Opacity::setPoint(0, ticks(6000)),
        Opacity::ramp(0, 1, {ticks(6300), ticks(300)}),
        Opacity::setPoint(0, ticks(6601)),
    };
    EXPECT_EQ(outgoingLayer->opacitySettings(), outgoingExpected);
    EXPECT_EQ(incoming->opacitySettings(), incomingExpected);
    // A black fade works by opacity alone, so the outgoing layer's transforms must not end in a
    // ramp.
    EXPECT_TRUE(outgoingLayer->transformSettings().isEmpty() || !outgoingLayer->transformSettings().last().isRamp);
}

TEST(LayerRampsTransitions, APullInZoomsTheIncomingSideFromSeventyPercent)
{
    SegmentModel outgoing = clipSegment(0, 4);
    outgoing.transition = SegmentTransitionModel{QStringLiteral("Pull_in"), 1};
    const auto result = buildTracks({videoInput({outgoing, clipSegment(4, 3, 2)}, CompositionTestMedia::colourClip())});
    // This clip has no sound, so no audio track takes an id between the base and the incoming
    // track, which therefore gets 2 rather than the 3 of the test above.
    const auto incoming = layerOf(result, 2);
    ASSERT_TRUE(incoming);
    ASSERT_EQ(incoming->transformSettings().size(), 1); // its own set point is left to the ramp
    const auto &ramp = incoming->transformSettings().first();
    ASSERT_TRUE(ramp.isRamp);
    // Start and duration again: the cut at 4 s with half a second on each side begins at 3.5 s,
    // tick 2100, and lasts 600 ticks.
    EXPECT_EQ(ramp.timeRange(), (CompositionTimeRange{ticks(2100), ticks(600)}));
    // Mapping the whole source frame shows where the clip lands on the canvas. At 70 percent it is
    // 1344 pixels wide, from x 288 to 1632, so its centre stays at 960.
    const QRectF from = ramp.startValue.mapRect(QRectF(0, 0, 1920, 1080));
    const QRectF to = ramp.endValue.mapRect(QRectF(0, 0, 1920, 1080));
    EXPECT_NEAR(from.width(), 0.7 * 1920, 1e-6);
    EXPECT_NEAR(from.center().x(), 960, 1e-6);
    EXPECT_NEAR(to.width(), 1920, 1e-6);
    // The transition track needs a crop of its own; for an uncropped clip that is the full source
    // frame.
    ASSERT_EQ(incoming->cropSettings().size(), 1);
    EXPECT_EQ(incoming->cropSettings().first().startValue, QRectF(0, 0, 1920, 1080));
}

// Each clip's crop reaches its layer in the source's encoded pixels at the clip's start: a crop
// of the user's; a turned clip filling a slot of another shape cropped centrally to the slot's;
// and when another clip of the track is cropped, the whole frame for a clip without a crop, so
// the crop set before it does not hold on. A crop of the whole frame counts as none.
TEST(LayerRampsCrop, EachClipsCropIsSetInEncodedPixelsAtItsStart)
{
    // The four values are the left, top, right and bottom edges as fractions, not a width and
    // height: 0.25 to 0.75 of 1920 pixels is x 480 with a width of 960.
    const SegmentCropRect half{0.25, 0, 0.75, 1};
    const SegmentCropRect whole{0, 0, 1, 1};
    struct Case {
        const char *name;
        std::function<void(SegmentModel &)> shape; // of the first clip
        // Gives the second clip a crop of its own, which decides whether an uncropped first clip
        // needs an explicit full-frame crop.
        bool secondCropped;
        std::optional<QRectF> first; // the crop set at the first clip's start, none when absent
    };
    const Case cases[] = {
        {"a crop of the user's", [&](SegmentModel &s) { s.cropRect = half; }, false, QRectF(480, 0, 960, 1080)},
        {"no crop, alone uncropped", [](SegmentModel &) {}, false, std::nullopt},
        {"the whole frame, alone uncropped", [&](SegmentModel &s) { s.cropRect = whole; }, false, std::nullopt},
        {"no crop beside a cropped clip", [](SegmentModel &) {}, true, QRectF(0, 0, 1920, 1080)},
        {"the whole frame beside a cropped clip", [&](SegmentModel &s) { s.cropRect = whole; }, true, QRectF(0, 0, 1920, 1080)},
        {"turned, filling the right half", [](SegmentModel &s) {
             // The right half is 960 × 1080. At the full encoded height of 1080 that shape is 960
             // pixels wide, and centring it gives x = (1920 - 960) / 2 = 480.
             s.layoutPreset = VideoLayoutPreset::rightHalf;
             s.transform.rotation = 90;
         }, false, QRectF(480, 0, 960, 1080)},
        {"unturned, filling the right half", [](SegmentModel &s) { s.layoutPreset = VideoLayoutPreset::rightHalf; }, false, std::nullopt},
        {"turned, fitted in the right half", [](SegmentModel &s) {
             s.layoutPreset = VideoLayoutPreset::rightHalf;
             s.transform.rotation = 90;
             // Fitting shows the whole clip inside the slot, so nothing has to be cut off, unlike
             // the filled case with the same turn.
             s.fitMode = VideoFitMode::fit;
         }, false, std::nullopt},
        {"turned, filling a frame of its own shape", [](SegmentModel &s) { s.transform.rotation = 90; }, false, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SegmentModel first = clipSegment(0, 2);
        c.shape(first);
        SegmentModel second = clipSegment(2, 2, 3);
        if (c.secondCropped)
            second.cropRect = half;
        const auto result = buildTracks({videoInput({first, second}, CompositionTestMedia::colourClip())});
        const auto layer = layerOf(result, 1);
        ASSERT_TRUE(layer);
        std::optional<QRectF> atStart;
        // The second clip may set a crop at 2 s on the same layer, so just the set point at tick 0
        // is picked out.
        for (const auto &setting : layer->cropSettings())
            if (!setting.isRamp && setting.start == ticks(0))
                atStart = setting.startValue;
        // Presence is compared first and ends the test on a mismatch, because the checks below
        // dereference atStart whenever a crop is expected.
        ASSERT_EQ(atStart.has_value(), c.first.has_value());
        if (c.first) {
            // Half a pixel of tolerance allows for rounding when fractions are turned into pixels.
            EXPECT_NEAR(atStart->x(), c.first->x(), 0.5);
            EXPECT_NEAR(atStart->y(), c.first->y(), 0.5);
            EXPECT_NEAR(atStart->width(), c.first->width(), 0.5);
            EXPECT_NEAR(atStart->height(), c.first->height(), 0.5);
        }
    }
}

// With playback diagnostics on, a clip laid out in a slot of the canvas logs, before its
// placement, how its source meets the slot; a clip on the whole canvas does not.
TEST(LayerRampsDiagnostics, AClipInASlotLogsHowItsSourceMeetsTheSlot)
{
    // Has to outlive every build in this test, so it is held in a local of the test body rather
    // than in the loop.
    const LaunchEnvironment::ScopedOverride debug({QStringLiteral("--log-debug-playback")}, std::nullopt);
    struct Case {
        const char *name;
        std::function<void(SegmentModel &)> shape;
        QString expected; // the line's text from " preset=" on, up to " crop="
    };
    // Filling uses the larger of the two scales: for the top half these are 1920/1920 = 1 and
    // 540/1080 = 0.5, so the picture stays 1920 × 1080. The bleed is the scaled size less the
    // target's, here 0 wide and 540 high. A quarter has the canvas's own shape, so there both
    // scales are 0.5 and nothing spills over.
    const Case cases[] = {
        {"quarter, filled",
         [](SegmentModel &s) { s.layoutPreset = VideoLayoutPreset::topLeftQuad; },
         QStringLiteral(" preset=top_left_quad fit=fill source=1920.0x1080.0 trackSource=1920.0x1080.0 effective=1920.0x1080.0"
                        " slot=x=0.0 y=0.0 w=960.0 h=540.0 slotRender=x=0.0 y=0.0 w=960.0 h=540.0"
                        " slotDelta=dx=0.0 dy=0.0 dw=0.0 dh=0.0 target=x=0.0 y=0.0 w=960.0 h=540.0 scaled=960.0x540.0 bleed=0.0x0.0")},
        {"left half of the source filling the right half",
         [](SegmentModel &s) {
             s.layoutPreset = VideoLayoutPreset::rightHalf;
             // Keeping the left half makes the effective source 960 × 1080, exactly the slot's
             // size, so filling it needs no scaling and leaves no bleed.
             s.cropRect = SegmentCropRect{0, 0, 0.5, 1};
         },
         QStringLiteral(" preset=right_half fit=fill source=1920.0x1080.0 trackSource=1920.0x1080.0 effective=960.0x1080.0"
                        " slot=x=960.0 y=0.0 w=960.0 h=1080.0 slotRender=x=960.0 y=0.0 w=960.0 h=1080.0"
                        " slotDelta=dx=0.0 dy=0.0 dw=0.0 dh=0.0 target=x=960.0 y=0.0 w=960.0 h=1080.0 scaled=960.0x1080.0 bleed=0.0x0.0")},
        {"widescreen filling the top half, spilling over it",
         [](SegmentModel &s) { s.layoutPreset = VideoLayoutPreset::topHalf; },
         QStringLiteral(" preset=top_half fit=fill source=1920.0x1080.0 trackSource=1920.0x1080.0 effective=1920.0x1080.0"
                        " slot=x=0.0 y=0.0 w=1920.0 h=540.0 slotRender=x=0.0 y=0.0 w=1920.0 h=540.0"
                        " slotDelta=dx=0.0 dy=0.0 dw=0.0 dh=0.0 target=x=0.0 y=0.0 w=1920.0 h=540.0 scaled=1920.0x1080.0 bleed=0.0x540.0")},
        {"widescreen stretched into the top half",
         [](SegmentModel &s) {
             s.layoutPreset = VideoLayoutPreset::topHalf;
             // Stretching scales each axis by itself, 1 across and 0.5 down, so the same clip in
             // the same slot now ends at 1920 × 540 without bleed.
             s.fitMode = VideoFitMode::stretch;
         },
         QStringLiteral(" preset=top_half fit=stretch source=1920.0x1080.0 trackSource=1920.0x1080.0 effective=1920.0x1080.0"
                        " slot=x=0.0 y=0.0 w=1920.0 h=540.0 slotRender=x=0.0 y=0.0 w=1920.0 h=540.0"
                        " slotDelta=dx=0.0 dy=0.0 dw=0.0 dh=0.0 target=x=0.0 y=0.0 w=1920.0 h=540.0 scaled=1920.0x540.0 bleed=0.0x0.0")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Moves the mark from which the log is read, so the text fetched below begins with this
        // case.
        LogAtTestStart::atStart() = LogAtTestStart::now();
        SegmentModel clip = clipSegment(0, 2);
        c.shape(clip);
        buildTracks({videoInput({clip}, CompositionTestMedia::colourClip())});
        // Log lines name a segment by the first eight digits of its id, without braces and in
        // capitals.
        const QString label = QStringLiteral("[PlaybackGeometry] segment=") + clip.id.toString(QUuid::WithoutBraces).left(8).toUpper();
        const QString logged = loggedText();
        const QStringList lines = logged.split(QLatin1Char('\n'));
        // The placement line carries the same label, so the preset text is needed to tell the slot
        // line from it.
        const auto line = std::find_if(lines.cbegin(), lines.cend(), [&](const QString &l) {
            return l.contains(label) && l.contains(QStringLiteral(" preset="));
        });
        ASSERT_NE(line, lines.cend()) << logged.right(2000).toStdString();
        // Both positions point at a leading space, so the text compared begins with the space
        // before the preset and stops before the one in front of the crop, whose value is not part
        // of the expectation.
        const qsizetype from = line->indexOf(QStringLiteral(" preset=")), to = line->indexOf(QStringLiteral(" crop="));
        EXPECT_EQ(line->mid(from, to - from).toStdString(), c.expected.toStdString());
        EXPECT_TRUE(line->contains(QStringLiteral(" render=1920.0x1080.0 draft=1920.0x1080.0")));
        const auto placed = std::find_if(lines.cbegin(), lines.cend(), [&](const QString &l) {
            return l.contains(label) && l.contains(QStringLiteral(" renderRect="));
        });
        EXPECT_GT(placed - lines.cbegin(), line - lines.cbegin()) << "logged before the placement";
    }

    LogAtTestStart::atStart() = LogAtTestStart::now();
    const SegmentModel whole = clipSegment(0, 2);
    buildTracks({videoInput({whole}, CompositionTestMedia::colourClip())});
    const QString label = QStringLiteral("[PlaybackGeometry] segment=") + whole.id.toString(QUuid::WithoutBraces).left(8).toUpper();
    const QStringList lines = loggedText().split(QLatin1Char('\n'));
    // Looks for this clip's label together with the preset text, since its other geometry lines
    // are allowed.
    EXPECT_TRUE(std::none_of(lines.cbegin(), lines.cend(), [&](const QString &l) {
        return l.contains(label) && l.contains(QStringLiteral(" preset="));
    })) << "a clip on the whole canvas";
}

// With playback diagnostics on, the per-clip line is written for the first six clips whose
// source is upright within a ten-thousandth and uncropped, and warns of a dropped source turn
// only for a source that is really turned.
TEST(LayerRampsDiagnostics, UprightClipsLogOnlySixLinesAndOnlyATurnedSourceWarns)
{
    const LaunchEnvironment::ScopedOverride debug({QStringLiteral("--log-debug-playback")}, std::nullopt);
    struct Case {
        const char *name;
        QTransform sourceTurn;
        int lines;
        bool warns;
    };
    // The first turn is off by 0.00005 in its scale and its vertical shift, half the tolerance, so
    // it counts as upright and stops after six of the eight clips. The second maps (x, y) to (1080
    // - y, x), a real quarter turn; its clips are not limited, so all eight get a line, each with
    // the warning.
    const Case cases[] = {
        {"upright within the tolerance", QTransform(1.00005, 0, 0, 1, 0, 0.00005), 6, false},
        {"turned a quarter", QTransform(0, 1, -1, 0, 1080, 0), 8, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LogAtTestStart::atStart() = LogAtTestStart::now();
        QList<VideoTrackSegmentEntry> entries;
        // Eight clips of one second, end to end: two more than the limit, so that a missing limit
        // would show in the count.
        for (int i = 0; i < 8; ++i) {
            const SegmentModel clip = clipSegment(i, 1);
            // The entry is built by hand so that it can carry any source turn, which the generated
            // clips do not offer. Its range is again a start and a duration.
            entries.append({7, {CompositionTime::fromSeconds(i), CompositionTime::fromSeconds(1)}, clip,
                            VideoSourceGeometry(QSizeF(1920, 1080), c.sourceTurn), QStringLiteral("clip.mp4")});
        }
        VideoCompositionLayerInstruction layer(7);
        CompositionBuilder::applySegmentTransforms(entries, false, layer, std::nullopt, QTransform(), false,
                                                   QSizeF(1920, 1080), 1920, 1080);
        const QString logged = loggedText();
        EXPECT_EQ(logged.count(QStringLiteral("[PlaybackDiagnostics] Segment: segment=")), c.lines);
        // The warning is part of the per-clip line, so a warning case expects as many warnings as
        // lines.
        EXPECT_EQ(logged.count(QStringLiteral("status=WARN:sourcePreferredTransformDropped")), c.warns ? c.lines : 0);
    }
}

// A track's name is the user's own text: one holding a percent sign and a digit is written whole
// in every playback line that names it, and the rest of each line stays in place.
TEST(PlaybackDiagnosticLines, ATrackNameIsWrittenWholeWhateverItHolds)
{
    const LaunchEnvironment::ScopedOverride debug({QStringLiteral("--log-debug-playback")}, std::nullopt);
    // In QString::arg a %1 inside inserted text is itself a place marker for the next chained
    // call. A name put in that way would swallow the following value and shift the rest of the
    // line; the bare percent sign at the end covers the case without a digit.
    const QString name = QStringLiteral("Cam %1 50%");
    const QString clipPath = CompositionTestMedia::colourClip();
    SegmentModel slotted = clipSegment(0, 3, 0, name);
    // The slot makes the first clip log its geometry, and the transition makes the second one be
    // left to the transition's ramp, so one build writes all the lines looked for below.
    slotted.layoutPreset = VideoLayoutPreset::topLeftQuad;
    slotted.transition = SegmentTransitionModel{QStringLiteral("Pull_in"), 1};
    const SegmentModel after = clipSegment(3, 3, 3, name);
    LogAtTestStart::atStart() = LogAtTestStart::now();
    buildTracks({videoInput({slotted, after}, clipPath, 0, name)});
    const QStringList lines = loggedText().split(QLatin1Char('\n'));

    const auto shortID = [](const SegmentModel &s) { return s.id.toString(QUuid::WithoutBraces).left(8).toUpper(); };
    // The opening has to be specific enough to hit one kind of line, since the first line
    // containing it is the one checked.
    struct Case {
        const char *name;
        QString opening; // what finds the line
        QString expected; // what the line holds from its opening on
    };
    // Where the name belongs to the opening, finding the line already proves that it was written
    // whole; in the other two cases the expected text holds it. The third case is used again by
    // its index after the loop, so the order here matters.
    const Case cases[] = {
        {"insertion", QStringLiteral("Insert segment: id=") + shortID(slotted),
         QStringLiteral(" track=") + name + QStringLiteral(" preset=top_left_quad fit=fill timeline=0.000-3.000 source=0.000-3.000"
                                                          " assetDuration=10.000 speed=1.000 insert=ok path=") + clipPath},
        {"layer build", QStringLiteral("Layer build: trackID=1 "),
         QStringLiteral("role=base trackName=") + name + QStringLiteral(" entries=2 overlap=0.000-3.000, 3.000-6.000")},
        {"placed in its slot", QStringLiteral("[PlaybackGeometry] segment=") + shortID(slotted) + QStringLiteral(" track=") + name
                                   + QStringLiteral(" time="),
         QStringLiteral("0.000-3.000 renderRect=0.0,0.0 960.0x540.0")},
        {"left to the transition", QStringLiteral("[PlaybackGeometry] segment=") + shortID(after) + QStringLiteral(" track=") + name
                                       + QStringLiteral(" trackID="),
         QStringLiteral(" preset=full fit=fill skipped=transitionRamp")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto line = std::find_if(lines.cbegin(), lines.cend(), [&](const QString &l) { return l.contains(c.opening); });
        ASSERT_NE(line, lines.cend()) << lines.join(QLatin1Char('\n')).right(3000).toStdString();
        // Cuts the line just after the opening, so the expected text must come later in the line
        // than the opening, though other fields may stand between them.
        const QString rest = line->mid(line->indexOf(c.opening) + c.opening.size());
        EXPECT_TRUE(rest.contains(c.expected)) << rest.toStdString();
    }
    // The slot's placement line ends with the source's size and the clip's opacity.
    const auto placed = std::find_if(lines.cbegin(), lines.cend(), [&](const QString &l) { return l.contains(cases[2].opening); });
    // Ends the test before placed is dereferenced if no line matched.
    ASSERT_NE(placed, lines.cend());
    // Checks the very end of the line, where values would be missing or shifted if the percent
    // sign in the name had been taken for a marker.
    EXPECT_TRUE(placed->endsWith(QStringLiteral(" source=1920.0x1080.0 alpha=1.000"))) << placed->toStdString();
}

} // namespace
} // namespace quorvel
