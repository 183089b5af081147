/*
 * Checks how timeline rows are drawn by publishing snapshots and reading back the layers they
 * produce. Most tests set a look for the scope, build tracks with clips, publish them through the
 * rig, which lays them out, and then find each row's context by its track's id. Republishing with
 * the same track id updates the row in place, which is how the pooling and renaming checks work. A
 * few tests also grab pixels or send a mouse click, so that the layer values are checked against
 * what is painted and what the store holds. The sidebar control and the debug summary are tested
 * without the rig.
 */
#include "LaneTestRig.h"

#include "Quorvel/editor/ui/timeline-lanes/TimelineLaneLogging.h"
#include "Quorvel/editor/ui/timeline-lanes/TrackSidebarControlLayer.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

using LaneRowStyleTest = LaneTestRig;

// Each case becomes one row of a single snapshot, so tracks[i] and cases[i] must stay in step. The
// later checks find a row by the id of tracks[i], and the selected row by its index.
TEST_F(LaneRowStyleTest, SidebarsShowTheTrackAndItsControlAndDimHiddenOrMutedRows)
{
    const LaunchEnvironment::ScopedOverride look(classicLook, std::nullopt);
    struct Case {
        const char *name;
        QString type;
        bool muted;
        bool hidden;
        bool hasControl;
        // The slash follows the flag that matters for the track's kind: muted for audio, hidden
        // for video. Dimming follows either flag in these rows, so a hidden but unmuted audio
        // track is dimmed and keeps an unslashed control.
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
    // Row 3 is the plain video row, neither hidden nor muted, so its selection colours are checked
    // at full opacity. The index is repeated where the loop works out `selected`; moving a case
    // means changing both.
    tracks[3].isSelected = true;
    TimelineSnapshot snapshot = snapshotOf(tracks);
    snapshot.trackHeight = 80;
    publish(snapshot);
    for (qsizetype i = 0; i < qsizetype(cases.size()); ++i) {
        const Case &c = cases[size_t(i)];
        SCOPED_TRACE(c.name);
        const TrackRenderContext context = content().layers().trackContexts().value(tracks[i].id);
        EXPECT_EQ(context.nameLayer->string(), content().snapshot().tracks[i].name);
        // The expected top of 24 fits a 32-point block of labels centred in the row: (80 - 32) / 2
        // = 24. The width is the 156-point strip less 12 points of padding on either side.
        EXPECT_EQ(context.nameLayer->frame(), QRectF(12, 24, 156 - 24, 16)) << "centred in an 80-point row";
        EXPECT_EQ(context.typeLayer->string(), QString::fromLatin1(c.typeText));
        // With a control the type label starts at 33, which is the control's left edge at 12, its
        // 15 points of width and a gap of 6. Without one it falls back to the padding at 12, in
        // line with the name.
        EXPECT_DOUBLE_EQ(context.typeLayer->frame().x(), c.hasControl ? 33 : 12);
        EXPECT_EQ(context.sidebarControlLayer->isHidden(), !c.hasControl);
        if (c.hasControl) {
            EXPECT_EQ(context.sidebarControlLayer->frame(), QRectF(12, 42, 15, 15));
            // The slash layer is there in every state that has a control; an unslashed control is
            // one whose slash path is empty, so the path is tested and not the layer's visibility.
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
    // The edited list still carries the ids from the first publish, so row 4 is updated and not
    // replaced. Its context is then looked up afresh, because value() hands back a copy.
    publish(snapshot.withTracks(tracks));
    const TrackRenderContext video = content().layers().trackContexts().value(tracks[4].id);
    EXPECT_TRUE(video.sidebarControlLayer->slashLayer()->path().isEmpty());
    EXPECT_DOUBLE_EQ(video.sidebarControlLayer->secondaryShapeLayer()->opacity(), 1);
}

TEST_F(LaneRowStyleTest, ASelectedClipTakesItsLooksBorderAndTheReskinCapsTheCorners)
{
    struct Case {
        const char *name;
        // Held by reference, so each case points at the shared look list and makes no copy of it.
        const QStringList &look;
        double selectedWidth;
        QColor selectedColour;
        double unselectedAlpha;
        double cornerRadius;
    };
    const Case cases[] = {
        {"classic", classicLook, 3, QColor(255, 0, 0), 0.35, 8},
        {"reskin", magneticLook, 2, QColor::fromRgbF(0.93f, 0.71f, 0.26f), 0.26, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Declared inside the loop so that one look's override ends before the next case sets its
        // own. It has to be in place before the publish below, whose pass styles the layers.
        const LaunchEnvironment::ScopedOverride look(c.look, std::nullopt);
        TimelineSegmentSnapshot selected = clipAt(1, 2), plain = clipAt(4, 2);
        selected.isSelected = true;
        TimelineSnapshot snapshot = snapshotOf({laneOf(QStringLiteral("Main"), QStringLiteral("video"), {selected, plain})});
        snapshot.pixelsPerSecond = 100;
        // Both looks are given a radius of 8. Classic is expected to use it as it is, while the
        // reskin brings it down to 3 for selected and unselected clips alike.
        snapshot.segmentCornerRadius = 8;
        snapshot.trackHeight = 60;
        publish(snapshot);
        const TrackRenderContext context = content().layers().trackContexts().value(snapshot.tracks[0].id);
        const std::shared_ptr<SegmentLayer> on = context.segmentLayers.value(selected.id);
        const std::shared_ptr<SegmentLayer> off = context.segmentLayers.value(plain.id);
        ASSERT_TRUE(on && off);
        EXPECT_DOUBLE_EQ(on->borderWidth(), c.selectedWidth);
        // QColor::rgb() reports an opaque alpha whatever the colour holds, so this compares the
        // hue channels only. The translucency of the unselected border needs its own alphaF()
        // check further down.
        EXPECT_EQ(on->borderColor().rgb(), c.selectedColour.rgb());
        EXPECT_FALSE(on->selectionOverlay()->isHidden());
        EXPECT_DOUBLE_EQ(off->borderWidth(), 1);
        EXPECT_EQ(off->borderColor().rgb(), QColor(Qt::white).rgb());
        EXPECT_NEAR(off->borderColor().alphaF(), c.unselectedAlpha, 0.005);
        EXPECT_TRUE(off->selectionOverlay()->isHidden());
        EXPECT_DOUBLE_EQ(on->cornerRadius(), c.cornerRadius);
        EXPECT_DOUBLE_EQ(off->cornerRadius(), c.cornerRadius);

        // On screen the border's colour runs down the clip's left edge, inside its first point.
        const QImage shot = content().grab().toImage();
        const QRectF frame = inContent(*on);
        // For a whole-number left edge x, the point x + 0.5 is rounded by toPoint() to x + 1, the
        // second pixel column. That still lies within the narrower of the two borders, which is 2
        // wide.
        const QColor edge = shot.pixelColor(QPointF(frame.left() + 0.5, frame.center().y()).toPoint());
        EXPECT_NEAR(edge.red(), c.selectedColour.red(), 8);
        EXPECT_NEAR(edge.green(), c.selectedColour.green(), 8);
        EXPECT_NEAR(edge.blue(), c.selectedColour.blue(), 8);
    }
}

TEST_F(LaneRowStyleTest, TransitionBadgesSitAtClipEndsInTheirStyleAndGoBackToTheirPool)
{
    const LaunchEnvironment::ScopedOverride look(classicLook, std::nullopt);
    // Clip a ends at 5 s and b starts at 5.0005 s, a gap of half a millisecond that still counts
    // as touching. Clip b has no transition, so the row has three clips but two badges.
    TimelineSegmentSnapshot a = clipAt(0, 5), b = clipAt(5.0005, 3), last = clipAt(9, 1);
    a.transitionName = QStringLiteral("cross-dissolve"); // abuts b: valid
    last.transitionName = QStringLiteral("cross-dissolve"); // nothing follows: an error
    // At 100 pixels a second this clip would be 1 pixel wide, which brings the minimum width into
    // play.
    TimelineSegmentSnapshot tiny = clipAt(0, 0.01, QStringLiteral("image"));
    tiny.transitionName = QStringLiteral("wipe");
    TimelineSnapshot snapshot = snapshotOf({laneOf(QStringLiteral("Main"), QStringLiteral("video"), {a, b, last}),
                                            laneOf(QStringLiteral("Pictures"), QStringLiteral("image"), {tiny})});
    snapshot.pixelsPerSecond = 100;
    publish(snapshot);
    const TrackRenderContext main = content().layers().trackContexts().value(snapshot.tracks[0].id);
    ASSERT_EQ(main.transitionBadgeLayers.size(), 2);
    // These shared pointers are kept past the next publish, so the layer found in the pool can be
    // compared by identity with the one that was on screen.
    const std::shared_ptr<TransitionBadgeLayer> valid = main.transitionBadgeLayers.value(a.id);
    const std::shared_ptr<TransitionBadgeLayer> invalid = main.transitionBadgeLayers.value(last.id);
    // The clip ends at 5 s × 100 = 500, and half of the 18-point badge puts its left edge at 491.
    // In a 58-point row the top comes to (58 - 18) / 2 = 20.
    EXPECT_EQ(valid->frame(), QRectF(500 - 9, (58 - 18) / 2.0, 18, 18)) << "centred on the clip's end";
    EXPECT_EQ(valid->textLayer()->string(), QString(QChar(0x21C4)));
    EXPECT_NEAR(valid->backgroundColor()->alphaF(), 0.6, 1e-3);
    EXPECT_NEAR(invalid->backgroundColor()->alphaF(), 0.25, 1e-3) << "the error style";
    EXPECT_DOUBLE_EQ(invalid->zPosition(), 60);
    const TrackRenderContext pictures = content().layers().trackContexts().value(snapshot.tracks[1].id);
    // A clip narrower than the minimum is drawn 44 wide; its badge starts at 44 - 9.
    EXPECT_DOUBLE_EQ(pictures.segmentLayers.value(tiny.id)->frame().width(), 44);
    EXPECT_DOUBLE_EQ(pictures.transitionBadgeLayers.value(tiny.id)->frame().x(), 35);

    a.transitionName.reset();
    // Passing the first snapshot's track id keeps this the same row, so only the badge of clip a
    // is given up. The other two transitions are unchanged, hence exactly one badge in the pool.
    publish(snapshot.withTracks({laneOf(QStringLiteral("Main"), QStringLiteral("video"), {a, b, last}, 0, snapshot.tracks[0].id),
                                 snapshot.tracks[1]}));
    ASSERT_EQ(content().layers().layerPool().transitionBadges().size(), 1);
    EXPECT_EQ(content().layers().layerPool().transitionBadges().first(), valid);
    EXPECT_TRUE(valid->isHidden());
    // A pooled badge must hold no string at all and have no parent. Leftovers from its last use
    // would otherwise go with it to the next clip that takes it.
    EXPECT_FALSE(valid->textLayer()->string());
    EXPECT_FALSE(valid->superlayer());
}

TEST_F(LaneRowStyleTest, ARecordingOverlayIsTranslucentAndItsLayerIsRenamedWhenAClipTakesItBack)
{
    const LaunchEnvironment::ScopedOverride look(classicLook, std::nullopt);
    TimelineSegmentSnapshot clip = clipAt(0, 2), overlay = clipAt(4, 2);
    overlay.isRecordingOverlay = true;
    // One id serves all three publishes below. With a new id for each, the row itself would change
    // and the test would no longer follow a single row's layers through the pool.
    const QUuid trackID = QUuid::createUuid();
    TimelineSnapshot snapshot = snapshotOf({laneOf(QStringLiteral("Main"), QStringLiteral("video"), {clip, overlay}, 0, trackID)});
    snapshot.pixelsPerSecond = 100;
    publish(snapshot);
    const TrackRenderContext shown = content().layers().trackContexts().value(trackID);
    const std::shared_ptr<SegmentLayer> overlayLayer = shown.segmentLayers.value(overlay.id);
    ASSERT_TRUE(overlayLayer);
    EXPECT_DOUBLE_EQ(overlayLayer->opacity(), 0.85);
    EXPECT_EQ(overlayLayer->name(), QStringLiteral("RecordingOverlaySegment"));
    EXPECT_DOUBLE_EQ(shown.segmentLayers.value(clip.id)->opacity(), 1);
    EXPECT_TRUE(shown.segmentLayers.value(clip.id)->name().isEmpty()) << "a new layer carries no name";

    // The overlay ends; the next pass's new clip takes its pooled layer, opaque and renamed.
    const TimelineSegmentSnapshot next = clipAt(4, 2);
    // This publish, without the overlay, is what sends its layer to the pool. The size check
    // confirms that it is the one layer waiting there before the next clip asks for one.
    publish(snapshot.withTracks({laneOf(QStringLiteral("Main"), QStringLiteral("video"), {clip}, 0, trackID)}));
    ASSERT_EQ(content().layers().layerPool().segmentLayers().size(), 1);
    publish(snapshot.withTracks({laneOf(QStringLiteral("Main"), QStringLiteral("video"), {clip, next}, 0, trackID)}));
    const std::shared_ptr<SegmentLayer> reused = content().layers().trackContexts().value(trackID).segmentLayers.value(next.id);
    // Compares pointers: it is the very same layer object. The opacity and name checks that follow
    // therefore show that the overlay's 0.85 and its name were overwritten on reuse.
    EXPECT_EQ(reused, overlayLayer);
    EXPECT_DOUBLE_EQ(reused->opacity(), 1);
    EXPECT_EQ(reused->name(), QStringLiteral("TimelineSegment"));
}

// Which transition badges show the error style: a transition joins its clip to the next one in
// time order only where that one abuts it (within a millisecond), is of the same kind, and the
// kind is video (neither clip at its native size) or image.
TEST_F(LaneRowStyleTest, ATransitionBadgeShowsItsErrorStyleUnlessTheNextClipJoinsCleanly)
{
    const LaunchEnvironment::ScopedOverride look(classicLook, std::nullopt);
    // Builds one clip of a case. The native-size flag defaults to false, so only the rows about
    // native size mention it.
    const auto clip = [](double start, double duration, const QString &type, bool transition, bool nativeFit = false) {
        TimelineSegmentSnapshot segment = clipAt(start, duration, type);
        if (transition)
            segment.transitionName = QStringLiteral("cross-dissolve");
        segment.isNativeFit = nativeFit;
        return segment;
    };
    const QString video = QStringLiteral("video"), image = QStringLiteral("image"), text = QStringLiteral("text");
    struct Case {
        const char *name;
        QList<TimelineSegmentSnapshot> clips; // the first has the transition, unless the row says
        // Index into `clips` of the one that carries the transition, used to find its badge by
        // clip id. It is 0 except in the row that stores the clips out of time order.
        qsizetype withTransition;
        bool error;
    };
    // The timing rows bracket the one-millisecond tolerance: a gap of 0.0005 s joins, 0.002 s does
    // not, and an overlap of 0.5 s is an error too, so the distance counts in both directions. The
    // last row stores the 5 s clip ahead of the 0 s clip and still joins, because the neighbour is
    // found by start time and not by list position.
    const std::vector<Case> cases{
        {"a lone video", {clip(0, 5, video, true)}, 0, true},
        {"video then video half a millisecond on", {clip(0, 5, video, true), clip(5.0005, 3, video, false)}, 0, false},
        {"video then video two milliseconds on", {clip(0, 5, video, true), clip(5.002, 3, video, false)}, 0, true},
        {"video then an overlapping video", {clip(0, 5, video, true), clip(4.5, 3, video, false)}, 0, true},
        {"image then image", {clip(0, 5, image, true), clip(5, 3, image, false)}, 0, false},
        {"text then text", {clip(0, 5, text, true), clip(5, 3, text, false)}, 0, true},
        {"video then image", {clip(0, 5, video, true), clip(5, 3, image, false)}, 0, true},
        {"video then a native-size video", {clip(0, 5, video, true), clip(5, 3, video, false, true)}, 0, true},
        {"a native-size video then video", {clip(0, 5, video, true, true), clip(5, 3, video, false)}, 0, true},
        {"stored after the clip that follows it", {clip(5, 3, video, false), clip(0, 5, video, true)}, 1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const TimelineSnapshot snapshot = snapshotOf({laneOf(QStringLiteral("Main"), c.clips.first().type, c.clips)});
        publish(snapshot);
        const TrackRenderContext row = content().layers().trackContexts().value(snapshot.tracks[0].id);
        ASSERT_EQ(row.transitionBadgeLayers.size(), 1) << "only a clip with a transition has a badge";
        const std::shared_ptr<TransitionBadgeLayer> badge = row.transitionBadgeLayers.value(c.clips[c.withTransition].id);
        ASSERT_TRUE(badge);
        // The style is read from the background's alpha: 0.25 for the error style and 0.6 for a
        // valid join.
        EXPECT_NEAR(badge->backgroundColor()->alphaF(), c.error ? 0.25 : 0.6, 1e-3);
    }
}

// The sidebar's control sits on the type line of its strip, at least 8 points below the top of a
// low row, and a clip of a kind the lanes have no colour for is drawn grey in either look.
TEST_F(LaneRowStyleTest, TheControlSitsOnTheTypeLineAndAClipOfNoKnownKindIsGrey)
{
    struct Row {
        double height;
        double controlY;
    };
    const LaunchEnvironment::ScopedOverride classic(classicLook, std::nullopt);
    // The expected values fit a 32-point label block centred in the row with a top margin of at
    // least 8, the control lying 18 below that top. A height of 40 gives 4, raised to 8, so 26; 48
    // gives exactly 8, so 26 again; 60 gives 14, so 32; 61 gives 14.5, so 32.5, which is expected
    // as 33.
    for (const Row &row : {Row{40, 26}, Row{48, 26}, Row{60, 32}, Row{61, 33}}) {
        SCOPED_TRACE(row.height);
        TimelineSnapshot snapshot = snapshotOf({laneOf(QStringLiteral("Main"), QStringLiteral("video"), {clipAt(0, 2)})});
        snapshot.trackHeight = row.height;
        publish(snapshot);
        EXPECT_EQ(content().layers().trackContexts().value(snapshot.tracks[0].id).sidebarControlLayer->frame(),
                  QRectF(12, row.controlY, 15, 15));
    }

    struct Look {
        const char *name;
        QStringList arguments;
        double alpha;
    };
    // Classic has to come first: the first clip drawn under it supplies the reference grey that
    // the later clips, looks included, are measured against.
    const Look looks[] = {
        {"classic", classicLook, 0.85},
        {"both switches: the disabling one wins",
         {QStringLiteral("quorvel"), QStringLiteral("--enable-magnetic-timeline-reskin"),
          QStringLiteral("--disable-magnetic-timeline-reskin")},
         0.85},
        {"magnetic", magneticLook, 0.84},
    };
    // Empty until the first clip of the first look has been read. It lives outside the loop so
    // that the magnetic look can be compared with the classic grey.
    std::optional<QColor> classicGrey;
    for (const Look &look : looks) {
        SCOPED_TRACE(look.name);
        const LaunchEnvironment::ScopedOverride arguments(look.arguments, std::nullopt);
        QList<TimelineSegmentSnapshot> clips;
        // Three kinds without a colour of their own: a capitalised "Video", which shows that the
        // match is case-sensitive, an empty type and an unlisted word. The clips start at 0, 3 and
        // 6 s and last 2 s, so none overlaps another.
        for (const QString &type : {QStringLiteral("Video"), QString(), QStringLiteral("effect")})
            clips.append(clipAt(3 * clips.size(), 2, type));
        const TimelineSnapshot snapshot = snapshotOf({laneOf(QStringLiteral("Main"), QString(), clips)});
        publish(snapshot);
        const TrackRenderContext row = content().layers().trackContexts().value(snapshot.tracks[0].id);
        for (const TimelineSegmentSnapshot &segment : clips) {
            SCOPED_TRACE(segment.type.toStdString());
            const std::shared_ptr<SegmentLayer> layer = row.segmentLayers.value(segment.id);
            ASSERT_TRUE(layer);
            const QColor fill = *layer->backgroundColor();
            EXPECT_NEAR(fill.alphaF(), look.alpha, 1e-3);
            if (!classicGrey) {
                classicGrey = fill;
                EXPECT_NEAR(fill.redF(), fill.greenF(), 1e-3) << "grey";
                // Blue may run slightly ahead of red, by less than 0.05, so a faintly cool grey
                // still passes.
                EXPECT_LT(fill.blueF() - fill.redF(), 0.05);
                continue;
            }
            // The magnetic look tones the grey down: a quarter of the way to black, then a little
            // toward the lanes' blue-grey.
            const bool toned = look.alpha < 0.85;
            // Worked for a grey of 0.5 and the red tint of 0.12: 0.5 × 0.74 = 0.37, then 0.37 ×
            // 0.92 + 0.12 × 0.08 = 0.35. In the classic look the grey comes back unchanged, so all
            // its clips must match the first.
            const auto channel = [&](double grey, double tint) { return toned ? (grey * 0.74) * 0.92 + tint * 0.08 : grey; };
            EXPECT_NEAR(fill.redF(), channel(classicGrey->redF(), 0.12), 2e-3);
            EXPECT_NEAR(fill.greenF(), channel(classicGrey->greenF(), 0.15), 2e-3);
            EXPECT_NEAR(fill.blueF(), channel(classicGrey->blueF(), 0.18), 2e-3);
        }
    }
}

// The magnetic look clears the row's own grounds and hides the strip, whose labels still follow
// the track; a strip narrower than its two paddings gives the name no width rather than a negative one.
TEST_F(LaneRowStyleTest, TheMagneticLookClearsTheRowAndANarrowStripLeavesTheNameNoWidth)
{
    struct Case {
        const char *name;
        const QStringList &look;
        double sidebarWidth;
        double trackHeight;
        double nameTop;
        // Strip width less 24 points of padding, floored at zero: 156 gives 132, while 20 would
        // give -4 and is expected as 0.
        double nameWidth;
    };
    const Case cases[] = {
        {"classic, 40-point row: the minimum margin", classicLook, 156, 40, 8, 132},
        {"magnetic, 80-point row", magneticLook, 156, 80, 24, 132},
        {"classic, a 20-point strip", classicLook, 20, 48, 8, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const LaunchEnvironment::ScopedOverride look(c.look, std::nullopt);
        TimelineSnapshot snapshot = snapshotOf({laneOf(QStringLiteral("Dialogue"), QStringLiteral("audio"), {clipAt(0, 2)})});
        snapshot.sidebarWidth = c.sidebarWidth;
        snapshot.trackHeight = c.trackHeight;
        publish(snapshot);
        const TrackRenderContext row = content().layers().trackContexts().value(snapshot.tracks[0].id);
        EXPECT_EQ(row.nameLayer->frame(), QRectF(12, c.nameTop, c.nameWidth, 16));
        EXPECT_GE(row.typeLayer->frame().width(), 0);
        // Compares addresses, not contents. This works because `look` is a reference to the shared
        // list; if the field became a copy, the comparison would be false for every case.
        const bool magnetic = &c.look == &magneticLook;
        EXPECT_EQ(row.sidebar->isHidden(), magnetic);
        // A cleared ground is an absent colour, not a transparent one, so has_value() is what
        // tells the two looks apart.
        EXPECT_EQ(row.container->backgroundColor().has_value(), !magnetic);
        EXPECT_EQ(row.lane->backgroundColor().has_value(), !magnetic);
        EXPECT_EQ(row.lane->masksToBounds(), !magnetic) << "the magnetic lane does not clip what it holds";
        EXPECT_DOUBLE_EQ(row.container->borderWidth(), magnetic ? 0 : 2);
        if (magnetic) {
            // Renamed while hidden: the strip's name follows.
            snapshot.tracks[0].name = QStringLiteral("Voice");
            // The track keeps its id, so the same hidden row receives the new name. Skipping label
            // updates for a hidden strip would leave "Dialogue" here.
            publish(snapshot);
            EXPECT_EQ(content().layers().trackContexts().value(snapshot.tracks[0].id).nameLayer->string(), QStringLiteral("Voice"));
        }
    }
}

// The control's glyph is drawn into its bounds less a point on every side: a 15-point eye is
// 13 points of outline around a pupil 0.28 of that across, and a new scale reaches every stroke.
TEST(TrackSidebarControlLayerTest, TheGlyphFillsItsBoundsLessAPointAndFollowsTheScale)
{
    TrackSidebarControlLayer control;
    // The frame's offset of (12, 26) must not show up in the glyph: paths are in the layer's own
    // coordinates, so the pupil is centred at 7.5, half of 15.
    control.setFrame(QRectF(12, 26, 15, 15));
    const QColor white = QColor::fromRgbF(1, 1, 1, 0.62);
    control.configure(TrackSidebarControlState::visible, white, 1.55, 2);
    const QRectF pupil = control.secondaryShapeLayer()->path().boundingRect();
    // The drawing area is 15 - 2 = 13 points across, and 0.28 × 13 = 3.64.
    EXPECT_NEAR(pupil.width(), 3.64, 1e-9);
    EXPECT_NEAR(pupil.center().x(), 7.5, 1e-9);
    EXPECT_NEAR(pupil.center().y(), 7.5, 1e-9);
    const QRectF eye = control.primaryShapeLayer()->path().boundingRect();
    // The outline is inset by a further 0.08 of the 13 points on each side, so it runs from 2.04
    // to 12.96.
    EXPECT_NEAR(eye.left(), 1 + 0.08 * 13, 1e-9);
    EXPECT_NEAR(eye.right(), 14 - 0.08 * 13, 1e-9);
    EXPECT_TRUE(control.slashLayer()->path().isEmpty());

    control.configure(TrackSidebarControlState::hidden, white, 1.55, 2);
    const QRectF slash = control.slashLayer()->path().boundingRect();
    // The slash starts at 1 + 2.08 = 3.08 and reaches down to 14 - 1.82 = 12.18. The same control
    // is reconfigured throughout, so each state also has to undo what the one before it drew.
    EXPECT_NEAR(slash.left(), 1 + 0.16 * 13, 1e-9);
    EXPECT_NEAR(slash.bottom(), 14 - 0.14 * 13, 1e-9);
    EXPECT_DOUBLE_EQ(control.secondaryShapeLayer()->opacity(), 0.5);

    control.configure(TrackSidebarControlState::muted, white, 1.55, 2);
    EXPECT_TRUE(control.secondaryShapeLayer()->path().isEmpty()) << "a muted speaker has no waves";
    EXPECT_FALSE(control.slashLayer()->path().isEmpty());
    // The scale goes from 2 to 3 in this call alone, so the scale checks below fail if any stroke
    // keeps its earlier value.
    control.configure(TrackSidebarControlState::audible, white, 1.55, 3);
    EXPECT_TRUE(control.slashLayer()->path().isEmpty()) << "unmuted: the waves replace the slash";
    const QRectF waves = control.secondaryShapeLayer()->path().boundingRect();
    EXPECT_GT(waves.left(), 1 + 0.56 * 13) << "both arcs open to the right of their centre";
    // The outer arc's centre lies at 1 + 0.56 × 13 = 8.28 and its radius is 0.27 × 13 = 3.51, so
    // the waves end at 11.79.
    EXPECT_NEAR(waves.right(), 1 + (0.56 + 0.27) * 13, 1e-6);
    EXPECT_DOUBLE_EQ(control.contentsScale(), 3);
    for (const auto &shape : {control.primaryShapeLayer(), control.secondaryShapeLayer(), control.slashLayer()}) {
        EXPECT_DOUBLE_EQ(shape->contentsScale(), 3);
        EXPECT_EQ(shape->frame(), QRectF(0, 0, 15, 15));
        EXPECT_DOUBLE_EQ(shape->lineWidth(), 1.55);
    }
}

// The strip of a real project's video track, clicked on its eye: the store hides the track and the
// strip's name is drawn dimmed; a second click shows it again at full strength.
TEST_F(LaneRowStyleTest, AClickOnAStripsControlHidesItsTrackAndDimsTheStrip)
{
    const LaunchEnvironment::ScopedOverride look(classicLook, std::nullopt);
    // Puts the store's own tracks on screen. Unlike the other rig tests, this one publishes no
    // snapshot by hand, so a click can travel to the store and come back as a refreshed row.
    host->refreshSnapshot();
    settle();
    const QUuid trackID = trackOfType(AssetModelType::video).id;
    // Has to stop the test on failure: value() on a missing id returns a default context, and the
    // lambdas below dereference its layers.
    ASSERT_TRUE(content().layers().trackContexts().contains(trackID)) << "the store's track is a row";
    // Asks the store, not the drawn row, so the click is shown to have changed the project itself.
    // The track is searched for by id on each call, as the store may have replaced its rows in
    // between.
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
        const QRect name = inContent(*content().layers().trackContexts().value(trackID).nameLayer).toAlignedRect();
        int lit = 0;
        for (int y = name.top(); y <= name.bottom(); ++y)
            for (int x = name.left(); x <= name.right(); ++x)
                lit += image.rect().contains(x, y) && qGray(image.pixel(x, y)) > 170;
        return lit;
    };
    // Looks up the control's position each time and confirms that the hit test maps it to this
    // track before clicking. Settling afterwards lets the debounced refresh bring the store's
    // change back to the lanes.
    const auto clickControl = [&] {
        const QPointF eye = inContent(*content().layers().trackContexts().value(trackID).sidebarControlLayer).center();
        ASSERT_EQ(content().trackSidebar().trackSidebarControlHit(eye), trackID);
        QTest::mouseClick(&content(), Qt::LeftButton, {}, eye.toPoint());
        settle();
    };
    ASSERT_FALSE(isHidden());
    const int shownLit = litNamePixels();
    // Gives the later comparison something to measure: with almost no lit pixels to begin with, a
    // drop below a quarter would say nothing.
    EXPECT_GT(shownLit, 10) << "the name is drawn";

    clickControl();
    EXPECT_TRUE(isHidden());
    EXPECT_DOUBLE_EQ(content().layers().trackContexts().value(trackID).sidebar->opacity(), 0.58);
    EXPECT_LT(litNamePixels(), shownLit / 4) << "the name dimmed";

    clickControl();
    EXPECT_FALSE(isHidden());
    // The count must match exactly, so any trace of dimming left after the second click shows up.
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
    // Times are written with three decimals and z with one, so 2.5 stays 2.5, -1 becomes -1.0 and
    // 0.1 is not spelled out in binary digits. Clips are joined by " | ", and a track without
    // clips keeps its empty brackets.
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
