/*
 * Checks what a layout pass makes of a snapshot: row frames, the layer tree and its pool of reused
 * clip layers, the playhead, the seam opened by a drag, zoom anchoring, waveforms and the slides
 * of reordered rows. A snapshot reaches the lanes by being published or through the host's refresh
 * from the store, and the tests then read frames, layers and animations back from the content
 * view. The look is read at each pass, so its override has to be in place before the snapshot is
 * published. Tests of animations swap in a manual clock, so that a slow machine cannot let a slide
 * finish before it is looked at.
 */
#include "LaneTestMedia.h"
#include "LaneTestRig.h"

#include "Quorvel/editor/rendering/preview/TimelineAudioVisualizerProvider.h"
#include "Quorvel/editor/ui/timeline-lanes/TimelineLaneLayout.h"
#include "Quorvel/editor/ui/timeline-lanes/TimelineLaneStyle.h"
#include "platform/foundation/ManualClock.h"
#include "platform/foundation/NumberFormat.h"
#include "shared/process/LoggingService.h"
#include "shared/config/UserSettings.h"

#include <QFile>
#include <QImage>
#include <QScrollBar>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::testing;
using namespace std::chrono_literals;

namespace {

using LaneLayoutTest = LaneTestRig;

// Every segment layer of the lanes, by clip id.
QHash<QUuid, SegmentLayer *> drawnLayers(const LaneContentView &content)
{
    // The pointers do not own the layers. They stay valid while a row or the pool holds the layer,
    // and tests compare them to see whether a clip kept its layer. Layers waiting in the pool are
    // not included.
    QHash<QUuid, SegmentLayer *> layers;
    for (const TrackRenderContext &context : content.layers().trackContexts())
        for (auto it = context.segmentLayers.cbegin(); it != context.segmentLayers.cend(); ++it)
            layers.insert(it.key(), it->get());
    return layers;
}

// Goes from the project's lanes to none and back at two view sizes. The narrow view is scrolled by
// the sidebar and tail alone, so both arms of the width rule can come into play.
TEST_F(LaneLayoutTest, AnEmptySnapshotShowsThePlaceholderAndReportsNoTracks)
{
    const LaunchEnvironment::ScopedOverride look(classicLook, std::nullopt);
    host->refreshSnapshot();
    for (const QSize size : {QSize(300, 120), laneViewSize}) {
        SCOPED_TRACE(size.width());
        // The old view goes first, so that it is not still bound to the host when the new one is
        // made.
        lanes.reset();
        lanes = makeLanes(size); // bound: the project's lanes are shown and reported
        ASSERT_FALSE(host->visibleTrackIDs().isEmpty());
        EXPECT_EQ(host->visibleTrackIDs(), content().layoutPass().lastVisibleTrackIDs());
        // A row that is partly visible counts, hence the rounding up: 110 points of viewport over
        // 58-point rows is 1.9, so 2 rows. The classic look has no spacing, so plain division is
        // enough, and the count is capped at 4 lanes.
        const int rowsShown = int(std::ceil(lanes->scrollView()->viewport()->height() / store.viewport().trackHeight()));
        EXPECT_EQ(host->visibleTrackIDs().size(), std::min(rowsShown, 4)) << "the rows the lanes show";
        EXPECT_FALSE(lanes->placeholderLabel()->isVisible());
        // Kept to be put back at the end of the turn, as the next size expects the project's lanes
        // again.
        const QList<TrackRowModel> tracks = store.tracks();
        store.setTracks({}); // every lane gone from the store: the host's next snapshot is empty
        host->refreshSnapshot();
        settle();
        ASSERT_TRUE(content().snapshot().tracks.isEmpty());
        EXPECT_TRUE(lanes->placeholderLabel()->isVisible());
        EXPECT_EQ(lanes->placeholderLabel()->text(), QStringLiteral("To get started, click on Open or New Project"));
        EXPECT_EQ(lanes->placeholderLabel()->palette().color(QPalette::WindowText), QColor(235, 235, 245, 153))
            << "the secondary label colour";
        EXPECT_TRUE(lanes->scrollView()->isVisible());
        const QWidget *viewport = lanes->scrollView()->viewport();
        // The leading inset + sidebar + tail 240 + the draft's own duration, or the visible width when wider.
        const TimelineSnapshot &shown = content().snapshot();
        const double lanesWidth =
            content().contentInsets().left() + shown.sidebarWidth + 240 + shown.pixelsPerSecond * shown.projectDuration;
        // The width in points may be fractional while a widget's is whole, so it is rounded up and
        // nothing at the end is cut off.
        EXPECT_EQ(content().width(), int(std::ceil(std::max(lanesWidth, double(viewport->width())))));
        EXPECT_EQ(content().height(), viewport->height());
        EXPECT_TRUE(content().layers().trackContexts().isEmpty());
        EXPECT_TRUE(content().layoutPass().lastVisibleTrackIDs().isEmpty());
        // The host has to be told that no row is left; otherwise it would go on reporting the
        // lanes of the snapshot before.
        EXPECT_TRUE(host->visibleTrackIDs().isEmpty());
        EXPECT_FALSE(host->topVisibleTrackID());
        store.setTracks(tracks);
        host->refreshSnapshot();
    }
}

// A new lane view is dark, takes drops and holds no layer before its first pass; its fixed
// layers and the playhead go in once, the playhead hidden in the colour its snap state gives it.
TEST_F(LaneLayoutTest, ANewViewInstallsItsLayersOnceAtItsFirstPass)
{
    for (const bool snapped : {false, true}) {
        SCOPED_TRACE(snapped);
        // A bare view without a host or scroll area, so that nothing but the calls below can bring
        // its layers in.
        LaneContentView view;
        view.resize(300, 120);
        EXPECT_TRUE(view.acceptDrops());
        EXPECT_TRUE(view.backingLayer()->sublayers().empty()) << "no layer before the first pass";
        const QColor ground = view.grab().toImage().pixelColor(150, 60);
        // The tolerance leaves room for 8-bit colour, where one step is about 0.004.
        EXPECT_NEAR(ground.redF(), 0.10, 0.01);
        EXPECT_NEAR(ground.greenF(), 0.11, 0.01);
        EXPECT_NEAR(ground.blueF(), 0.13, 0.01);

        // Set before the playhead's layer is in the tree, so the state has to be kept and still
        // show in the colour once the stack is installed.
        view.playhead().setSnappedToBoundary(snapped, true);
        // Asked for twice here and once more by the pass after it; a second root layer would show
        // in the count below.
        view.layers().installLayerStackIfNeeded();
        view.layers().installLayerStackIfNeeded();
        view.layoutPass().layout(); // a pass asks for the stack again
        ASSERT_EQ(view.backingLayer()->sublayers().size(), 1u) << "one root, however often it is asked";
        const layers::Layer &root = *view.backingLayer()->sublayers().front();
        EXPECT_EQ(root.name(), QStringLiteral("TimelineRootLayer"));
        QStringList names;
        for (const layers::Layer::Ptr &layer : root.sublayers())
            names << layer->name();
        // The order is the drawing order from back to front: the guides lie behind the tracks, and
        // the playhead comes last, above the interaction overlay.
        EXPECT_EQ(names, (QStringList{QStringLiteral("TimelineBackgroundLayer"), QStringLiteral("GuidesLayer"),
                                      QStringLiteral("TrackContainerLayer"), QStringLiteral("InteractionOverlayLayer"),
                                      QStringLiteral("PlayheadLayer")}));
        const layers::Layer &playhead = *root.sublayers().back();
        EXPECT_TRUE(playhead.isHidden()) << "shown only while playing";
        EXPECT_EQ(playhead.zPosition(), 90);
        EXPECT_EQ(playhead.backgroundColor(), snapped ? QColor::fromRgbF(0.98f, 0.95f, 0.6f, 1)
                                                      : QColor::fromRgbF(0.93f, 0.71f, 0.26f, 1));
    }
}

// With the lanes' debug lines on, a pass writes each row's frame, its numbers in the shortest
// text that reads back to them, and its track's summary in the pass's track order.
TEST_F(LaneLayoutTest, APassLogsEachRowsFrameInTheShortestText)
{
    // Starts from the classic look's arguments, so that adding the debug flag does not change how
    // the rows are laid out.
    QStringList arguments = classicLook;
    arguments << QStringLiteral("--log-debug-timeline-ui");
    const LaunchEnvironment::ScopedOverride logging(arguments, std::nullopt);
    TimelineSnapshot snapshot = smallSnapshot({QStringLiteral("video")}, 58, 120);
    snapshot.projectDuration = 10.123456789; // a lane width with no short binary form
    snapshot.tracks[0].zIndex = 0.1;
    publish(snapshot);
    const TimelineTrackSnapshot &track = snapshot.tracks[0];
    const QRectF frame = content().layoutPass().trackFrames().value(track.id);
    ASSERT_FALSE(frame.isEmpty());
    // Log lines are written in the background; draining waits until they are in the file that is
    // read next.
    LoggingService::drain();
    QFile log(LoggingService::logFilePath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString all = QString::fromUtf8(log.readAll());
    // All values are put in by one call, so a percent sign in a track name could not be taken for
    // a later place marker. The id is written without braces and in capitals, as the log has it.
    const QString row = QStringLiteral("[Timeline][layoutTracks] pass %1 track %2 (id: %3) frame: (%4, %5, %6, %7) segments: 2")
                            .arg(QString::number(content().layoutPass().layoutPassID()), track.name,
                                 track.id.toString(QUuid::WithoutBraces).toUpper(), formatDouble(frame.x()),
                                 formatDouble(frame.y()), formatDouble(frame.width()), formatDouble(frame.height()));
    EXPECT_TRUE(all.contains(row)) << row.toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("effective track order: ") + track.name + QStringLiteral("(z:0.1)?[")));
}

