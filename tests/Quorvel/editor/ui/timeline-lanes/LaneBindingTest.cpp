/*
 * Exercises the timeline lanes bound to a real TimelineHost and store: binding and rebinding,
 * edits made through the lanes, aborting a drag, the metrics overlay, and teardown. An edit called
 * on the lanes changes the store through the bound host, and the lanes then draw the resulting
 * snapshot. Snapshots are delivered on a later turn of the event loop, so tests call settle()
 * between a change and a check of what is drawn. One test destroys the host first and another the
 * lanes first. LaneMetrics is also tested alone with hand-picked pass times.
 */
#include "LaneTestRig.h"

#include <QLoggingCategory>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

using LaneBindingTest = LaneTestRig;

// The lines of one logging category written while it lives.
class CapturedLines {
public:
    // Takes over Qt's process-wide message handler, so the previous handler gets nothing while
    // this object lives. Two live instances would share and clear one list, so keep a single one
    // in a narrow scope.
    explicit CapturedLines(const char *rules)
    {
        QLoggingCategory::setFilterRules(QString::fromLatin1(rules));
        s_lines.clear();
        // A message handler is a plain function pointer, so the lambda can capture nothing and has
        // to write to the static s_lines. An entry is the category, a space and the text, which
        // lets count() match on both at once.
        m_previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &context, const QString &text) {
            s_lines.append(QString::fromLatin1(context.category) + QLatin1Char(' ') + text);
        });
    }
    ~CapturedLines()
    {
        // The earlier handler comes back, but the filter rules are reset to an empty set, not to
        // whatever held before.
        qInstallMessageHandler(m_previous);
        QLoggingCategory::setFilterRules(QString());
    }
    int count(const QString &needle) const
    {
        return int(std::count_if(s_lines.cbegin(), s_lines.cend(), [&](const QString &line) { return line.contains(needle); }));
    }

private:
    static inline QStringList s_lines;
    QtMessageHandler m_previous;
};

TEST_F(LaneBindingTest, BindingTwiceAppliesOnePublicationOnceAndRebindingLetsTheOldHostGo)
{
    lanes->bind(host.get());
    // If a second bind subscribed again, the counts of exactly 1 below would come out as 2.
    lanes->bind(host.get());
    {
        const CapturedLines lines("quorvel.timeline.*.debug=true");
        host->refreshSnapshot();
        settle();
        // Layout may run more than once for a publication, so the test asks for at least one begin
        // and a matching number of ends, while the snapshot apply must happen exactly once.
        EXPECT_GE(lines.count(QStringLiteral("quorvel.timeline.lane_content layout_tracks begin")), 1);
        EXPECT_EQ(lines.count(QStringLiteral("layout_tracks begin")), lines.count(QStringLiteral("layout_tracks end")));
        EXPECT_EQ(lines.count(QStringLiteral("quorvel.timeline.lane_root snapshot_apply begin")), 1);
        EXPECT_EQ(lines.count(QStringLiteral("Apply timeline snapshot with 4 tracks")), 1);
        EXPECT_EQ(lines.count(QStringLiteral("quorvel.timeline.lane_root snapshot_apply end")), 1);
        EXPECT_EQ(lines.count(QStringLiteral("Completed snapshot apply")), 1);
    }
    EXPECT_EQ(content().layers().trackContexts().size(), 4);

    auto other = std::make_shared<TimelineHost>(store);
    lanes->bind(other.get());
    EXPECT_FALSE(host->visibleCenterZoomHandler);
    EXPECT_FALSE(host->fitToFullTimelineHandler);
    EXPECT_TRUE(host->abortDragHandler) << "the other slots stay, reaching the lanes weakly";
    settle();
    EXPECT_EQ(content().snapshot(), other->latestSnapshot()) << "the new host's snapshot is shown at once";
    publish(smallSnapshot({QStringLiteral("video")}));
    EXPECT_EQ(content().snapshot(), other->latestSnapshot()) << "the old host no longer reaches the lanes";
    // Two tracks tell this snapshot apart from the four-track project the lanes showed before.
    other->setLatestSnapshot(smallSnapshot({QStringLiteral("video"), QStringLiteral("audio")}));
    settle();
    EXPECT_EQ(content().layers().trackContexts().size(), 2);
}

