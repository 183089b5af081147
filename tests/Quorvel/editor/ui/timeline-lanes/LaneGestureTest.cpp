/*
 * Drives trims, gap trims, drags and hovers on a lane view with synthetic mouse events, then
 * checks the gesture state, the layers, the painted pixels and the edits in the store. The usual
 * path is to find a clip or gap in the snapshot, turn its times into points with xForTime, press 2
 * points inside the edge, move, and inspect the state while the button is still down. After the
 * release the tests settle the view and check what was committed. Plain TEST cases feed hand-made
 * snapshots to a bare view, while the fixture tests work with a host and its store. Where an edit
 * is unwanted, a LaneEditorSpy answers the commit or the gesture is aborted before the release.
 */
#include "tests/Quorvel/editor/ui/timeline-lanes/LaneGestureTestRig.h"

using namespace quorvel;
using namespace quorvel::testing;

namespace {

// The first clip of a track of `type` followed, more than 60 points later, by another: (track, index).
std::optional<std::pair<TimelineTrackSnapshot, qsizetype>> clipBeforeAGap(const TimelineSnapshot &snapshot,
                                                                         const QString &type)
{
    for (const TimelineTrackSnapshot &track : snapshot.tracks) {
        if (track.type != type)
            continue;
        // Stops one short of the end, because the last clip has no follower to measure a gap to.
        // The index is signed, so an empty track simply runs no iteration.
        for (qsizetype i = 0; i + 1 < track.segments.size(); ++i) {
            const TimelineSegmentSnapshot &clip = track.segments[i];
            // Both limits are in points, so which clip is found depends on the zoom. At 50 points
            // per second the gap must be longer than 1.2 s and the clip must end before 10 s. The
            // end is measured from time zero without the sidebar, and the limit keeps the edge
            // near the start of the lanes, where the tests press it without scrolling.
            if ((track.segments[i + 1].start - clip.start - clip.duration) * snapshot.pixelsPerSecond > 60
                && (clip.start + clip.duration) * snapshot.pixelsPerSecond < 500)
                return std::pair{track, i};
        }
    }
    return std::nullopt;
}

// The first storyline gap with a clip on both sides.
std::optional<TimelineStoryGap> firstGapBetweenClips(const LaneContentView &content)
{
    // Gaps that lack a clip on one side are passed over, since callers dereference rightSegmentID
    // without checking it again.
    for (const TimelineStoryGap &gap : content.storyOverlays().currentStoryGaps())
        if (gap.leftSegmentID && gap.rightSegmentID)
            return gap;
    return std::nullopt;
}

// The right edge of the first text clip before a gap, 2 points inside the clip, mid row.
struct ClipEdge {
    // A copy, so that index keeps pointing at the same clip after the view has taken a newer
    // snapshot.
    TimelineTrackSnapshot track;
    qsizetype index = 0;
    TimelineSegmentSnapshot clip;
    double y = 0;
    // In whole points, as QTest takes them. Rounding moves it by at most half a point, which the
    // 2-point inset absorbs, so the press still lands inside the clip.
    QPoint edge;
};
// Joins the clip search with the row's laid out frame, so the view must have been laid out before
// the call. Returns nothing when no text clip qualifies; callers assert on that before they take
// the result apart.
std::optional<ClipEdge> textClipRightEdge(const LaneContentView &content)
{
    const auto found = clipBeforeAGap(content.snapshot(), QStringLiteral("text"));
    if (!found)
        return std::nullopt;
    const auto &[track, index] = *found;
    const TimelineSegmentSnapshot &clip = track.segments[index];
    const double y = content.layoutPass().trackFrames().value(track.id).center().y();
    return ClipEdge{track, index, clip, y, QPointF(content.xForTime(clip.start + clip.duration) - 2, y).toPoint()};
}

// Follows one trim through hover, press, drag, release and redraw, and compares three pictures:
// before, during and settled. This lane does not ripple, so the start of the next clip is the
// limit. The expected numbers are taken at the top, because the release publishes a new snapshot.
TEST_F(MagneticLaneGestureTest, ARightTrimStopsAtTheNextClipShowsItsHUDAndCommitsOnce)
{
    const auto found = clipBeforeAGap(shown(), QStringLiteral("text"));
    ASSERT_TRUE(found);
    const auto &[track, index] = *found;
    const TimelineSegmentSnapshot clip = track.segments[index];
    const double nextStart = track.segments[index + 1].start;
    const QRectF row = content().layoutPass().trackFrames().value(track.id);
    const double y = row.center().y();
    const QPoint edge = QPointF(content().xForTime(clip.start + clip.duration) - 2, y).toPoint();
    // 40 points into the next clip, so a trim that simply followed the pointer would overlap it.
    const QPoint beyond = QPointF(content().xForTime(nextStart) + 40, y).toPoint();
    int edits = 0;
    // Counts publications of the tracks. The later check for exactly 1 also shows that the moves
    // wrote nothing to the store while the button was down.
    QObject::connect(&store, &EditorStore::tracksPublished, &store, [&edits] { ++edits; });
    // Taken before the pointer reaches the edge, so that neither bracket nor readout is part of
    // the reference.
    const QImage before = grabbed();
    // The readout's fade-in runs on a clock the test moves.
    std::optional<SteppedClock> time(std::in_place);

    // Hovering the edge highlights it with the bracket; the trim then hides it.
    QTest::mouseMove(&content(), edge);
    ASSERT_TRUE(content().trimReadout().hoverEdgeHighlightLayer());
    EXPECT_FALSE(content().trimReadout().hoverEdgeHighlightLayer()->isHidden());
    const QColor hoverFill = content().trimReadout().hoverEdgeHighlightLayer()->fillColor().value_or(QColor());
    EXPECT_EQ(hoverFill.rgb(), QColor(10, 132, 255).rgb()) << "the accent";
    EXPECT_NEAR(hoverFill.alphaF(), 0.55, 0.005);
    // The bracket reaches 1.5 points past the clip's end. The tolerance allows for floating point
    // error only, so a bracket placed from the rounded pointer position would fail.
    EXPECT_NEAR(content().trimReadout().hoverEdgeHighlightLayer()->frame().right(),
                content().xForTime(clip.start + clip.duration) + 1.5, 1e-6);
    QTest::mousePress(&content(), Qt::LeftButton, {}, edge);
    ASSERT_TRUE(content().gestures().trimGesture().state());
    QTest::mouseMove(&content(), beyond);
    // Copied out of the optional state, which the release empties.
    const SegmentTrimState trim = *content().gestures().trimGesture().state();
    EXPECT_TRUE(content().trimReadout().hoverEdgeHighlightLayer()->isHidden());
    EXPECT_NEAR(trim.currentStart + trim.currentDuration, nextStart, 1e-9) << "stopped at the next clip";
    EXPECT_TRUE(trim.isPinnedAtLimit);
    // The readout gives the change in length and not the new length: the old end is taken off the
    // next clip's start. A clip of 2 s that grows to 3 s would read as plus one second.
    EXPECT_EQ(content().trimReadout().speedTrimHUDTextLayer()->string(),
              content().trimReadout().timecodeString(nextStart - clip.start - clip.duration));
    ASSERT_TRUE(content().gestures().trimGesture().limitIndicatorLayer());
    // The platform's system red, in the readout's text and the limit bracket.
    const QColor systemRed(255, 69, 58);
    EXPECT_EQ(content().gestures().trimGesture().limitIndicatorLayer()->fillColor(), systemRed) << "pinned at its limit";
    EXPECT_EQ(content().trimReadout().speedTrimHUDTextLayer()->foregroundColor(), systemRed);
    const QRectF hud = content().trimReadout().speedTrimHUDLayer()->frame();
    // The readout fades in; the picture is taken once it has (no events run meanwhile, so the
    // trim stays where it is).
    time->clock().advance(LaneTrimReadout::speedTrimHUDFade + std::chrono::milliseconds(50));
    const QImage during = grabbed();
    // Ends the stepped clock before the release. The fade-out awaited further down needs time to
    // pass by itself.
    time.reset();
    EXPECT_NE(during.pixel(hud.center().toPoint()), before.pixel(hud.center().toPoint())) << "the HUD is drawn";
    // One point before the next clip's start, which is empty lane in the first picture and holds
    // the bracket in the second.
    const QPoint indicator = QPointF(content().xForTime(nextStart) - 1, y).toPoint();
    EXPECT_NE(during.pixel(indicator), before.pixel(indicator)) << "the limit bracket is drawn on the edge";

    QTest::mouseRelease(&content(), Qt::LeftButton, {}, beyond);
    // Waits for the edit itself instead of a fixed delay. A timeout is not reported here; it shows
    // as a count of 0 in the check below.
    processEventsUntil([&] { return edits > 0; }, std::chrono::seconds(2));
    // The frames and layers read from here on have to belong to the committed timeline, so the
    // snapshot is refreshed and the view settled first.
    host->refreshSnapshot();
    settle();
    EXPECT_EQ(edits, 1) << "one store edit for the whole trim";
    EXPECT_FALSE(content().gestures().trimGesture().state());
    EXPECT_TRUE(processEventsUntil([&] { return content().trimReadout().speedTrimHUDLayer()->isHidden(); }, std::chrono::seconds(1)))
        << "the readout fades out and is hidden";
    EXPECT_FALSE(content().gestures().trimGesture().limitIndicatorLayer());
    const TimelineTrackSnapshot &after = laneNamed(content().snapshot(), track.name);
    const auto committed = std::find_if(after.segments.cbegin(), after.segments.cend(),
                                        [&](const auto &s) { return s.id == clip.id; });
    ASSERT_NE(committed, after.segments.cend());
    // The left end has not moved, so the committed length is the whole way from the clip's start
    // to its neighbour.
    EXPECT_NEAR(committed->duration, nextStart - clip.start, 1e-6);
    const std::shared_ptr<SegmentLayer> layer = content().layers().trackContexts().value(track.id).segmentLayers.value(clip.id);
    ASSERT_TRUE(layer);
    EXPECT_NEAR(layer->frame().width(), (nextStart - clip.start) * pps(), 0.5) << "drawn at its committed width";
    // The same pixel is read in all three pictures: it must differ while the readout is up and
    // match the first picture again at the end.
    const QImage settled = grabbed();
    EXPECT_EQ(settled.pixel(hud.center().toPoint()), before.pixel(hud.center().toPoint())) << "the HUD is gone";
}

// The last field counts frames, so at 30 frames per second the half second in 1.5 becomes 15. A
// negative change puts its sign in front and counts the fields from its size, zero takes a plus,
// and NaN reads as zero.
TEST(LaneTimecodeTest, TimecodesCarryTheSignAndFramesAtTheFrameRate)
{
    LaneContentView view;
    // No lanes are needed, because the text depends on the frame rate alone.
    TimelineSnapshot snapshot = snapshotOf({});
    snapshot.framesPerSecond = 30;
    view.apply(snapshot, false);
    EXPECT_EQ(view.trimReadout().timecodeString(1.5), QStringLiteral("+00:00:01:15"));
    EXPECT_EQ(view.trimReadout().timecodeString(-0.5), QStringLiteral("-00:00:00:15"));
    EXPECT_EQ(view.trimReadout().timecodeString(0), QStringLiteral("+00:00:00:00"));
    EXPECT_EQ(view.trimReadout().timecodeString(std::nan("")), QStringLiteral("+00:00:00:00"));
}

// The readout pill: a clip trim's stays inside the view at its right end, a speed trim's may run
// past it; neither goes left of the lanes' inset nor above y = 2.
TEST(LaneTrimReadoutTest, ThePillKeepsToTheViewForClipTrimsAndNeverRisesAboveTwoPoints)
{
    LaneContentView view;
    view.resize(800, 300);
    view.apply(snapshotOf({}), false);
    const QMarginsF insets = view.contentInsets();
    // The arguments for placeHUD, followed by what is expected of the pill.
    struct Case {
        const char *name;
        double centre;
        double trackTop;
        bool clampRight;
        // Whether the pill must end inside the view; false demands that it really runs past it.
        bool insideRight;
        // The expected top, or -1 where the pill should sit 10 points above the track instead.
        double top;
    };
    // A track top of 120 puts the pill's bottom at 110. A track top of 4 would put it at -6, above
    // the view, so there the top is held at 2 and the distance to the track gives way.
    const Case cases[] = {
        {"clip trim at the right end", 795, 120, true, true, -1},
        {"speed trim at the right end", 795, 120, false, false, -1},
        {"clip trim on the top track", 300, 4, true, true, 2},
        {"clip trim at the left end", 0, 120, true, true, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        view.trimReadout().placeHUD(QStringLiteral("+00:00:01:15"), Qt::white, c.centre, c.trackTop, c.clampRight);
        const QRectF pill = view.trimReadout().speedTrimHUDLayer()->frame();
        EXPECT_GE(pill.left(), insets.left());
        // Compares two booleans, so the speed trim fails this check if its pill is held inside the
        // view as a clip trim's is.
        EXPECT_EQ(pill.right() <= view.width() - insets.right(), c.insideRight);
        if (c.top >= 0)
            EXPECT_DOUBLE_EQ(pill.top(), c.top);
        else
            EXPECT_DOUBLE_EQ(pill.bottom(), c.trackTop - 10) << "10 points above the track";
        const QRectF text = view.trimReadout().speedTrimHUDTextLayer()->frame();
        // The text keeps 10 points from either side, 4 from the top and 6 from the bottom, which
        // is where the 20 and the 10 come from.
        EXPECT_EQ(text, QRectF(10, 4, pill.width() - 20, pill.height() - 10));
    }
}

} // namespace

namespace {

// Where a clip trim stops, dragged far past every limit: a video's left edge where its source
// runs out (before its neighbour), a title's edges at its neighbours or the timeline's start.
TEST(LaneTrimLimitsTest, AClipTrimStopsAtTheSourceStartOrTheNeighbour)
{
    const LaunchEnvironment::ScopedOverride look{classicLook, std::nullopt};
    // clipAt takes a start and a length, so these two lie at 0–3 s and 8–10 s.
    TimelineSegmentSnapshot before = clipAt(0, 3), late = clipAt(8, 2);
    late.sourceStart = 2; // two seconds of media before its first frame
    late.assetDuration = 10;
    TimelineSegmentSnapshot title = clipAt(4, 1, QStringLiteral("text")), next = clipAt(9, 1, QStringLiteral("text"));
    TimelineSnapshot snapshot = snapshotOf({laneOf(QStringLiteral("Titles"), QStringLiteral("text"), {title, next}),
                                            laneOf(QStringLiteral("Video"), QStringLiteral("video"), {before, late})});
    snapshot.pixelsPerSecond = 60;
    snapshot.projectDuration = 12;
    LaneContentView view;
    view.resize(1200, 300);
    view.setMediaProviders(nullptr, nullptr);
    view.apply(snapshot, false);
    view.layoutPass().layoutIfNeeded();
    // Sends the events itself because QTest's mouse calls take whole points. With fractional
    // positions the edges can be compared to within 1e-9 s.
    const auto send = [&](QEvent::Type type, const QPointF &at, Qt::MouseButtons buttons) {
        // Qt passes the button that changed apart from those held down. A move changes none but
        // must still carry the held left button, or it would count as hovering; the release is
        // sent with none held.
        QMouseEvent event(type, at, view.mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                          buttons, {});
        QApplication::sendEvent(&view, &event);
    };
    struct Case {
        const char *name;
        int lane;
        TimelineSegmentSnapshot clip;
        bool leftEdge;
        double dragTo; // seconds
        // The expected start and length in seconds while the button is still down.
        double start, duration;
        bool pinned;
    };
    // The video at 8–10 s has 2 s of media before its first frame, so its left edge can go back to
    // 6 s and no further, although the clip before it ends at 3 s; its length becomes 4 s. The
    // title at 4–5 s grows right to its neighbour at 9 s, which makes 5 s. Pulled left to 0 it
    // also becomes 5 s long, but reaching the timeline's start does not count as pinned.
    const Case cases[] = {
        {"a video's left edge stops where its source starts", 1, late, true, 1, 6, 4, true},
        {"a title's right edge stops at the next title", 0, title, false, 11.5, 4, 5, true},
        {"a title's left edge reaches the timeline's start", 0, title, true, 0, 0, 5, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const double y = view.layoutPass().trackFrames().value(snapshot.tracks[c.lane].id).center().y();
        // Either edge is pressed 2 points inside the clip, so the offset changes sign with the
        // side.
        const QPointF edge(c.leftEdge ? view.xForTime(c.clip.start) + 2 : view.xForTime(c.clip.start + c.clip.duration) - 2, y);
        send(QEvent::MouseButtonPress, edge, Qt::LeftButton);
        ASSERT_TRUE(view.gestures().trimGesture().state());
        send(QEvent::MouseMove, QPointF(view.xForTime(c.dragTo), y), Qt::LeftButton);
        const SegmentTrimState trim = *view.gestures().trimGesture().state();
        EXPECT_NEAR(trim.currentStart, c.start, 1e-9);
        EXPECT_NEAR(trim.currentDuration, c.duration, 1e-9);
        EXPECT_EQ(trim.isPinnedAtLimit, c.pinned);
        // The gesture state has been copied by now. This release ends the gesture and empties it.
        send(QEvent::MouseButtonRelease, QPointF(view.xForTime(c.dragTo), y), Qt::NoButton);
        EXPECT_FALSE(view.gestures().trimGesture().state());
        view.apply(snapshot, false); // nothing is bound to take the trim: the next case starts afresh
        view.layoutPass().layoutIfNeeded();
    }
}

// Presses the same right edge twice: once without moving, to see that nothing is committed, and
// once dragged past zero and then out to a longer gap, to see that a single edit results.
TEST_F(MagneticLaneGestureTest, AGapTrimReadsItsChangeNeverGoesNegativeAndCommitsOnlyARealChange)
{
    // The one-second gap before the tenth clip of the main storyline.
    const std::optional<TimelineStoryGap> gap = firstGapBetweenClips(content());
    ASSERT_TRUE(gap);
    const QRectF row = content().layoutPass().trackFrames().value(gap->primaryTrackID);
    const double rightEdge = content().xForTime(gap->startTime + gap->duration);
    // Scrolls the edge to about 400 points into the view, which leaves room for the drag to the
    // right; the assertion below confirms the room. The computed position stays valid, because it
    // is in the content's coordinates and not the view's.
    content().scroller().enclosingScrollArea()->horizontalScrollBar()->setValue(int(rightEdge) - 400);
    settle();
    ASSERT_LT(rightEdge + 1.5 * pps(), content().scroller().visibleRect().right());
    const QPoint grab = QPointF(rightEdge - 2, row.center().y()).toPoint();
    int edits = 0;
    QObject::connect(&store, &EditorStore::tracksPublished, &store, [&edits] { ++edits; });

    // Pressed and released in place: a change under 0.0001 s is not committed.
    QTest::mousePress(&content(), Qt::LeftButton, {}, grab);
    ASSERT_TRUE(content().gestures().gapTrimGesture().state());
    QTest::mouseRelease(&content(), Qt::LeftButton, {}, grab);
    settle();
    EXPECT_EQ(edits, 0);

    // Dragged far left the gap closes at 0 and is pinned; dragged 1.5 s right it reads its change.
    QTest::mousePress(&content(), Qt::LeftButton, {}, grab);
    // Asks for 40 points less than no gap at all, so the length would turn negative without the
    // clamp.
    QTest::mouseMove(&content(), grab - QPoint(int(gap->duration * pps()) + 40, 0));
    // Compared exactly, as the clamp yields 0 itself and not a small remainder.
    EXPECT_EQ(content().gestures().gapTrimGesture().state()->currentDuration, 0);
    EXPECT_TRUE(content().gestures().gapTrimGesture().state()->isPinnedAtLimit);
    EXPECT_EQ(content().gestures().gapTrimGesture().edgeIndicatorLayer()->fillColor(), QColor(255, 69, 58)) << "system red";
    const QPoint longer = grab + QPointF(1.5 * pps(), 0).toPoint();
    // Still the same press. The change is measured from where the edge was grabbed, so the result
    // is the old length plus 1.5 s and does not build on the 0 the move before had reached.
    QTest::mouseMove(&content(), longer);
    EXPECT_NEAR(content().gestures().gapTrimGesture().state()->currentDuration, gap->duration + 1.5, 0.01);
    EXPECT_EQ(content().gestures().gapTrimGesture().edgeIndicatorLayer()->fillColor(), QColor(255, 214, 10)) << "system yellow";
    // The text below depends on the frame rate: at 30 frames per second 1.5 s is one second and 15
    // frames.
    ASSERT_EQ(shown().framesPerSecond, 30);
    EXPECT_EQ(content().trimReadout().speedTrimHUDTextLayer()->string(), QStringLiteral("Gap +00:00:01:15"));
    // A layout pass meanwhile keeps the clips after the gap where the trim put them.
    const auto right = content().layers().trackContexts().value(gap->primaryTrackID).segmentLayers.value(*gap->rightSegmentID);
    ASSERT_TRUE(right);
    const double shifted = right->frame().left();
    // A layer's left side is its time multiplied by the scale, without the inset and sidebar that
    // xForTime adds.
    EXPECT_NEAR(shifted, (gap->startTime + gap->duration) * pps() + 1.5 * pps(), 0.5 * pps());
    content().layoutPass().layout();
    // Exact on purpose: a layout pass that placed the clip from the snapshot would take it back to
    // its old start.
    EXPECT_EQ(right->frame().left(), shifted);
    EXPECT_FALSE(content().gestures().gapTrimGesture().edgeIndicatorLayer()->isHidden());
    QTest::mouseRelease(&content(), Qt::LeftButton, {}, longer);
    processEventsUntil([&] { return edits > 0; }, std::chrono::seconds(2));
    settle();
    EXPECT_EQ(edits, 1);
    EXPECT_FALSE(content().gestures().gapTrimGesture().edgeIndicatorLayer());
    // Without this flag the test would pass if the gap had vanished and the check inside the loop
    // did not run. The clip on its right identifies the gap across the edit.
    bool found = false;
    for (const TimelineStoryGap &after : content().storyOverlays().currentStoryGaps())
        if (after.rightSegmentID == gap->rightSegmentID) {
            found = true;
            EXPECT_NEAR(after.duration, gap->duration + 1.5, 0.01);
        }
    EXPECT_TRUE(found);
}

// A gesture on the storyline that pushes the clips after a point widens the lanes to the last one
// it pushes, also a clip far from the view that has no layer yet.
TEST_F(MagneticLaneGestureTest, PushingTheStorylineWidensTheLanesToTheLastPushedClipBeyondTheView)
{
    const auto primary = shown().storyProjection.primaryTrackID;
    ASSERT_TRUE(primary);
    const std::optional<TimelineStoryGap> gap = firstGapBetweenClips(content());
    ASSERT_TRUE(gap);
    // Its id stays null if the primary track is not found or has fewer than three clips, which the
    // assertion below reports.
    TimelineSegmentSnapshot spineClip;
    for (const TimelineTrackSnapshot &track : shown().tracks)
        if (track.id == *primary && track.segments.size() > 2)
            spineClip = track.segments[2];
    ASSERT_FALSE(spineClip.id.isNull());
    struct Case {
        const char *name;
        double edgeTime; // the dragged edge; every clip starting at or after it is pushed
        // How far the edge has moved, in seconds. It dereferences the live gesture state, so it
        // may be called only between the press and the abort.
        std::function<double()> pushed;
    };
    // The trim first: it needs less room than the gap, and the lanes never narrow under a gesture.
    const Case cases[] = {
        {"a storyline clip's end trimmed later", spineClip.start + spineClip.duration,
         [&] {
             // The change of the clip's end: the current end minus the end in the snapshot.
             const SegmentTrimState &trim = *content().gestures().trimGesture().state();
             return trim.currentStart + trim.currentDuration - spineClip.start - spineClip.duration;
         }},
        {"a gap's right edge dragged right", gap->startTime + gap->duration,
         [&] { return content().gestures().gapTrimGesture().state()->currentDuration - gap->duration; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QRectF row = content().layoutPass().trackFrames().value(*primary);
        const double edgeX = content().xForTime(c.edgeTime);
        content().scroller().enclosingScrollArea()->horizontalScrollBar()->setValue(std::max(int(edgeX) - 400, 0));
        settle();
        // Both cases press 2 points left of the edge: inside the clip for the clip's end, inside
        // the gap for the gap's.
        const QPoint grab = QPointF(edgeX - 2, row.center().y()).toPoint();
        const double widthBefore = content().width();
        // The delay keeps the second case's press from counting as a double click.
        QTest::mousePress(&content(), Qt::LeftButton, {}, grab, 1000);
        QTest::mouseMove(&content(), grab + QPointF(600 + 2 * pps(), 0).toPoint()); // beyond the lanes' tail
        const double delta = c.pushed();
        ASSERT_GT(delta, 0);
        double lastEnd = 0;
        bool lastHasNoLayer = false;
        for (const TimelineTrackSnapshot &track : shown().tracks)
            for (const TimelineSegmentSnapshot &clip : track.segments) {
                // Works out where the clip would end after the push. One that starts at or after
                // the edge moves by delta, and the tolerance of a microsecond counts a clip that
                // touches the edge as pushed. With an edge at 10 s and a delta of 2 s, a clip at
                // 10–13 s ends at 15 s, while one at 8–9 s stays.
                const double end = (clip.start + 1e-6 >= c.edgeTime ? clip.start + delta : clip.start) + clip.duration;
                if (end > lastEnd) {
                    lastEnd = end;
                    // Follows the clip with the latest end so far, so after the loops it tells
                    // whether that clip has a layer.
                    lastHasNoLayer = !content().layers().trackContexts().value(track.id).segmentLayers.contains(clip.id);
                }
            }
        ASSERT_TRUE(lastHasNoLayer) << "the case needs the last clip away from the view";
        // The width the last clip calls for: sidebar, the time up to its new end plus 1.5 s, and
        // the tail padding.
        const double needed = shown().sidebarWidth + (lastEnd + 1.5) * pps() + content().laneTailPadding();
        ASSERT_GT(needed, widthBefore + 1) << "the case needs more room than the lanes had";
        EXPECT_GE(content().width(), needed - 0.5);
        // Aborting while the button is down leaves the release below without a gesture to commit,
        // so the second case starts from the same timeline.
        content().abortActiveInteractions(); // nothing committed
        QTest::mouseRelease(&content(), Qt::LeftButton, {}, grab);
        settle();
    }
}

// The lone clip in speed drag mode.
TEST_F(LaneGestureTest, ASpeedTrimDoublingTheLengthHalvesTheSpeedAndFourPointsReportNothing)
{
    const TimelineSnapshot snapshot = publishLoneSelectedClip();
    const TimelineSegmentSnapshot clip = snapshot.tracks[0].segments[0];
    store.dragModes().setDragMode(EditorStore::DragMode::speed, clip.id);
    QList<std::pair<double, double>> reported;
    LaneEditorSpy spy(content());
    // Records what the trim asks for and answers with an empty result, so the request does not
    // reach the store.
    spy.retiming = [&](const QUuid &, TimelineTrimEdge, double start, double duration) {
        reported.append({start, duration});
        return TimelineTrimCommitResult{};
    };
    const double y = content().layoutPass().trackFrames().value(snapshot.tracks[0].id).center().y();
    // The clip lies at 1–5 s, so this is 2 points inside its right end.
    const QPoint edge = QPointF(content().xForTime(5) - 2, y).toPoint();

    QTest::mousePress(&content(), Qt::LeftButton, {}, edge);
    ASSERT_TRUE(content().gestures().trimGesture().state());
    ASSERT_EQ(content().gestures().trimGesture().state()->interactionMode, SegmentTrimInteractionMode::speed);
    // At 50 points per second these 4 points are 0.08 s, enough to change the speed if the dead
    // zone let them through.
    QTest::mouseMove(&content(), edge + QPoint(4, 0));
    EXPECT_EQ(content().gestures().trimGesture().state()->currentSpeed, 1) << "inside the 4-point dead zone";
    QTest::mouseRelease(&content(), Qt::LeftButton, {}, edge + QPoint(4, 0));
    EXPECT_TRUE(reported.isEmpty());

    QTest::mousePress(&content(), Qt::LeftButton, {}, edge);
    // With the pointer at 9 s the clip reaches from 1 s to 9 s. Its 4 s of source then fill 8 s,
    // which gives a speed of 4 / 8 = 0.5. The time under the pointer is the new end itself; adding
    // the pointer's travel to the old end would count the 2-point inset too and give 8.04 s.
    const QPoint doubled = QPointF(content().xForTime(9), y).toPoint();
    QTest::mouseMove(&content(), doubled);
    EXPECT_DOUBLE_EQ(content().gestures().trimGesture().state()->currentSpeed, 0.5);
    EXPECT_EQ(content().trimReadout().speedTrimHUDTextLayer()->string(), QStringLiteral("0.50x"));
    QTest::mouseRelease(&content(), Qt::LeftButton, {}, doubled);
    // One report from two trims: the first stayed in the dead zone and asked for nothing.
    ASSERT_EQ(reported.size(), 1);
    EXPECT_DOUBLE_EQ(reported.first().first, 1);
    EXPECT_DOUBLE_EQ(reported.first().second, 8);
}

// With "--debug-trim-log" a trim writes the log's own lines and no others: where it starts, a speed
// trim's pointer as the time under it (not its pixel column), and a clip commit and its answer.
// The log reads the launch arguments once, so the ones set here count only in a process of the
// test's own.
TEST_F(LaneGestureTest, ATrimWritesOnlyTheLogsLinesWithThePointersTime)
{
    if (!inFreshProcess())
        return;
    const LaunchEnvironment::ScopedOverride launch({QStringLiteral("app"), QStringLiteral("--debug-trim-log")}, std::nullopt);
    ASSERT_TRUE(TimelineHelpers::isTrimDebugLogEnabled()) << "run this test in a process of its own";
    const QString logPath = TimelineHelpers::trimDebugLogPath();
    // Removes what an earlier run may have written, because the number of lines is checked below.
    QFile::remove(logPath);

    const TimelineSnapshot snapshot = publishLoneSelectedClip();
    const TimelineSegmentSnapshot clip = snapshot.tracks[0].segments[0];
    LaneEditorSpy spy(content());
    // Both kinds of commit are refused, so the timeline stays as published, and the last log line
    // has to say didCommit=false.
    spy.retiming = [](const QUuid &, TimelineTrimEdge, double, double) { return TimelineTrimCommitResult{}; };
    spy.resizing = [](const QUuid &, double, double) { return false; };
    const double y = content().layoutPass().trackFrames().value(snapshot.tracks[0].id).center().y();
    const QPoint edge = QPointF(content().xForTime(5) - 2, y).toPoint();
    const QPoint target = QPointF(content().xForTime(9), y).toPoint();
    // Worked out by hand from the rounded pixel: the inset and sidebar come off and the rest is
    // divided by the scale of 50 points per second. The plain 9 would not do, as rounding may have
    // moved the pixel and the log is compared as text.
    const double pointerTime = (target.x() - content().contentInsets().left() - snapshot.sidebarWidth) / 50.0;

    store.dragModes().setDragMode(EditorStore::DragMode::speed, clip.id);
    QTest::mousePress(&content(), Qt::LeftButton, {}, edge, 1000); // a press, not the second of a double click
    QTest::mouseMove(&content(), target);
    QTest::mouseRelease(&content(), Qt::LeftButton, {}, target);
    // The empty timeline in between makes the view draw the clip afresh, so the second trim does
    // not start from the length the first one gave it.
    publish(TimelineSnapshot::empty());
    publish(snapshot);
    store.dragModes().setDragMode(EditorStore::DragMode::clip, clip.id);
    const QPoint shorter = QPointF(content().xForTime(3), y).toPoint();
    QTest::mousePress(&content(), Qt::LeftButton, {}, edge, 1000);
    QTest::mouseMove(&content(), shorter);
    QTest::mouseRelease(&content(), Qt::LeftButton, {}, shorter);

    QFile log(logPath);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    QStringList lines;
    // Keeps what follows the first closing bracket, so the prefix in front of the message is not
    // compared.
    for (const QByteArray &line : log.readAll().split('\n'))
        if (!line.isEmpty())
            lines.append(QString::fromUtf8(line).section(QStringLiteral("] "), 1));
    // The speed trim gives its start and one update, the clip trim its start, its commit and the
    // answer. The speed trim's release and the clip trim's move write nothing.
    ASSERT_EQ(lines.size(), 5) << lines.join(QLatin1Char('\n')).toStdString();
    const QString seg = QStringLiteral("beginTrim seg=") + clip.id.toString(QUuid::WithoutBraces).toUpper().left(6);
    // The lone clip, off the spine, ends 5 s in and its source has nothing past its end; a speed
    // trim is bounded only by its neighbours, and it has none.
    EXPECT_EQ(lines[0], seg + QStringLiteral(" zone=trimRight mode=speed origStart=1.0 origDur=4.0 srcStart=0.0 speed=1.0 "
                                             "minStart=0.0 maxEnd=1.7976931348623157e+308 preserveSpans=false rippleActive=false"));
    // The start stays at 1 s, so the length is the pointer's time less 1 and the speed is the
    // original 4 s over that length. With the pointer at exactly 9 s that makes 8 and 0.5.
    EXPECT_EQ(lines[1], QStringLiteral("updateTrim SPEED edge=trimRight pointer=") + formatDouble(pointerTime)
                            + QStringLiteral(" curStart=1.0 curDur=") + formatDouble(pointerTime - 1)
                            + QStringLiteral(" curSpeed=") + formatDouble(4 / (pointerTime - 1)));
    EXPECT_EQ(lines[2], seg + QStringLiteral(" zone=trimRight mode=clip origStart=1.0 origDur=4.0 srcStart=0.0 speed=1.0 "
                                             "minStart=1.0 maxEnd=5.0 preserveSpans=false rippleActive=false"));
    // Compared up to the length only, whose value is left open here.
    EXPECT_TRUE(lines[3].startsWith(QStringLiteral("commit CLIP edge=trimRight result=(start: 1.0, dur: "))) << lines[3].toStdString();
    EXPECT_EQ(lines[4], QStringLiteral("commit CLIP didCommit=false"));
}

// A selected clip trimmed longer, by its source range or by its speed, keeps its selection tint
// over the whole new length while the pointer is still down.
TEST_F(LaneGestureTest, ATrimmedClipsSelectionTintFollowsItsNewLength)
{
    // Runs the same drag in both modes. They reach the new length by different rules, yet the tint
    // has to follow in either.
    for (const bool bySpeed : {false, true}) {
        SCOPED_TRACE(bySpeed ? "speed" : "source range");
        TimelineSegmentSnapshot clip = clipAt(1, 4);
        // Takes the id of a clip that exists in the store, so a request that names this clip finds
        // one there.
        clip.id = trackOfType(AssetModelType::video).segments.first().id;
        clip.sourceStart = 0;
        clip.sourceEnd = 4;
        // 4 s are used out of 20 s of media, so the source range trim can grow to 8 s without
        // being stopped by the end of the media.
        clip.assetDuration = 20;
        clip.isSelected = true;
        TimelineSnapshot snapshot = snapshotOf({laneOf(QStringLiteral("Shots"), QStringLiteral("video"), {clip})});
        snapshot.pixelsPerSecond = 50;
        snapshot.projectDuration = 30;
        publish(TimelineSnapshot::empty()); // the clip drawn afresh, whatever the case before left
        publish(snapshot);
        store.dragModes().setDragMode(bySpeed ? EditorStore::DragMode::speed : EditorStore::DragMode::clip, clip.id);
        // Created anew for each case and gone at its end, so the view has its own editor back
        // before the next timeline is published.
        LaneEditorSpy spy(content());
        spy.retiming = [](const QUuid &, TimelineTrimEdge, double, double) { return TimelineTrimCommitResult{}; };
        spy.resizing = [](const QUuid &, double, double) { return false; };
        const double y = content().layoutPass().trackFrames().value(snapshot.tracks[0].id).center().y();
        const QPoint edge = QPointF(content().xForTime(5) - 2, y).toPoint();
        const QPoint farther = QPointF(content().xForTime(9), y).toPoint();

        QTest::mousePress(&content(), Qt::LeftButton, {}, edge, 1000); // a press, not the second of a double click
        ASSERT_TRUE(content().gestures().trimGesture().state());
        QTest::mouseMove(&content(), farther);
        const std::shared_ptr<SegmentLayer> layer = content().gestures().trimGesture().state()->segmentLayer;
        ASSERT_TRUE(layer);
        // From 1 s to 9 s at 50 points per second is 400 points. The tolerance of 3 covers the 2
        // points between press and edge, plus rounding.
        EXPECT_NEAR(layer->frame().width(), 8 * 50, 3) << "the clip follows the pointer";
        EXPECT_FALSE(layer->selectionOverlay()->isHidden());
        EXPECT_EQ(layer->selectionOverlay()->frame(), layer->bounds()) << "the tint covers the clip as it is now";
        QTest::mouseRelease(&content(), Qt::LeftButton, {}, farther);
    }
}

} // namespace

namespace {

// The counterpart to a trim on a text lane, where the next clip is the limit. Here the next clip
// is pushed along, and the end of the media stops the trim instead. The test looks at the push
// first while the button is down and then in the committed timeline.
TEST_F(MagneticLaneGestureTest, OnTheMainStorylineARightTrimRipplesAndStopsOnlyAtTheMediaEnd)
{
    // The first main clip plays 0–2 s of a 4 s shot; the next clip starts where it ends.
    const TimelineTrackSnapshot main = laneNamed(shown(), QStringLiteral("main"));
    ASSERT_GE(main.segments.size(), 2);
    const TimelineSegmentSnapshot first = main.segments[0], second = main.segments[1];
    const double y = content().layoutPass().trackFrames().value(main.id).center().y();
    const QPoint edge = QPointF(content().xForTime(first.start + first.duration) - 2, y).toPoint();
    // Asks for 3 s more on a 2 s clip, so 5 s in all, while the shot has 4 s. The clip must stop
    // at 4 s, and its neighbour must move by 2 s and not by 3.
    const QPoint far = QPointF(content().xForTime(first.start + first.duration + 3), y).toPoint();
    // Held from before the press, so the check below looks at the layer that was on screen and not
    // at a new one.
    const std::shared_ptr<SegmentLayer> secondLayer = content().layers().trackContexts().value(main.id).segmentLayers.value(second.id);
    ASSERT_TRUE(secondLayer);

    QTest::mousePress(&content(), Qt::LeftButton, {}, edge);
    QTest::mouseMove(&content(), far);
    ASSERT_TRUE(content().gestures().trimGesture().state());
    EXPECT_NEAR(content().gestures().trimGesture().state()->currentDuration, 4, 1e-9) << "the shot's end, past the next clip";
    EXPECT_TRUE(content().gestures().trimGesture().state()->isPinnedAtLimit);
    EXPECT_NEAR(secondLayer->frame().left(), (second.start + 2) * pps(), 1e-6) << "the next clip follows the edge";
    QTest::mouseRelease(&content(), Qt::LeftButton, {}, far);
    host->refreshSnapshot();
    settle();
    const TimelineTrackSnapshot after = laneNamed(shown(), QStringLiteral("main"));
    EXPECT_NEAR(after.segments[0].duration, 4, 1e-6);
    EXPECT_NEAR(after.segments[1].start, second.start + 2, 1e-6);
}

// A left trim on the main storyline moves everything after it; the view scrolls by the same
// amount once the edit's snapshot is drawn, never past the start.
TEST_F(MagneticLaneGestureTest, ALeftTrimOnTheStorylineScrollsTheViewWithTheContent)
{
    const TimelineTrackSnapshot main = laneNamed(shown(), QStringLiteral("main"));
    // The scroll view's own bar, read before the trim and after it to see the correction.
    QScrollBar *bar = lanes->scrollView()->horizontalScrollBar();
    struct Case {
        const char *name;
        bool nearStart; // scrolled only 20 points: the correction stops at 0
    };
    for (const Case &c : {Case{"scrolled well in", false}, Case{"scrolled a little", true}}) {
        SCOPED_TRACE(c.name);
        // Read again for each case, because the first trim is committed and has moved the clips
        // behind it.
        const TimelineTrackSnapshot &row = laneNamed(shown(), QStringLiteral("main"));
        // A clip of over 1.5 s whose start lies at least 300 points plus a second into the lane.
        std::optional<TimelineSegmentSnapshot> found;
        // The trim below takes off about a second, so a clip longer than 1.5 s still has over half
        // a second left. The lower bound on its position leaves room to scroll the edge 300 points
        // into the view.
        for (const TimelineSegmentSnapshot &segment : row.segments)
            if (segment.duration > 1.5 && content().xForTime(segment.start) > 300 + pps() && content().xForTime(segment.start) < 800) {
                found = segment;
                break;
            }
        ASSERT_TRUE(found) << "no clip to trim on " << main.name.toStdString();
        const TimelineSegmentSnapshot clip = *found;
        const double edgeX = content().xForTime(clip.start);
        // The edge ends up 300 points into the view, or the view is scrolled by just 20 points,
        // less than the one-second correction that follows.
        bar->setValue(c.nearStart ? 20 : int(edgeX - 300));
        settle();
        const double scrolled = bar->value();
        const double y = content().layoutPass().trackFrames().value(row.id).center().y();
        const QPoint edge = QPointF(edgeX + 2, y).toPoint();
        QTest::mousePress(&content(), Qt::LeftButton, {}, edge);
        ASSERT_TRUE(content().gestures().trimGesture().state());
        QTest::mouseMove(&content(), edge + QPoint(int(pps()), 0));
        QTest::mouseRelease(&content(), Qt::LeftButton, {}, edge + QPoint(int(pps()), 0));
        host->refreshSnapshot();
        settle();
        const std::optional<SegmentModel> trimmed = store.segment(clip.id);
        ASSERT_TRUE(trimmed);
        // Negative, as the clip became shorter. At 50 points per second a trim of one second gives
        // -50: a view scrolled to 400 goes to 350, and one scrolled to 20 stops at 0 instead of
        // going to -30.
        const double shift = (trimmed->duration - clip.duration) * pps();
        // Guards the checks below, which an unchanged clip and an unmoved view would also pass.
        ASSERT_LT(shift, -pps() / 2) << "the clip was shortened";
        EXPECT_NEAR(bar->value(), std::max(scrolled + shift, 0.0), 1);
        if (c.nearStart) {
            EXPECT_EQ(bar->value(), 0);
        }
    }
}

// A clip carried past two of its neighbours on a lane longer than the view lands between the next
// two and is saved there: the lane on disk is in time order, nothing overlaps, nothing is lost.
TEST_F(LaneGestureTest, AClipDroppedPastItsNeighboursIsSavedInItsPlace)
{
    const TrackRowModel &stickers = trackNamed(QStringLiteral("Stickers")); // 1 s clips every 4 s from 1 s
    const SegmentModel carried = stickers.segments[1];                      // 5–6 s
    ASSERT_NEAR(carried.targetStart, 5, 1e-9);
    const double y = content().layoutPass().trackFrames().value(stickers.id).center().y();
    // The clip is taken by its middle, so its start stays half a second before the pointer
    // throughout the drag.
    const QPointF from(content().xForTime(5.5), y);
    const QPointF to(content().xForTime(15), y); // the clip's start at 14.5, between 13–14 and 17–18
    QTest::mousePress(&content(), Qt::LeftButton, {}, from.toPoint());
    // Covers the 9.5 s in twenty moves of 0.475 s, so the clip passes over its neighbours on the
    // way and does not jump to the target.
    for (int i = 1; i <= 20; ++i)
        QTest::mouseMove(&content(), (from + (to - from) * (i / 20.0)).toPoint());
    QTest::mouseRelease(&content(), Qt::LeftButton, {}, to.toPoint());
    settle();
    const std::optional<SegmentModel> moved = store.segment(carried.id);
    ASSERT_TRUE(moved);
    // The tolerance is 1.5 points turned into seconds, since press and release are both rounded to
    // whole points.
    EXPECT_NEAR(moved->targetStart, 14.5, 1.5 / pps()) << "where it was let go, to the point";

    // Saves, waits until no save is in flight and then opens the project again, so that the checks
    // below see what the file holds and not what the store has in memory.
    runTask(model->saving().saveCurrentProject());
    ASSERT_TRUE(processEventsUntil([&] { return !model->loading().saveInFlight(); }, std::chrono::seconds(10)));
    const Project disk = reopened();
    // Points into the reopened project, so it is valid only as long as that object lives.
    const TrackRowModel *saved = nullptr;
    for (const TrackRowModel &track : disk.draft.timeline.tracks)
        if (track.trackName == QStringLiteral("Stickers"))
            saved = &track;
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->segments.size(), stickers.segments.size());
    // Compares each clip with the one before it. Clips may touch; the small tolerance is for
    // rounding in the sums.
    for (qsizetype i = 1; i < saved->segments.size(); ++i)
        EXPECT_LE(saved->segments[i - 1].targetEnd(), saved->segments[i].targetStart + 1e-9) << "in order at " << i;
    const auto onDisk = std::find_if(saved->segments.cbegin(), saved->segments.cend(),
                                     [&](const SegmentModel &segment) { return segment.id == carried.id; });
    ASSERT_NE(onDisk, saved->segments.cend());
    EXPECT_NEAR(onDisk->targetStart, moved->targetStart, 1e-3);
    EXPECT_EQ(onDisk - saved->segments.cbegin(), 3) << "after the clips of 1 s, 9 s and 13 s";
}

// A layout pass while the button is down (a scroll, a resize) keeps the clip where the trim has it.
TEST_F(LaneGestureTest, ALayoutPassDuringATrimKeepsTheClipAtItsTrimmedLength)
{
    const auto found = clipBeforeAGap(shown(), QStringLiteral("text"));
    ASSERT_TRUE(found);
    const TimelineSegmentSnapshot clip = found->first.segments[found->second];
    const double nextStart = found->first.segments[found->second + 1].start;
    const QUuid trackID = found->first.id;
    const double y = content().layoutPass().trackFrames().value(trackID).center().y();
    const std::shared_ptr<SegmentLayer> layer = content().layers().trackContexts().value(trackID).segmentLayers.value(clip.id);
    ASSERT_TRUE(layer);
    const double end = clip.start + clip.duration;
    const QPoint edge = QPointF(content().xForTime(end) - 2, y).toPoint();
    // Halfway into the gap, so the trim stops short of its limit and the clip's length comes from
    // the pointer.
    const QPoint into = QPointF(content().xForTime((end + nextStart) / 2), y).toPoint();
    const QImage before = grabbed();
    QTest::mousePress(&content(), Qt::LeftButton, {}, edge);
    QTest::mouseMove(&content(), into);
    ASSERT_TRUE(content().gestures().trimGesture().state());
    const QRectF trimmed = layer->frame();
    // Guards the test itself: had the clip not grown, the comparison after the layout pass would
    // hold for an untouched clip as well.
    ASSERT_GT(trimmed.width(), clip.duration * pps() + 4) << "the trim made it longer";
    // Laid out directly, without a new snapshot. The snapshot still has the old length, so a pass
    // that ignored the running trim would shrink the clip back.
    content().layoutPass().layout();
    EXPECT_EQ(layer->frame(), trimmed);
    // The middle of the stretch the trim added: half of the extra width, measured from the old
    // end. It is empty lane in the first picture.
    const QPoint grown = QPointF(content().xForTime(end) + (trimmed.width() - clip.duration * pps()) / 2, y).toPoint();
    EXPECT_NE(grabbed().pixel(grown), before.pixel(grown)) << "the clip is drawn over the gap it grew into";
    QTest::mouseRelease(&content(), Qt::LeftButton, {}, into);
}

// Checks two rules in one trim: the left edge stops where the shortest permitted length remains,
// and a refusal from the editor returns the layer to the frame it had before the press.
TEST_F(LaneGestureTest, ALeftTrimKeepsTheMinimumLengthAndARefusedCommitPutsTheClipBack)
{
    const auto found = clipBeforeAGap(shown(), QStringLiteral("text"));
    ASSERT_TRUE(found);
    const TimelineSegmentSnapshot clip = found->first.segments[found->second];
    const QUuid trackID = found->first.id;
    const double y = content().layoutPass().trackFrames().value(trackID).center().y();
    const std::shared_ptr<SegmentLayer> layer = content().layers().trackContexts().value(trackID).segmentLayers.value(clip.id);
    ASSERT_TRUE(layer);
    const QRectF original = layer->frame();
    content().playhead().setTime(20); // the line away from the clip's left edge
    int resizes = 0;
    LaneEditorSpy spy(content());
    // Answers in place of the editor and refuses. The count shows that the release asked just
    // once.
    spy.resizing = [&resizes](const QUuid &, double, double) {
        ++resizes;
        return false;
    };
    const QPoint edge = QPointF(content().xForTime(clip.start) + 2, y).toPoint();
    // A second beyond the clip's right end, so following the pointer would give a negative length.
    const QPoint past = QPointF(content().xForTime(clip.start + clip.duration + 1), y).toPoint();
    QTest::mousePress(&content(), Qt::LeftButton, {}, edge);
    QTest::mouseMove(&content(), past);
    ASSERT_TRUE(content().gestures().trimGesture().state());
    // The larger of the minimum width, turned into seconds, and one frame. At 50 points per second
    // and 30 frames per second a frame is 1/30 s or 1.67 points, so a minimum of 10 points would
    // decide, with 0.2 s.
    const double minimum = std::max(shown().minSegmentWidth / pps(), 1 / shown().framesPerSecond);
    EXPECT_NEAR(content().gestures().trimGesture().state()->currentDuration, minimum, 1e-9);
    // The right end stays put during a left trim, so the start is that end less the minimum
    // length.
    EXPECT_NEAR(content().gestures().trimGesture().state()->currentStart, clip.start + clip.duration - minimum, 1e-9);
    QTest::mouseRelease(&content(), Qt::LeftButton, {}, past);
    EXPECT_EQ(resizes, 1);
    EXPECT_EQ(layer->frame(), original) << "refused: back where the snapshot has it";
    EXPECT_FALSE(content().gestures().trimGesture().state());
}

} // namespace

namespace {

// A YAML apply ending a clip trim puts the clip back and fades the readout out, as a release does.
TEST_F(MagneticLaneGestureTest, AnAbortedClipTrimFadesItsReadoutOutAsAReleaseDoes)
{
    const std::optional<ClipEdge> found = textClipRightEdge(content());
    ASSERT_TRUE(found);
    // Binds to the members of the struct inside the optional, which stays alive to the end of the
    // test.
    const auto &[track, index, clip, y, edge] = *found;
    const std::shared_ptr<SegmentLayer> layer = content().layers().trackContexts().value(track.id).segmentLayers.value(clip.id);
    ASSERT_TRUE(layer);
    const QRectF home = layer->frame();
    int edits = 0;
    QObject::connect(&store, &EditorStore::tracksPublished, &store, [&edits] { ++edits; });

    QTest::mousePress(&content(), Qt::LeftButton, {}, edge);
    // 12 points stay well within the gap, which is over 60 points wide, so this trim is not at its
    // limit when it is aborted.
    QTest::mouseMove(&content(), edge + QPoint(12, 0));
    ASSERT_TRUE(content().gestures().trimGesture().state());
    ASSERT_TRUE(content().trimReadout().speedTrimHUDLayer());
    EXPECT_FALSE(content().trimReadout().speedTrimHUDLayer()->isHidden()) << "the readout shows the trim";
    // Called with the button still down, as an apply from outside would arrive in the middle of a
    // drag.
    content().abortActiveInteractions();
    EXPECT_FALSE(content().gestures().trimGesture().state());
    EXPECT_EQ(layer->frame(), home);
    expectReadoutFadesOut();
    // The button still has to come up after the abort. This release finds no gesture, and the
    // count of 0 below shows that it commits nothing.
    QTest::mouseRelease(&content(), Qt::LeftButton, {}, edge + QPoint(12, 0));
    settle();
    EXPECT_EQ(edits, 0);
}

// The same abort for a gap trim, which moves the clips behind the gap and not just one. The gap's
// right neighbour is watched in their place.
TEST_F(MagneticLaneGestureTest, AnAbortedGapTrimPutsEveryClipBackAndCommitsNothing)
{
    std::optional<TimelineStoryGap> gap;
    for (const TimelineStoryGap &candidate : content().storyOverlays().currentStoryGaps())
        if (candidate.leftSegmentID && candidate.rightSegmentID)
            gap = gap ? gap : candidate;
    ASSERT_TRUE(gap);
    const double rightEdge = content().xForTime(gap->startTime + gap->duration);
    // Brings the gap into the view, so that the clip to its right has a layer to watch.
    content().scroller().enclosingScrollArea()->horizontalScrollBar()->setValue(int(rightEdge) - 400);
    settle();
    const QRectF row = content().layoutPass().trackFrames().value(gap->primaryTrackID);
    const std::shared_ptr<SegmentLayer> right =
        content().layers().trackContexts().value(gap->primaryTrackID).segmentLayers.value(*gap->rightSegmentID);
    ASSERT_TRUE(right);
    const double home = right->frame().left();
    int edits = 0;
    QObject::connect(&store, &EditorStore::tracksPublished, &store, [&edits] { ++edits; });

    const QPoint grab = QPointF(rightEdge - 2, row.center().y()).toPoint();
    QTest::mousePress(&content(), Qt::LeftButton, {}, grab);
    QTest::mouseMove(&content(), grab + QPoint(int(pps()), 0));
    // The pointer moves by whole points, so the clip is expected to follow by the truncated amount
    // and not by the exact scale.
    EXPECT_NEAR(right->frame().left(), home + int(pps()), 1e-6) << "the right clip follows the edge";
    content().abortActiveInteractions();
    EXPECT_FALSE(content().gestures().gapTrimGesture().state());
    EXPECT_DOUBLE_EQ(right->frame().left(), home);
    EXPECT_FALSE(content().gestures().gapTrimGesture().edgeIndicatorLayer());
    expectReadoutFadesOut();
    QTest::mouseRelease(&content(), Qt::LeftButton, {}, grab + QPoint(int(pps()), 0));
    settle();
    EXPECT_EQ(edits, 0);
}

} // namespace

namespace {

// Track and clip drags draw their numbers from one series that starts at 1 and a trim takes none;
// the host hears of an interaction once a drag has passed its 3 points, and of a trim at its press.
class ClassicLaneGestureTest : public LaneGestureTest {
protected:
    // A member of the derived fixture, so it starts after the base fixture's constructor has run
    // and ends before its destructor. GoogleTest calls SetUp and the test body in between, so both
    // run under the override.
    const LaunchEnvironment::ScopedOverride look{classicLook, std::nullopt};
};

// The classic look trims with no hover bracket, no readout and no limit bracket.
TEST_F(ClassicLaneGestureTest, AClipTrimShowsNoReadoutAndNoBrackets)
{
    const std::optional<ClipEdge> found = textClipRightEdge(content());
    ASSERT_TRUE(found);
    const auto &[track, index, clip, y, edge] = *found;
    // Past the next clip's start again, so that the trim reaches its limit, the moment at which
    // the other look shows its bracket.
    const QPoint beyond = QPointF(content().xForTime(track.segments[index + 1].start) + 40, y).toPoint();
    QTest::mouseMove(&content(), edge);
    EXPECT_FALSE(content().trimReadout().hoverEdgeHighlightLayer());
    QTest::mousePress(&content(), Qt::LeftButton, {}, edge);
    ASSERT_TRUE(content().gestures().trimGesture().state());
    QTest::mouseMove(&content(), beyond);
    // The trim still stops at its limit; only the marks are absent. The layers are null here and
    // not merely hidden, unlike in the magnetic look after a hover.
    EXPECT_TRUE(content().gestures().trimGesture().state()->isPinnedAtLimit);
    EXPECT_FALSE(content().trimReadout().speedTrimHUDLayer());
    EXPECT_FALSE(content().gestures().trimGesture().limitIndicatorLayer());
    QTest::mouseRelease(&content(), Qt::LeftButton, {}, beyond);
}

// Guards against holes in the bracket's shape. If overlapping parts cancelled out, as they do
// under an even-odd fill, the squares shared by the bar and an arm would stay unpainted, and two
// of the five spots would match the first picture.
TEST_F(MagneticLaneGestureTest, AHoveredEdgeBracketIsSolidWhereItsBarMeetsItsArms)
{
    const std::optional<ClipEdge> found = textClipRightEdge(content());
    ASSERT_TRUE(found);
    const double left = content().xForTime(found->clip.start) + 2;
    const QImage before = grabbed();
    struct Case {
        const char *name;
        QPoint hover;
        double barX; // the bar's middle, from the bracket's left side
    };
    // The brackets mirror each other: the bar's middle lies 1.5 points from the left side at the
    // leading edge and 7.5 at the trailing one, 3 points to either side of the spot at 4.5 where
    // the arms are checked.
    const Case cases[] = {
        {"leading edge", QPointF(left, found->y).toPoint(), 1.5},
        {"trailing edge", found->edge, 7.5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTest::mouseMove(&content(), c.hover);
        ASSERT_TRUE(content().trimReadout().hoverEdgeHighlightLayer());
        const QRectF bracket = content().trimReadout().hoverEdgeHighlightLayer()->frame();
        const QImage hovered = grabbed();
        // The bar, both arms and the two squares where the bar and an arm overlap are all painted.
        const QPointF spots[] = {{c.barX, bracket.height() / 2}, {4.5, 1.5}, {4.5, bracket.height() - 1.5},
                                 {c.barX, 1.5}, {c.barX, bracket.height() - 1.5}};
        for (const QPointF &spot : spots) {
            // Moves the spot from the bracket's own coordinates to the view's before rounding it
            // to a pixel.
            const QPoint pixel = (bracket.topLeft() + spot).toPoint();
            EXPECT_NE(hovered.pixel(pixel), before.pixel(pixel)) << "at " << spot.x() << ", " << spot.y();
        }
    }
}

// A clip drawn in its row's run, without a layer of its own, has the trim bands of the stretch it is
// drawn at, as any clip has: its ends show the resize cursor and a press there starts a trim.
TEST_F(ClassicLaneGestureTest, AClipDrawnInACrowdedRunHasTheTrimBandsOfItsDrawnStretch)
{
    QList<TimelineSegmentSnapshot> crowd;
    // Back to back from 1 s on. Sixteenths are exact in binary, so the clips touch without gaps or
    // overlaps from rounding.
    for (int i = 0; i < 6; ++i)
        crowd.append(clipAt(1 + i / 16.0, 1 / 16.0)); // 3.125 points each, too close to draw apart
    TimelineSnapshot snapshot = snapshotOf({laneOf(QStringLiteral("Crowd"), QStringLiteral("video"), crowd)});
    snapshot.pixelsPerSecond = 50;
    // Below the 3.125 points of a clip, so the minimum width does not come into play.
    snapshot.minSegmentWidth = 1;
    snapshot.projectDuration = 30;
    const TimelineTrackSnapshot &track = snapshot.tracks[0];
    // A stretch is 3.125 points wide, with bands of 1.5625 at either end.
    struct Case {
        const char *name;
        qsizetype index; // a clip of its own each: a pressed clip keeps the layer the press gave it
        double offset;
        SegmentHitZone zone;
    };
    // At 50 points per second the third clip starts 56.25 points into the lane, and 0.75 more
    // makes 57. The fourth starts at 59.375, and 2.75 more makes 62.125. Rounded to 62, that is
    // still 2.625 points into the clip and past the 1.5625 where its right band begins, provided
    // the inset and sidebar are whole numbers.
    for (const Case &c : {Case{"a clip's left band", 2, 0.75, SegmentHitZone::trimLeft},
                          Case{"a clip's right band", 3, 2.75, SegmentHitZone::trimRight}}) {
        SCOPED_TRACE(c.name);
        const TimelineSegmentSnapshot &clip = track.segments[c.index];
        publish(snapshot); // afresh: the press's selection brings the store's own timeline back
        // The case depends on this: with a layer of its own the clip would be hit like any other,
        // and the run would go untested.
        ASSERT_FALSE(content().layers().trackContexts().value(track.id).segmentLayers.contains(clip.id)) << "drawn in the run";
        const QPoint at = QPointF(content().xForTime(clip.start) + c.offset, content().layoutPass().trackFrames().value(track.id).center().y()).toPoint();
        QTest::mouseMove(&content(), at);
        EXPECT_EQ(content().cursor().shape(), Qt::SizeHorCursor);
        // The delay separates this press from the one before, so the second case does not become a
        // double click.
        QTest::mousePress(&content(), Qt::LeftButton, {}, at, 1000);
        ASSERT_TRUE(content().gestures().trimGesture().state());
        EXPECT_EQ(content().gestures().trimGesture().state()->segmentID, clip.id);
        EXPECT_EQ(content().gestures().trimGesture().state()->edge, c.zone);
        EXPECT_FALSE(content().gestures().clipDragGesture().state()) << "a trim, not a drag";
        QTest::mouseRelease(&content(), Qt::LeftButton, {}, at, 1000);
        settle();
    }
}

// With the magnetic look, hovering a run clip's end brackets that end, as it does any clip's.
TEST_F(MagneticLaneGestureTest, HoveringTheEndOfAClipDrawnInARunBracketsIt)
{
    QList<TimelineSegmentSnapshot> crowd;
    for (int i = 0; i < 6; ++i)
        crowd.append(clipAt(1 + i / 16.0, 1 / 16.0));
    TimelineSnapshot snapshot = snapshotOf({laneOf(QStringLiteral("Crowd"), QStringLiteral("video"), crowd)});
    snapshot.pixelsPerSecond = 50;
    snapshot.minSegmentWidth = 1;
    snapshot.projectDuration = 30;
    publish(snapshot);
    const TimelineTrackSnapshot &track = snapshot.tracks[0];
    // The fourth clip, at 1.1875–1.25 s, with neighbours on both sides in the run.
    const TimelineSegmentSnapshot &clip = track.segments[3];
    ASSERT_FALSE(content().layers().trackContexts().value(track.id).segmentLayers.contains(clip.id)) << "drawn in the run";
    const QRectF row = content().layoutPass().trackFrames().value(track.id);
    // 2.75 points into a stretch of 3.125, which is in its right half and so in the band of its
    // right end.
    QTest::mouseMove(&content(), QPointF(content().xForTime(clip.start) + 2.75, row.center().y()).toPoint());
    const auto bracket = content().trimReadout().hoverEdgeHighlightLayer();
    ASSERT_TRUE(bracket);
    EXPECT_FALSE(bracket->isHidden());
    // The clip ends 62.5 points into the lane, so the bracket has to reach to 64. One drawn around
    // the whole run would end further right, as the run goes on to 1.375 s.
    EXPECT_NEAR(bracket->frame().right(), content().xForTime(clip.start + clip.duration) + 1.5, 1e-6) << "on its right end";
}

// Runs a track drag, a trim and a clip drag in turn on one host, because the numbers count on from
// one to the next. It then reads the log to check the line written for the clip drag.
TEST_F(ClassicLaneGestureTest, DragsShareOneNumberSeriesAndCountAsRunningOncePastTheirThreshold)
{
    const auto found = clipBeforeAGap(shown(), QStringLiteral("text"));
    ASSERT_TRUE(found);
    const auto &[track, index] = *found;
    const TimelineSegmentSnapshot clip = track.segments[index];
    const double y = content().layoutPass().trackFrames().value(track.id).center().y();
    // Collected by probing the row point by point, so the test does not need to know where the
    // strip and its control lie.
    QList<int> onStrip; // the row's sidebar strip, off its visibility control
    for (int x = 0; x < 400; ++x)
        if (content().trackSidebar().trackSidebarHit(QPointF(x, y)) == track.id
            && !content().trackSidebar().trackSidebarControlHit(QPointF(x, y)))
            onStrip.append(x);
    ASSERT_FALSE(onStrip.isEmpty());
    // The middle one of the points found, clear of the strip's ends.
    const QPoint sidebar(onStrip[onStrip.size() / 2], int(y));
    const QPoint body = QPointF(content().xForTime(clip.start + clip.duration / 2), y).toPoint();
    const QPoint edge = QPointF(content().xForTime(clip.start + clip.duration) - 2, y).toPoint();
    struct Step {
        const char *name;
        QPoint press;
        // Tracks are dragged vertically and clips horizontally, so the two drags travel along
        // different axes.
        QPoint travel; // none: released where pressed
        bool runningAtPress;
        int sequenceID; // 0: the gesture takes no number
    };
    const Step steps[] = {
        {"track drag", sidebar, {0, 4}, false, 1},
        {"trim", edge, {}, true, 0},
        {"clip drag", body, {4, 0}, false, 2},
    };
    std::optional<double> visualStart;
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        // Asks both kinds of drag for a running state. A trim has neither, so it gives no number,
        // which the check turns into the 0 of the table.
        const auto number = [&]() -> std::optional<int> {
            if (const auto &drag = content().gestures().trackDragGesture().state())
                return drag->sequenceID;
            if (const auto &drag = content().gestures().clipDragGesture().state())
                return drag->sequenceID;
            return std::nullopt;
        };
        QTest::mousePress(&content(), Qt::LeftButton, {}, step.press);
        EXPECT_EQ(host->hasActiveTimelineInteraction(), step.runningAtPress);
        EXPECT_EQ(number().value_or(0), step.sequenceID);
        if (!step.travel.isNull()) {
            // Half of the 4-point travel, which is still under the 3-point threshold.
            QTest::mouseMove(&content(), step.press + step.travel / 2);
            EXPECT_FALSE(host->hasActiveTimelineInteraction()) << "2 points is not yet a drag";
            QTest::mouseMove(&content(), step.press + step.travel);
            EXPECT_TRUE(host->hasActiveTimelineInteraction());
            // Kept from the first position past the threshold. The move back that follows changes
            // the state, but the log search below also takes the first line written.
            if (const auto &drag = content().gestures().clipDragGesture().state())
                visualStart = drag->visualStart;
            // Back to the press point, so the release drops the track or clip where it was picked
            // up.
            QTest::mouseMove(&content(), step.press);
        }
        QTest::mouseRelease(&content(), Qt::LeftButton, {}, step.press);
        settle();
        EXPECT_FALSE(host->hasActiveTimelineInteraction());
    }

    // The clip drag's step was logged with the time it showed, in the shortest text that reads
    // back to it.
    ASSERT_TRUE(visualStart);
    // Has to come before the file is read, or a line still waiting to be written could be missing
    // from it.
    LoggingService::drain();
    QFile log(LoggingService::logFilePath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    // The 2 is the number the table expects for the clip drag, the second in the series after the
    // track drag.
    const QString tag = QStringLiteral("[Timeline][drag-update] seq 2 segment ") + clip.id.toString(QUuid::WithoutBraces).toUpper();
    std::optional<QString> logged;
    // Keeps the first line that carries the tag and takes the word after " visual " from it; later
    // updates of the same drag are ignored.
    for (const QString &line : QString::fromUtf8(log.readAll()).split(QLatin1Char('\n')))
        if (line.contains(tag))
            logged = logged ? logged : line.section(QStringLiteral(" visual "), 1).section(QLatin1Char(' '), 0, 0);
    ASSERT_TRUE(logged);
    // Compared without a tolerance: the text has to give back the very same double, and the check
    // after it fixes the spelling too.
    EXPECT_EQ(logged->toDouble(), *visualStart) << logged->toStdString();
    EXPECT_EQ(*logged, formatDouble(*visualStart));
}

} // namespace