TEST_F(LaneLayoutTest, RowHeightsFollowTheLookReadAtEveryPass)
{
    struct Case {
        const char *name;
        QStringList arguments;
        double trackHeight;
        double compactHeight;
        double spacing;
        // On unless a case says otherwise. It decides the look only when neither flag is given.
        bool setting = true; // the user's magnetic timeline setting
    };
    // Both flags at once, to fix which one wins: the disabling one.
    const QStringList bothFlags{QStringLiteral("quorvel"), QStringLiteral("--enable-magnetic-timeline-reskin"),
                                QStringLiteral("--disable-magnetic-timeline-reskin")};
    const QStringList noFlag{QStringLiteral("quorvel")};
    // The setting outlives the test, so it is put back on by a destructor, which runs even when an
    // ASSERT leaves the function early.
    struct SettingReset {
        ~SettingReset() { FeatureFlags::UserSettings::setMagneticTimelineEnabled(true); }
    } reset;
    // Text and caption rows are lower in the magnetic look. Their height is no fixed share of the
    // track height: 30 is half of 60, while 24 is more than half of 40. The classic look gives the
    // full height to each of these rows and no spacing. Flags come before the setting, as the last
    // case shows.
    for (const Case &c : {Case{"magnetic, 40", magneticLook, 40, 24, 5}, Case{"magnetic, 60", magneticLook, 60, 30, 5},
                          Case{"classic, 40", classicLook, 40, 40, 0}, Case{"classic, 60", classicLook, 60, 60, 0},
                          Case{"both flags: classic", bothFlags, 40, 40, 0},
                          Case{"no flag, the setting on: magnetic", noFlag, 40, 24, 5},
                          Case{"no flag, the setting off: classic", noFlag, 40, 40, 0, false},
                          Case{"the enabling flag over the setting off: magnetic", magneticLook, 40, 24, 5, false}}) {
        SCOPED_TRACE(c.name);
        FeatureFlags::UserSettings::setMagneticTimelineEnabled(c.setting);
        // Set before publishing, because the pass that publishing causes is the one that reads the
        // look.
        const LaunchEnvironment::ScopedOverride look(c.arguments, std::nullopt);
        const TimelineSnapshot snapshot =
            smallSnapshot({QStringLiteral("text"), QStringLiteral("caption"), QStringLiteral("video")}, c.trackHeight);
        publish(snapshot);
        const QHash<QUuid, QRectF> &frames = content().layoutPass().trackFrames();
        ASSERT_EQ(frames.size(), 3);
        const QRectF text = frames.value(snapshot.tracks[0].id), caption = frames.value(snapshot.tracks[1].id);
        const QRectF video = frames.value(snapshot.tracks[2].id);
        EXPECT_DOUBLE_EQ(text.height(), c.compactHeight);
        EXPECT_DOUBLE_EQ(caption.height(), c.compactHeight);
        EXPECT_DOUBLE_EQ(video.height(), c.trackHeight);
        EXPECT_DOUBLE_EQ(caption.top() - text.bottom(), c.spacing);
        EXPECT_DOUBLE_EQ(video.top() - caption.bottom(), c.spacing);
        // The layer on screen has to agree with the frame used for hit testing, so its position is
        // converted to content coordinates and compared.
        EXPECT_EQ(inContent(*content().layers().trackContexts().value(snapshot.tracks[2].id).container), video);
        // The next snapshot is drawn in whatever look is current then.
        publish(TimelineSnapshot::empty());
    }
}