TEST_F(LaneBindingTest, ARetimeLimitedByANeighbourShowsTheToastForTwoAndAHalfSeconds)
{
    const LaunchEnvironment::ScopedOverride look(classicLook, std::nullopt);
    host->refreshSnapshot();
    settle();
    const TimelineSnapshot shown = content().snapshot();
    // The ninth spine clip ends at 20 s, one second before the next; the music clips abut.
    const TimelineSegmentSnapshot beforeGap = laneNamed(shown, QStringLiteral("Main")).segments[9];
    const TimelineSegmentSnapshot abutting = laneNamed(shown, QStringLiteral("Music")).segments[0];
    struct Case {
        const char *name;
        TimelineSegmentSnapshot clip;
        double requested;
        bool changes;
        bool limited;
        double duration;
    };
    // The first clip is 2 s long, from 18 to 20 s, and its neighbour begins at 21 s, so it can
    // grow to 3 s: 2.5 fits and 4 is cut to 3. The abutting clip has no room and keeps its 6 s.
    // The cases run on one store, so the second starts from the 2.5 s the first left.
    for (const Case &c : {Case{"within the room", beforeGap, 2.5, true, false, 2.5},
                          Case{"past the neighbour, shortened to the room", beforeGap, 4, true, true, 3},
                          Case{"past an abutting neighbour, unchanged", abutting, 9, false, true, 6}}) {
        SCOPED_TRACE(c.name);
        // A toast left by the previous case would otherwise pass for this one's.
        store.toasts().clear();
        const TimelineTrimCommitResult result =
            lanes->retimeSegment(c.clip.id, TimelineTrimEdge::right, c.clip.start, c.requested);
        // Changed and limited are separate answers: a request can be cut short and still change
        // the clip, or be limited so far that nothing changes.
        EXPECT_EQ(result.didChange, c.changes);
        EXPECT_EQ(result.wasClampedByNeighbor, c.limited);
        const std::optional<TimelineToastRequest> &toast = store.toasts().request();
        EXPECT_EQ(toast.has_value(), c.limited);
        if (toast) {
            EXPECT_EQ(toast->message, QStringLiteral("Clip limited by timeline or asset length"));
            EXPECT_DOUBLE_EQ(toast->autoHideAfter, 2.5);
        }
        settle();
        // Points into the lanes' current snapshot, so it must not be used after another one
        // arrives.
        const TimelineSegmentSnapshot *drawn = nullptr;
        for (const TimelineTrackSnapshot &track : content().snapshot().tracks)
            for (const TimelineSegmentSnapshot &segment : track.segments)
                if (segment.id == c.clip.id)
                    drawn = &segment;
        ASSERT_TRUE(drawn);
        EXPECT_NEAR(drawn->duration, c.duration, 1e-9) << "the lanes draw the store's result";
    }
}

TEST_F(LaneBindingTest, EditsAreRefusedWhileYAMLAppliesAndDoNothingOnceTheHostIsGone)
{
    const LaunchEnvironment::ScopedOverride look(classicLook, std::nullopt);
    host->refreshSnapshot();
    settle();
    const TrackRowModel music = trackOfType(AssetModelType::audio);
    const TrackRowModel main = trackOfType(AssetModelType::video);
    const QUuid clip = music.segments.last().id;
    // Copied before the attempts, so an edit that slipped through would show as a difference.
    const QList<TrackRowModel> tracksBefore = store.tracks();

    store.setApplyingYAML(true);
    EXPECT_FALSE(lanes->moveSegment(clip, 400, music.id));
    EXPECT_FALSE(lanes->resizeSegment(clip, music.segments.last().targetStart, 1));
    EXPECT_FALSE(lanes->moveSegmentToNewTrack(clip, 400, 0));
    EXPECT_EQ(lanes->retimeSegment(clip, TimelineTrimEdge::right, 0, 1), TimelineTrimCommitResult{});
    lanes->reorderTrack(main.id, 3);
    EXPECT_EQ(store.tracks(), tracksBefore) << "nothing changed while YAML applied";
    store.setApplyingYAML(false);

    EXPECT_TRUE(lanes->moveSegment(clip, 400, music.id)) << "the same move once the apply ended";
    settle();
    EXPECT_DOUBLE_EQ(trackOfType(AssetModelType::audio).segments.last().targetStart, 400);
    EXPECT_FALSE(lanes->moveSegment(QUuid::createUuid(), 1, music.id)) << "an unknown clip moves nothing";

    const QList<TrackRowModel> tracksAfterMove = store.tracks();
    // The lanes do not keep the host alive: after this reset boundCoordinator() is empty, and the
    // calls below have to return their refusal values without a host to ask.
    host.reset();
    EXPECT_FALSE(lanes->boundCoordinator());
    EXPECT_FALSE(lanes->moveSegment(clip, 10, music.id));
    EXPECT_FALSE(lanes->resizeSegment(clip, 400, 1));
    EXPECT_EQ(lanes->retimeSegment(clip, TimelineTrimEdge::right, 400, 1), TimelineTrimCommitResult{});
    EXPECT_FALSE(lanes->restorePrediction());
    EXPECT_FALSE(lanes->isTabCompletePredictionEnabled());
    lanes->reorderTrack(main.id, 3);
    lanes->selectAllSegments();
    lanes->seekTo(5);
    EXPECT_FALSE(content().fitToFullTimeline());
    EXPECT_EQ(store.tracks(), tracksAfterMove);
    EXPECT_TRUE(store.selection().selectedSegmentIDs().isEmpty());
}

TEST_F(LaneBindingTest, AYAMLApplyEndsARunningDragWithoutAnEdit)
{
    const LaunchEnvironment::ScopedOverride look(classicLook, std::nullopt);
    host->refreshSnapshot();
    settle();
    const TrackRowModel music = trackOfType(AssetModelType::audio);
    const SegmentModel dragged = music.segments[2];
    const std::shared_ptr<SegmentLayer> layer = content().layers().trackContexts().value(music.id).segmentLayers.value(dragged.id);
    ASSERT_TRUE(layer);
    // The drag is assembled by hand instead of being played through mouse events. The original
    // fields hold what the layer looked like at rest, so they are read before it is moved, raised
    // and faded below.
    SegmentDragState drag;
    drag.sequenceID = content().nextDragSequenceID();
    drag.segmentID = dragged.id;
    drag.originalTrackID = drag.trackID = drag.latestValidTrackID = music.id;
    drag.segmentLayer = layer;
    drag.originalFrame = layer->frame();
    drag.originalZPosition = layer->zPosition();
    drag.originalOpacity = layer->opacity();
    drag.originalBackgroundColor = layer->backgroundColor();
    drag.originalStart = drag.latestValidStart = dragged.targetStart;
    // Just the drawn position runs 1.5 s ahead; latestValidStart stays at the clip's own start.
    drag.visualStart = dragged.targetStart + 1.5;
    drag.isActive = true;
    layer->setFrame(layer->frame().translated(90, 0)); // as the drag draws it
    layer->setZPosition(layer->zPosition() + 1000);
    layer->setOpacity(0.8);
    // The state goes in first, then the claim made from the same drag, then the publication to the
    // host. The two assertions that follow make sure a drag is really running before it is
    // aborted.
    content().gestures().setSegmentDragState(drag);
    ClipDragGesture::syncLiveshotClaim(content().liveshot(), drag);
    content().gestures().publishInteractionState();
    ASSERT_TRUE(host->hasActiveTimelineInteraction());
    ASSERT_TRUE(content().liveshot().claimedSegments.contains(dragged.id));
    const QList<TrackRowModel> tracksBefore = store.tracks();
    const std::optional<QString> labelBefore = store.lastPerformedActionLabel();

    model->abortActiveDrag(); // what the agent's YAML apply calls first
    // These checks come before settle(), so the abort has to restore the layer and release the
    // claim before it returns.
    EXPECT_FALSE(content().gestures().clipDragGesture().state());
    EXPECT_FALSE(content().liveshot().claimedSegments.contains(dragged.id));
    EXPECT_FALSE(host->hasActiveTimelineInteraction());
    EXPECT_EQ(layer->frame(), drag.originalFrame);
    EXPECT_DOUBLE_EQ(layer->zPosition(), drag.originalZPosition);
    EXPECT_DOUBLE_EQ(layer->opacity(), 1);
    settle();
    EXPECT_EQ(store.tracks(), tracksBefore);
    EXPECT_EQ(store.lastPerformedActionLabel(), labelBefore);
    // A clip's left edge is its row's left edge, plus the sidebar width, plus its start in seconds
    // times the pixels per second.
    EXPECT_EQ(inContent(*layer).left(), content().layoutPass().trackFrames().value(music.id).left() + content().snapshot().sidebarWidth
                                            + dragged.targetStart * content().snapshot().pixelsPerSecond)
        << "the clip is drawn where the store has it";
}