// Follows one layer by its address: in use, parked in the pool, then given to another clip. A
// layer has to be reset when it is parked, or the next clip would show traces of the last one.
TEST_F(LaneLayoutTest, WarmPoolsMoveNoLayerForAnEqualSnapshotAndHandARemovedClipsLayerToTheNextClip)
{
    const LaunchEnvironment::ScopedOverride look(classicLook, std::nullopt);
    host->refreshSnapshot();
    settle();
    // The whole timeline in view: every clip has its layer.
    ASSERT_TRUE(host->fitToFullTimelineHandler());
    settle();
    const TimelineSnapshot shown = content().snapshot();
    ASSERT_EQ(drawnLayers(content()).size(), 250);
    EXPECT_TRUE(content().layers().layerPool().segmentLayers().isEmpty());

    const QHash<QUuid, SegmentLayer *> before = drawnLayers(content());
    // The counter goes up by one for each pass, which tells a pass that changed nothing from one
    // that never ran.
    const int passes = content().layoutPass().layoutPassID();
    publish(shown); // equal: only compared
    EXPECT_EQ(content().layoutPass().layoutPassID(), passes);
    // Forces a pass that the equal snapshot did not cause, to show that even a real pass leaves
    // the layers in place.
    content().layoutPass().setNeedsLayout();
    content().layoutPass().layoutIfNeeded(); // a pass over the same snapshot
    EXPECT_EQ(content().layoutPass().layoutPassID(), passes + 1);
    EXPECT_EQ(drawnLayers(content()), before) << "every clip keeps its layer";
    EXPECT_TRUE(content().layers().layerPool().segmentLayers().isEmpty());

    const TimelineTrackSnapshot &music = laneNamed(shown, QStringLiteral("Music"));
    const TimelineSegmentSnapshot removed = music.segments[3];
    TimelineSnapshot without = shown.removingSegment(removed.id);
    publish(without);
    ASSERT_EQ(content().layers().layerPool().segmentLayers().size(), 1);
    // Compared by address: it is the very layer the clip had, not a new one of the same kind.
    EXPECT_EQ(content().layers().layerPool().segmentLayers().first().get(), before.value(removed.id)) << "the removed clip's layer is pooled";
    // A parked layer has no parent, so it cannot be drawn while it waits.
    EXPECT_FALSE(content().layers().layerPool().segmentLayers().first()->superlayer());
    EXPECT_FALSE(content().layers().layerPool().segmentLayers().first()->textLayer()->string()) << "and reset";

    // Placed at 300 s, a position of its own, so that a layer reused without being moved would
    // fail the check of its left edge.
    const TimelineSegmentSnapshot added = clipAt(300, 4, QStringLiteral("audio"));
    publish(without.insertingSegment(added, music.id, std::nullopt));
    // The pool is empty again, so the parked layer was taken out and not merely copied from.
    EXPECT_TRUE(content().layers().layerPool().segmentLayers().isEmpty());
    EXPECT_EQ(drawnLayers(content()).value(added.id), before.value(removed.id)) << "the next new clip takes it";
    EXPECT_EQ(inContent(*drawnLayers(content()).value(added.id)).left(),
              content().layoutPass().trackFrames().value(music.id).left() + shown.sidebarWidth + 300 * shown.pixelsPerSecond);

    // A lane that goes takes its rows out of the tree and parks its clips.
    const TimelineTrackSnapshot &stickers = laneNamed(shown, QStringLiteral("Stickers"));
    // Built from what is shown now, which holds the added clip, and not from the first snapshot;
    // otherwise that clip would be parked as well and spoil the count.
    QList<TimelineTrackSnapshot> fewer = content().snapshot().tracks;
    fewer.removeIf([&](const TimelineTrackSnapshot &track) { return track.id == stickers.id; });
    // Holds the container, so that its place in the tree can still be checked once the row's
    // context is gone.
    const layers::Layer::Ptr container = content().layers().trackContexts().value(stickers.id).container;
    publish(content().snapshot().withTracks(fewer));
    EXPECT_EQ(content().layers().layerPool().segmentLayers().size(), stickers.segments.size());
    EXPECT_FALSE(content().layers().trackContexts().contains(stickers.id));
    EXPECT_FALSE(container->superlayer());
}

TEST_F(LaneLayoutTest, SnapshotsWithAbsurdNumbersLeaveTheViewWithinWidgetBounds)
{
    struct Case {
        const char *name;
        double clipStart;
        double pixelsPerSecond;
        double interactionOverride;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN(), infinity = std::numeric_limits<double>::infinity();
    // The first case asks for 1e12 * 120 points, far beyond what a widget can have. The others put
    // not-a-number, infinity or a negative value into the same sum, where a plain conversion to
    // int would be undefined.
    for (const Case &c : {Case{"a clip a trillion seconds out", 1e12, 120, 0}, Case{"no scale", 4, nan, 0},
                          Case{"an infinite scale", 4, infinity, 0}, Case{"a broken override", 4, 120, nan},
                          Case{"a negative override", 4, 120, -50}}) {
        SCOPED_TRACE(c.name);
        TimelineSnapshot snapshot = snapshotOf({laneOf(QStringLiteral("Lane"), QStringLiteral("video"), {clipAt(c.clipStart, 2)})});
        snapshot.pixelsPerSecond = c.pixelsPerSecond;
        // Set before publishing, so that the pass the snapshot causes works with it.
        content().setInteractionDurationOverride(c.interactionOverride);
        publish(snapshot);
        // 396 is the sidebar's 156 plus the tail's 240, the least the lanes take when the duration
        // adds nothing.
        EXPECT_GE(content().width(), 396);
        EXPECT_LE(content().width(), QWIDGETSIZE_MAX);
        EXPECT_GE(content().height(), lanes->scrollView()->viewport()->height());
        EXPECT_EQ(content().layers().trackContexts().size(), 1);
        // Cleared at the end of the turn, as the override belongs to the view and not to the
        // snapshot, and would reach the next case.
        content().setInteractionDurationOverride(0);
    }
    publish(smallSnapshot({QStringLiteral("video")}));
    // The 10 s project at 120 points a second gives 1200 points on top of the sidebar and the
    // tail, so no broken value has stuck.
    EXPECT_EQ(content().width(), int(std::ceil(content().contentInsets().left() + 156 + 240 + 120 * 10.0)))
        << "a sound snapshot after them is drawn as usual";
}

TEST_F(LaneLayoutTest, ThePlayheadSitsOnItsTimeAndAdvancesToTheProjectEnd)
{
    struct Case {
        const char *name;
        QStringList arguments;
        double x;
        double width;
    };
    // Time 2 s is at 156 + 2 * 100 = 356. The playhead is centred on that, so its left edge is 355
    // when it is 2 points wide and 355.5 when it is 1 wide.
    for (const Case &c : {Case{"classic", classicLook, 355, 2}, Case{"magnetic", magneticLook, 355.5, 1}}) {
        SCOPED_TRACE(c.name);
        const LaunchEnvironment::ScopedOverride look(c.arguments, std::nullopt);
        TimelineSnapshot snapshot = smallSnapshot({QStringLiteral("video")}, 58, 100);
        snapshot.sidebarWidth = 156;
        publish(snapshot);
        host->setPlayheadState(2);
        host->setIsPlaybackActive(true);
        settle();
        const layers::Layer &playhead = *content().playhead().layer();
        EXPECT_FALSE(playhead.isHidden());
        EXPECT_DOUBLE_EQ(playhead.frame().x(), c.x);
        EXPECT_DOUBLE_EQ(playhead.frame().width(), c.width);
        EXPECT_DOUBLE_EQ(playhead.frame().height(), content().height());
        const std::optional<layers::BasicAnimation> advance = playhead.animation(QStringLiteral("playheadAdvance"));
        ASSERT_TRUE(advance);
        // The animation moves the centre, not the left edge, hence 356 here against the frame's x
        // above. It runs in real time: 10 s less 2 s leaves 8 s for the way to 156 + 1000 = 1156.
        EXPECT_DOUBLE_EQ(advance->fromValue, 356);
        EXPECT_DOUBLE_EQ(advance->toValue, 1156) << "the end of the 10 s project";
        EXPECT_DOUBLE_EQ(advance->duration, 8);

        // The time goes below 0 as playback stops, so one settle covers both the clamped position
        // and the removal of the advance.
        host->setPlayheadState(-3);
        host->setIsPlaybackActive(false);
        settle();
        EXPECT_TRUE(playhead.isHidden());
        EXPECT_FALSE(playhead.animation(QStringLiteral("playheadAdvance")));
        EXPECT_DOUBLE_EQ(playhead.frame().center().x(), 156) << "a negative time shows at 0";
    }
}

// Each playhead time reported during playback restarts the advance from there, with what is left
// of the project; at its end, or at a zoom of nothing, no advance runs.
TEST_F(LaneLayoutTest, EachReportedTimeRestartsThePlayheadsAdvanceFromThere)
{
    const LaunchEnvironment::ScopedOverride look(classicLook, std::nullopt);
    TimelineSnapshot snapshot = smallSnapshot({QStringLiteral("video")}, 58, 100);
    snapshot.sidebarWidth = 156;
    publish(snapshot);
    host->setIsPlaybackActive(true);
    const layers::Layer &playhead = *content().playhead().layer();
    struct Step {
        const char *name;
        double seconds;
        std::optional<double> remaining; // none: no advance
    };
    // With 0.0005 s left no animation is started, but the playhead is still placed at its exact
    // time, at 1155.95.
    for (const Step &step : {Step{"at 2 s", 2, 8}, Step{"at 6 s", 6, 4}, Step{"half a millisecond before the end", 9.9995, {}},
                             Step{"at the end", 10, {}}}) {
        SCOPED_TRACE(step.name);
        host->setPlayheadState(step.seconds);
        settle();
        EXPECT_DOUBLE_EQ(playhead.frame().center().x(), 156 + 100 * step.seconds);
        const std::optional<layers::BasicAnimation> advance = playhead.animation(QStringLiteral("playheadAdvance"));
        ASSERT_EQ(advance.has_value(), step.remaining.has_value());
        if (step.remaining) {
            EXPECT_DOUBLE_EQ(advance->fromValue, 156 + 100 * step.seconds);
            // What is left of the 10 s project: 8 s from 2 s and 4 s from 6 s.
            EXPECT_DOUBLE_EQ(advance->duration, *step.remaining);
        }
    }

    host->setPlayheadState(3);
    settle();
    // An advance has to be running before the scale is taken away, or its absence afterwards would
    // prove nothing.
    ASSERT_TRUE(playhead.animation(QStringLiteral("playheadAdvance")));
    const QRectF placed = playhead.frame();
    snapshot.pixelsPerSecond = 0;
    publish(snapshot);
    // A new time is reported as well, so the unchanged frame shows that the time is ignored
    // without a scale and not that nothing was asked.
    host->setPlayheadState(4);
    settle();
    EXPECT_FALSE(playhead.animation(QStringLiteral("playheadAdvance"))) << "a zoom of nothing stops the advance";
    EXPECT_EQ(playhead.frame(), placed) << "and moves nothing";
    host->setIsPlaybackActive(false);
}

// A seam is the empty row shown where a dragged clip would make a new lane. Rows are shifted away
// from their baselines for it, and the baselines must stay as they were, since the next position
// of the seam is worked out from them.
TEST_F(LaneLayoutTest, ADragSeamOpensARowAtTheTopOrAfterTheLastLane)
{
    const LaunchEnvironment::ScopedOverride look(magneticLook, std::nullopt);
    const TimelineSnapshot snapshot =
        smallSnapshot({QStringLiteral("video"), QStringLiteral("video"), QStringLiteral("audio")}, 58);
    publish(snapshot);
    auto clock = std::make_shared<ManualClock>();
    // Time stands still until the test moves it, so the slides are still there when they are
    // looked at.
    const ScopedSharedClock frozen(clock); // the rows' slides run on the test's time
    LaneDragSeam &seam = content().dragSeam();
    // A copy of its own, so it keeps the unshifted frames through the seams below.
    const QHash<QUuid, QRectF> baselines = seam.baselineTrackFrames();
    ASSERT_EQ(baselines, content().layoutPass().trackFrames()) << "no seam, no shift";
    const QRectF first = baselines.value(snapshot.tracks[0].id), last = baselines.value(snapshot.tracks[2].id);
    // Leaves enough room above the first lane for the 30 points of extra gap tried next.
    ASSERT_GT(first.top(), 40) << "the magnetic timeline centres its lanes";
    // The extra gap is how far the pointer is above the first lane, 30 points here, and 0 once the
    // pointer is below the lane's top.
    EXPECT_DOUBLE_EQ(seam.topSeamExtraGapHeight(first.top() - 30), 30);
    EXPECT_DOUBLE_EQ(seam.topSeamExtraGapHeight(first.top() + 5), 0);

    // The height of a row plus the spacing after it, 63 points in all.
    const double gap = 58 + 5;
    seam.setSeam(0, 30);
    ASSERT_TRUE(seam.rect());
    // The extra 30 points lift the opened row and nothing else: the lanes below move down by 63,
    // not by 93.
    EXPECT_EQ(*seam.rect(), QRectF(first.left(), first.top() - 30, first.width(), 58));
    for (const TimelineTrackSnapshot &track : snapshot.tracks) {
        EXPECT_DOUBLE_EQ(content().layoutPass().trackFrames().value(track.id).top(), baselines.value(track.id).top() + gap);
        // The layer slides while the stored frame is already final, so hit testing does not have
        // to wait for the animation.
        const std::optional<layers::BasicAnimation> slide =
            content().layers().trackContexts().value(track.id).container->animation(QStringLiteral("position.y"));
        ASSERT_TRUE(slide) << "the rows slide open";
        EXPECT_DOUBLE_EQ(slide->duration, 0.18);
    }
    ASSERT_TRUE(seam.highlightLayer());
    EXPECT_EQ(seam.highlightLayer()->frame(), seam.rect()->adjusted(0, 2, 0, -2));
    // In the same parent as the rows, so the seam's rectangle can be used for the frame without
    // conversion.
    EXPECT_EQ(seam.highlightLayer()->superlayer(), content().layers().layerStack().trackContainerLayer.get());
    seam.setSeam(0, 30.4);
    EXPECT_DOUBLE_EQ(seam.topExtraGapHeight(), 30) << "under half a point is no move";
    // Measured from the 30 still in place, since 30.4 was not taken: 0.6 is more than half a
    // point, so this one is.
    seam.setSeam(0, 30.6);
    EXPECT_DOUBLE_EQ(seam.topExtraGapHeight(), 30.6);
    content().layoutPass().setNeedsLayout();
    content().layoutPass().layoutIfNeeded();
    EXPECT_EQ(seam.baselineTrackFrames(), baselines) << "a pass keeps the seam out of the baselines";
    EXPECT_DOUBLE_EQ(content().layoutPass().trackFrames().value(snapshot.tracks[1].id).top(), baselines.value(snapshot.tracks[1].id).top() + gap);

    // An index equal to the number of lanes means after the last one. The row then opens below the
    // spacing, where no lane has to give way.
    seam.setSeam(3, 0);
    EXPECT_EQ(*seam.rect(), QRectF(last.left(), last.bottom() + 5, last.width(), 58));
    EXPECT_EQ(content().layoutPass().trackFrames(), baselines) << "a seam after the last lane shifts nothing";
    EXPECT_DOUBLE_EQ(seam.topExtraGapHeight(), 0) << "extra room only above the first lane";
    {
        // The opened row is marked by a faint plate, white at 6 %, inside a 1-point border of white
        // at 28 % with corners of radius 4, 2 points in from the row's top and bottom.
        clock->advance(std::chrono::seconds(1)); // past the slide
        const QImage image = content().grab().toImage();
        const QRectF mark = seam.rect()->adjusted(0, 2, 0, -2);
        const QColor ground = TimelineLaneLayout::laneBackgroundColor;
        // Blends white over a colour. A channel of 0.10 becomes 0.10 * 0.94 + 0.06 = 0.154 under
        // the plate, and about 0.39 once the border at 28 % is laid on top of that.
        const auto over = [](const QColor &under, double alpha) {
            return QColor::fromRgbF(under.redF() * (1 - alpha) + alpha, under.greenF() * (1 - alpha) + alpha,
                                    under.blueF() * (1 - alpha) + alpha);
        };
        // Allows 3 steps of 255 in each channel, for rounding in blending and in the 8-bit
        // picture.
        const auto expectNear = [&](QPoint at, const QColor &wanted, const char *what) {
            const QColor got = image.pixelColor(at);
            EXPECT_NEAR(got.red(), wanted.red(), 3) << what;
            EXPECT_NEAR(got.green(), wanted.green(), 3) << what;
            EXPECT_NEAR(got.blue(), wanted.blue(), 3) << what;
        };
        const int midX = int(mark.center().x());
        expectNear(QPoint(midX, int(mark.top())), over(over(ground, 0.06), 0.28), "the top border");
        // The bottom of a QRectF is the first point past it, so its last row of pixels is one
        // higher.
        expectNear(QPoint(midX, int(mark.bottom()) - 1), over(over(ground, 0.06), 0.28), "the bottom border");
        expectNear(QPoint(midX, int(mark.center().y())), over(ground, 0.06), "the plate");
        expectNear(QPoint(midX, int(mark.top()) - 1), ground, "nothing above it");
        // The rounding leaves the very corner pixel outside the shape, so plain ground shows
        // there.
        expectNear(QPoint(int(mark.left()), int(mark.top())), ground, "a rounded corner");
    }

    // Taking the seam away has to undo everything: the rectangle, the highlight layer and the
    // shift of the rows.
    seam.setSeam(std::nullopt, 0);
    EXPECT_FALSE(seam.rect());
    EXPECT_FALSE(seam.highlightLayer());
    EXPECT_EQ(content().layoutPass().trackFrames(), baselines);
}

TEST_F(LaneLayoutTest, NewLanesStayInTheBandOfTheirKind)
{
    publish(smallSnapshot({QStringLiteral("text"), QStringLiteral("video"), QStringLiteral("video"), QStringLiteral("audio")}));
    struct Case {
        const char *type;
        int proposed;
        int expected;
    };
    // With text at 0, video at 1 and 2 and audio at 3, a new index means in front of that lane.
    // Audio may go no higher than 3, text no lower than 1, and video stays from 1 to 3. Stickers
    // and effects also keep above the audio lane, and a negative index becomes 0.
    for (const Case &c : {Case{"audio", 1, 3}, Case{"text", 3, 1}, Case{"video", 0, 1}, Case{"video", 4, 3},
                          Case{"sticker", -2, 0}, Case{"effect", 9, 3}}) {
        SCOPED_TRACE(std::string(c.type) + " at " + std::to_string(c.proposed));
        EXPECT_EQ(content().dragSeam().clampedNewLaneIndex(c.proposed, QString::fromLatin1(c.type)), c.expected);
    }
    // Without audio lanes the lower limit is the number of lanes, so 5 becomes 2.
    publish(smallSnapshot({QStringLiteral("video"), QStringLiteral("video")}));
    EXPECT_EQ(content().dragSeam().clampedNewLaneIndex(5, QStringLiteral("video")), 2) << "no audio lane: a new lane at the bottom";
}

TEST_F(LaneLayoutTest, ZoomRequestsAreClampedAndKeepTheAnchoredTimeInPlace)
{
    const LaunchEnvironment::ScopedOverride look(classicLook, std::nullopt);
    host->refreshSnapshot();
    settle();
    struct Case {
        const char *name;
        double requested;
        double expected;
    };
    // The zoom level is held between 0.005 and 5. The case inside the range comes last on purpose,
    // as it leaves the level at 1 for the next step.
    for (const Case &c : {Case{"above the range", 10, 5}, Case{"below it", 0.001, 0.005}, Case{"inside", 1, 1}}) {
        SCOPED_TRACE(c.name);
        host->visibleCenterZoomHandler(c.requested);
        settle();
        EXPECT_DOUBLE_EQ(store.viewport().zoomLevel(), c.expected);
        // The snapshot carries the final scale: the viewport's points a second times the zoom
        // level.
        EXPECT_DOUBLE_EQ(content().snapshot().pixelsPerSecond, store.viewport().pixelsPerSecond() * c.expected);
        const double lanesWidth = content().contentInsets().left() + content().snapshot().sidebarWidth + 240
                                  + content().snapshot().pixelsPerSecond * content().layoutPass().contentDuration();
        EXPECT_EQ(content().width(), int(std::ceil(std::max(lanesWidth, double(lanes->scrollView()->viewport()->width())))))
            << "the view follows the scale both ways";
    }
    // Differs from the current level of 1 by 0.00005. An anchor recorded here would wait for a
    // change of scale that never comes.
    host->visibleCenterZoomHandler(1.00005);
    EXPECT_FALSE(content().scroller().pendingZoomAnchor()) << "a change within 0.0001 records nothing";

    QScrollBar *scroll = lanes->scrollView()->horizontalScrollBar();
    scroll->setValue(1200);
    settle();
    ASSERT_EQ(scroll->value(), 1200);
    for (const TrackRenderContext &context : content().layers().trackContexts())
        EXPECT_DOUBLE_EQ(context.sidebar->frame().x(), 1200 - content().contentInsets().left())
            << "the sidebars stay pinned to the visible left edge";
    // Picks a time that shows about 300 points into the visible area, so that the playhead used as
    // the anchor is in view.
    const double playhead = (1200 + 300 - content().snapshot().sidebarWidth) / content().snapshot().pixelsPerSecond;
    host->setPlayheadState(playhead);
    settle();
    // The playhead's place on screen, not in the content: the content position doubles with the
    // zoom, and the scrolling has to make up for it.
    const double shownAt = content().xForTime(playhead) - scroll->value();
    host->playheadAnchoredZoomHandler(2);
    settle();
    EXPECT_DOUBLE_EQ(store.viewport().zoomLevel(), 2);
    EXPECT_FALSE(content().scroller().pendingZoomAnchor()) << "applied by the pass that drew the new scale";
    // A scroll bar has whole positions only, so up to a point may be lost.
    EXPECT_NEAR(content().xForTime(playhead) - scroll->value(), shownAt, 1) << "the playhead stays where it was seen";

    EXPECT_TRUE(host->fitToFullTimelineHandler());
    settle();
    EXPECT_EQ(scroll->value(), 0);
    // The timeline's end lands on the right edge of the viewport, so the tail is left out of the
    // fit.
    EXPECT_NEAR(content().xForTime(content().layoutPass().contentDuration()), lanes->scrollView()->viewport()->width(), 1)
        << "the whole timeline fits the visible width";
}

// An hour's recording: at 40 points a second its waveform is one bitmap of the whole asset, its
// bars there at the clip's start and, scrolled to, at its end; zoomed in as far as the lanes go
// (500 points a second) that bitmap would take over a gigabyte, is not made, and the clip shows
// its fill alone.
TEST_F(LaneLayoutTest, AnHourLongWaveformShowsToItsEndOrNotAtAllWhenTooLargeToMake)
{
    // Stops here if the recording could not be made, as the waits below would otherwise run to
    // their limit.
    ASSERT_FALSE(LaneTestMedia::hourTone().isEmpty());
    const LaunchEnvironment::ScopedOverride look(classicLook, std::nullopt);
    lanes.reset();
    lanes = makeLanes({1600, 420}); // wide enough to show the clip's last seconds beside the tail
    TimelineAudioVisualizerProvider audio;
    content().setMediaProviders(nullptr, &audio);
    TimelineSegmentSnapshot tone = clipAt(0, 3600, QStringLiteral("audio"));
    tone.assetURL = LaneTestMedia::hourTone();
    TimelineSnapshot snapshot = snapshotOf({laneOf(QStringLiteral("Audio"), QStringLiteral("audio"), {tone})});
    snapshot.projectDuration = 3600;
    snapshot.trackHeight = 58;
    const QColor fill = TimelineLaneStyle::segmentColor(QStringLiteral("audio"));
    QScrollBar *bar = lanes->scrollView()->horizontalScrollBar();
    // Looked up at each use, since a pass may give the clip another layer.
    const auto toneLayer = [&] { return drawnLayers(content()).value(tone.id); };
    struct Case {
        const char *name;
        double pixelsPerSecond;
        bool waveform;
    };
    // The clip's layer outlives the zoom, so its waveform going is the refused bitmap's answer.
    const SegmentLayer *shownLayer = nullptr;
    // The order matters: the waveform has to be there before the second case can show that it goes
    // away. At 40 points a second the clip is 144,000 points wide, at 500 it is 1,800,000.
    for (const Case &c : {Case{"at 40 points a second", 40, true}, Case{"zoomed in as far as the lanes go", 500, false}}) {
        SCOPED_TRACE(c.name);
        snapshot.pixelsPerSecond = c.pixelsPerSecond;
        bar->setValue(0);
        publish(snapshot);
        ASSERT_TRUE(toneLayer());
        // The waveform is made in the background, so the test waits up to 60 s for the layer to
        // reach the wanted state, in either direction.
        ASSERT_TRUE(processEventsUntil([&] { return toneLayer()->isAudioWaveform == c.waveform; }, 60s));
        if (c.waveform)
            shownLayer = toneLayer();
        else
            ASSERT_EQ(toneLayer(), shownLayer);

        const QRectF row = content().layoutPass().trackFrames().value(snapshot.tracks[0].id);
        ASSERT_FALSE(row.isEmpty());
        // The maximum is read after the snapshot was published, when the scroll range already fits
        // the new scale.
        for (const int scroll : {0, bar->maximum()}) {
            bar->setValue(scroll);
            settle();
            ASSERT_EQ(bar->value(), scroll);
            // Columns lit by bars on a row above the centre line, over the 500 points shown
            // from the clip's start or up to its end.
            const QImage shot = lanes->scrollView()->viewport()->grab().toImage();
            const double dpr = shot.devicePixelRatio();
            // In the viewport's own coordinates: the first 500 points of the clip when unscrolled,
            // and its last 500 when scrolled to the end, with the scrolled distance taken off.
            const double left = (scroll == 0 ? content().xForTime(0) : content().xForTime(3600) - 500) - bar->value();
            // At 30 % of the row's height only the bars reach, so the line along the middle cannot
            // be counted as waveform. Multiplying by the pixel ratio turns points into the
            // picture's pixels.
            const int y = int((row.top() + row.height() * 0.3) * dpr);
            int lit = 0;
            for (int x = int(left * dpr); x < int((left + 500) * dpr) && x < shot.width(); ++x)
                lit += shot.pixelColor(x, y).lightness() > fill.lightness() + 60;
            // 100 columns of the 500 points are enough to tell bars from stray pixels, while
            // without a waveform not one column may be lit.
            if (c.waveform)
                EXPECT_GE(lit, 100) << "scrolled to " << scroll;
            else
                EXPECT_EQ(lit, 0) << "scrolled to " << scroll;
        }
    }
}

TEST_F(LaneLayoutTest, AZoomAnchorWaitsForItsScaleAndIsDroppedByAnother)
{
    const LaunchEnvironment::ScopedOverride look(classicLook, std::nullopt);
    host->refreshSnapshot();
    settle();
    const TimelineSnapshot before = content().snapshot();
    QScrollBar *bar = lanes->scrollView()->horizontalScrollBar();
    bar->setValue(400);
    settle();
    ASSERT_EQ(bar->value(), 400);
    // Read before the zoom is asked for, as the anchor is measured against the area visible at
    // that moment.
    const QRectF visible = content().scroller().visibleRect();

    // An anchor left of the visible area moves to its edge.
    const double zoom = store.viewport().zoomLevel();
    content().scroller().setZoomLevel(zoom * 2, visible.left() - 300);
    ASSERT_TRUE(content().scroller().pendingZoomAnchor());
    const PendingZoomAnchor anchor = *content().scroller().pendingZoomAnchor();
    // The anchor is held to the visible part of the lanes. Scrolled to 400, the visible edge lies
    // beyond the sidebar's 156 points unless the inset is very large, so the anchor sits at 0 in
    // the viewport.
    EXPECT_DOUBLE_EQ(anchor.viewportX, std::max(visible.left(), content().contentInsets().left() + before.sidebarWidth) - visible.left());
    // The anchor stores both scales: the old one, to recognise a pass that comes too early, and
    // the wanted one, to know when to scroll.
    EXPECT_DOUBLE_EQ(anchor.sourcePixelsPerSecond, before.pixelsPerSecond);
    EXPECT_DOUBLE_EQ(anchor.expectedPixelsPerSecond, before.pixelsPerSecond * 2);

    // A pass that still draws the old scale keeps the anchor; one of a third scale drops it and
    // leaves the scroll where it was.
    content().apply(before, false);
    content().layoutPass().layoutIfNeeded();
    ASSERT_TRUE(content().scroller().pendingZoomAnchor()) << "the old scale: still waiting";
    const int scrolled = bar->value();
    TimelineSnapshot third = before;
    // Three times the old scale is neither the one the anchor came from nor the one it waits for,
    // so the anchor is out of date.
    third.pixelsPerSecond = before.pixelsPerSecond * 3;
    content().apply(third, false);
    content().layoutPass().layoutIfNeeded();
    EXPECT_FALSE(content().scroller().pendingZoomAnchor());
    EXPECT_EQ(bar->value(), scrolled);

    // Unscrolled, an anchor over the sidebar reads as time 0 at the lanes' start.
    bar->setValue(0);
    // x 5 lies over the sidebar. It is moved to the start of the lanes, where the time is 0, so no
    // negative time is preserved.
    content().scroller().setZoomLevel(store.viewport().zoomLevel() / 2, 5);
    ASSERT_TRUE(content().scroller().pendingZoomAnchor());
    EXPECT_DOUBLE_EQ(content().scroller().pendingZoomAnchor()->preservedTime, 0);
    EXPECT_DOUBLE_EQ(content().scroller().pendingZoomAnchor()->viewportX,
                     content().contentInsets().left() + content().snapshot().sidebarWidth);
    settle();

    // Lanes that are not on screen write the zoom and record no anchor.
    TimelineLaneView hidden;
    hidden.resize(laneViewSize);
    hidden.bind(host.get());
    const double wanted = store.viewport().zoomLevel() * 4;
    hidden.contentView()->scroller().setZoomLevel(wanted, std::nullopt);
    EXPECT_DOUBLE_EQ(store.viewport().zoomLevel(), wanted);
    EXPECT_FALSE(hidden.contentView()->scroller().pendingZoomAnchor());
}

// The host counts the reorders it made itself, and the view uses up one count for each new order
// it draws. Rows slide for a counted reorder of the same lanes with no clip drag going on;
// otherwise they jump.
TEST_F(LaneLayoutTest, SwappedLanesSlideOnlyWithTheSameLanesAndNoGesture)
{
    const LaunchEnvironment::ScopedOverride look(classicLook, std::nullopt); // rows stacked from the top
    // Time holds still: a slow machine would otherwise see the 0.35 s slides already over.
    const ScopedSharedClock frozen(std::make_shared<ManualClock>());
    struct Case {
        const char *name;
        int countedReorders;
        bool addsLane;
        bool dragging;
        bool slides;
    };
    // The cases differ from the first in one point each, so a failure names the condition that
    // broke.
    for (const Case &c : {Case{"a counted reorder", 1, false, false, true}, Case{"not counted", 0, false, false, false},
                          Case{"a lane added", 1, true, false, false}, Case{"during a clip drag", 1, false, true, false}}) {
        SCOPED_TRACE(c.name);
        // A new view for each case, so no slide from the case before can be taken for a new one.
        lanes = makeLanes();
        const TimelineSnapshot before =
            smallSnapshot({QStringLiteral("video"), QStringLiteral("video"), QStringLiteral("audio")});
        publish(before);
        QList<TimelineTrackSnapshot> tracks = before.tracks;
        tracks.swapItemsAt(0, 1);
        if (c.addsLane)
            tracks.append(laneOf(QStringLiteral("New"), QStringLiteral("audio"), {}));
        if (c.dragging) {
            // Set by hand instead of with the mouse. The dragged clip is on the third lane, which
            // does not move, so the gesture itself is what stops the slides.
            SegmentDragState drag;
            drag.segmentID = before.tracks[2].segments[0].id;
            drag.originalTrackID = drag.trackID = before.tracks[2].id;
            drag.isActive = true;
            content().gestures().setSegmentDragState(drag);
        }
        host->setPendingTrackAutoReorderAnimationCount(c.countedReorders);
        publish(before.withTracks(tracks));
        // The count is used up even when nothing slides; otherwise it would animate some later,
        // unrelated change.
        EXPECT_EQ(host->pendingTrackAutoReorderAnimationCount(), 0);
        for (int i = 0; i < 3; ++i) {
            const std::optional<layers::BasicAnimation> slide =
                content().layers().trackContexts().value(before.tracks[i].id).container->animation(QStringLiteral("trackAutoReorderPositionY"));
            // Only the two swapped lanes slide; the third keeps its place and gets no animation.
            EXPECT_EQ(slide.has_value(), c.slides && i < 2) << "lane " << i;
            if (slide) {
                EXPECT_DOUBLE_EQ(slide->duration, 0.35);
                EXPECT_DOUBLE_EQ(slide->toValue, content().layoutPass().trackFrames().value(before.tracks[i].id).center().y());
                // The rows have the same height and trade places, so a row's old centre is the
                // other row's new one.
                EXPECT_DOUBLE_EQ(slide->fromValue, content().layoutPass().trackFrames().value(before.tracks[1 - i].id).center().y());
            }
        }
        content().gestures().setSegmentDragState(std::nullopt);
    }

    // Two counted reorders: the next two snapshots slide their rows, the third one does not.
    auto clock = std::make_shared<ManualClock>();
    // Takes the place of the standing clock above for the rest of the test.
    const ScopedSharedClock stepped(clock); // each slide ends before the next snapshot
    lanes = makeLanes();
    TimelineSnapshot showing = smallSnapshot({QStringLiteral("video"), QStringLiteral("video"), QStringLiteral("audio")});
    publish(showing);
    host->setPendingTrackAutoReorderAnimationCount(2);
    for (int step = 0; step < 3; ++step) {
        SCOPED_TRACE(step);
        // One second is more than the 0.35 s of a slide, so the step before has finished.
        clock->advance(std::chrono::seconds(1));
        QList<TimelineTrackSnapshot> tracks = showing.tracks;
        tracks.swapItemsAt(0, 1);
        showing = showing.withTracks(tracks);
        publish(showing);
        // The lane now at the top was second until this step. In the last step its animation, if
        // still there, ends at the second row, which is why the end value is compared with the
        // row's present centre.
        const QUuid moved = showing.tracks[0].id;
        const std::optional<layers::BasicAnimation> slide =
            content().layers().trackContexts().value(moved).container->animation(QStringLiteral("trackAutoReorderPositionY"));
        // A slide left from an earlier step ended where that step put the row.
        const bool slidesNow = slide && slide->toValue == content().layoutPass().trackFrames().value(moved).center().y();
        // The two counts cover steps 0 and 1; step 2 swaps the lanes again with none left.
        EXPECT_EQ(slidesNow, step < 2);
    }
    EXPECT_EQ(host->pendingTrackAutoReorderAnimationCount(), 0);
}

} // namespace