TEST_F(LaneBindingTest, TheMetricsOverlayShowsEachPassOnlyWhileSwitchedOn)
{
    struct Case {
        const char *name;
        TimelineLaneMetrics metrics;
        const char *text;
    };
    // The values are in the order rate, layout time, total tracks, visible tracks, active
    // segments, pooled segments, layers. 59.25 and 1.125 are exact in binary and so true ties,
    // which go to the even digit: 59.2 and 1.12, where rounding half up would give 59.3 and 1.13.
    for (const Case &c : {Case{"one decimal, two decimals", {60, 1.25, 4, 4, 250, 0, 4},
                               "FPS: 60.0\nLayout: 1.25 ms\nTracks: 4 (4 visible)\nSegments: 250 active / 0 pooled\nLayers: 4"},
                          Case{"nothing measured", {}, "FPS: 0.0\nLayout: 0.00 ms\nTracks: 0 (0 visible)\nSegments: 0 active / 0 pooled\nLayers: 0"},
                          Case{"midway values, to the even side", {59.25, 1.125, 2, 1, 3, 1, 2},
                               "FPS: 59.2\nLayout: 1.12 ms\nTracks: 2 (1 visible)\nSegments: 3 active / 1 pooled\nLayers: 2"}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TimelineDebugOverlayView::metricsText(c.metrics), QString::fromLatin1(c.text));
    }

    EXPECT_EQ(lanes->debugOverlay()->titleField()->text(), QStringLiteral("Timeline Metrics"));
    EXPECT_TRUE(lanes->debugOverlay()->metricsField()->text().isEmpty()) << "nothing before the first figures";
    host->refreshSnapshot();
    settle();
    std::vector<bool> snaps;
    // The observer refers to the local snaps, which dies before the fixture's lanes do; the later
    // configure call passes an empty observer instead.
    lanes->configure(host.get(), true, [&](bool snapped) { snaps.push_back(snapped); });
    EXPECT_TRUE(lanes->debugOverlay()->isVisible());
    content().abortActiveInteractions(); // with nothing running it only unsnaps the playhead
    EXPECT_EQ(snaps, std::vector<bool>{false}) << "the page's edge-snap observer is installed";
    content().layoutPass().setNeedsLayout(); // a pass over the project shown since binding
    settle();
    settle(); // its figures arrive on a later turn
    const QString shown = lanes->debugOverlay()->metricsField()->text();
    EXPECT_TRUE(shown.contains(QStringLiteral("Tracks: 4 (4 visible)"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("Segments: 250 active / 0 pooled")));
    EXPECT_TRUE(shown.contains(QStringLiteral("Layers: 4")));
    const QRect overlay = lanes->debugOverlay()->geometry();
    EXPECT_EQ(overlay.top(), 12);
    // QRect::right() is the last column inside the rectangle, hence the extra 1: in lanes 800
    // wide, an overlay whose right() is 787 leaves 800 - 787 - 1 = 12.
    EXPECT_EQ(lanes->width() - overlay.right() - 1, 12) << "pinned to the top right";

    lanes->configure(host.get(), false, {});
    EXPECT_FALSE(lanes->debugOverlay()->isVisible());
    // Figures still on their way from the visible phase must land before the text is taken, or
    // they would look like a measurement made while hidden.
    settle();
    const QString before = lanes->debugOverlay()->metricsField()->text();
    content().layoutPass().setNeedsLayout();
    content().layoutPass().layoutIfNeeded();
    settle();
    EXPECT_EQ(lanes->debugOverlay()->metricsField()->text(), before) << "hidden metrics are not measured";
    EXPECT_EQ(content().metrics().mode(), MetricsMode::hidden);
}

TEST(LaneMetricsFigures, PassRateIsCappedAt120AndFallsBackToTheLayoutTime)
{
    struct Pass {
        double start, end; // seconds
    };
    struct Case {
        const char *name;
        QList<Pass> passes;
        double fps, layoutMS;
    };
    // With several passes the rate comes from their spacing, with one from its length: 4 ms would
    // be 250 a second, capped to 120, and 20 ms gives 50. In the fourth case the ends lie 5 ms
    // apart, which is 200 a second before the cap, and the lengths of 1, 2 and 2 ms average 5/3.
    const QList<Case> cases = {
        {"no samples yet", {}, 0, 0},
        {"one 4 ms pass: no interval, the rate from the layout time", {{1, 1.004}}, 120, 4},
        {"one 20 ms pass", {{1, 1.020}}, 50, 20},
        {"passes 5 ms apart report 120, not 200", {{1, 1.001}, {1.004, 1.006}, {1.009, 1.011}}, 120, 5.0 / 3},
        {"passes 25 ms apart", {{1, 1.002}, {1.025, 1.027}}, 40, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LaneMetrics metrics;
        metrics.setVisible(true);
        for (const Pass &pass : c.passes)
            EXPECT_TRUE(metrics.recordPass(pass.start, pass.end));
        metrics.addActiveSegments(7);
        // The arguments are total tracks, rendered tracks, pooled segments and track layers. The
        // active count comes from addActiveSegments() and starts again at 0 after a take.
        const std::optional<TimelineLaneMetrics> figures = metrics.take(3, 2, 5, 3);
        ASSERT_TRUE(figures);
        EXPECT_NEAR(figures->fps, c.fps, 1e-6);
        EXPECT_NEAR(figures->layoutDurationMS, c.layoutMS, 1e-6);
        EXPECT_EQ(figures->totalTrackCount, 3);
        EXPECT_EQ(figures->renderedTrackCount, 2);
        EXPECT_EQ(figures->activeSegmentCount, 7);
        EXPECT_EQ(figures->pooledSegmentCount, 5);
        EXPECT_EQ(figures->trackLayerCount, 3);
        EXPECT_EQ(metrics.take(3, 2, 5, 3)->activeSegmentCount, 0) << "the next figure counts one pass";
    }
    // setVisible() is not called here, so this also shows that metrics start out hidden.
    LaneMetrics hidden;
    EXPECT_FALSE(hidden.recordPass(1, 1.004));
    hidden.addActiveSegments(7);
    EXPECT_FALSE(hidden.take(3, 2, 5, 3)) << "nothing is published while hidden";
}

TEST_F(LaneBindingTest, LanesDestroyedWhileAPublicationWaitsReceiveNothing)
{
    host->refreshSnapshot(); // delivered on a later turn of the event loop
    QPointer<LaneContentView> content(lanes->contentView());
    // The lanes have to go before settle(), while the publication is still queued; the QPointer
    // turning null proves that the content view went with them.
    lanes.reset();
    EXPECT_TRUE(content.isNull());
    settle();
    host->abortDragHandler(); // the coordinator's slots outlive the lanes, reaching nothing
    host->playheadAnchoredZoomHandler(2);
    host->tabCompletePredictionHandler(std::nullopt);
    EXPECT_FALSE(host->fitToFullTimelineHandler) << "unbinding emptied it";
    // The zoom handler was called with 2 above, so a level still at 1 shows that the call had no
    // effect on the store.
    EXPECT_DOUBLE_EQ(store.viewport().zoomLevel(), 1);
}

} // namespace
