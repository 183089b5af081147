/*
 * Pointer and drag events go into the timeline's lane view, and the tests check clip drags, track
 * reorders, asset drops and what is drawn meanwhile. A test usually reads its result twice: first
 * from the gesture state, the layers or the drop target while the pointer is down, then from the
 * editor store after release or drop. settle() comes between the two, so store checks belong after
 * it. The classic fixture leaves clips where they are put, while the magnetic one treats the main
 * row as a storyline that pulls clips to ends, closes gaps and pushes later clips right. Both
 * share the same starting clips, so the literal seconds and row indexes below depend on the
 * fixture's layout.
 */
#include "tests/Quorvel/editor/ui/timeline-lanes/LaneEditingFixture.h"

#include "platform/foundation/NumberFormat.h"

using namespace quorvel;
using namespace quorvel::testing;

namespace {

// ---- Clip drags ------------------------------------------------------------------------------------

TEST_F(ClassicLaneEditingTest, DraggingAClipToAnotherLaneMakesOneMoveAndANewSnapshot)
{
    countMoves();
    int snapshots = 0;
    QObject::connect(host.get(), &TimelineHost::latestSnapshotPublished, &content(), [&] { ++snapshots; });
    // Both ids are read before the drag. Afterwards trackIDOf(overlayClip) gives the new lane, so
    // the checks below need the old answer kept in a variable.
    const QUuid overlay = trackIDOf(overlayClip), main = trackIDOf(longClip);
    const QPointF grab = at(3, overlay); // the middle of the 2–4 s clip
    press(grab);
    EXPECT_EQ(store.selection().selectedSegmentIDs(), QSet<QUuid>{overlayClip.id}) << "a press selects the clip";
    // The clip is held 1 s after its start, so a pointer at 21 s asks for a start of 21 − 1 = 20
    // s.
    dragTo(grab, at(21, main)); // past the storyline's last clip, snapped to the 20 s clip edge
    ASSERT_TRUE(content().gestures().clipDragGesture().state() && content().gestures().clipDragGesture().state()->isActive);
    EXPECT_TRUE(host->hasActiveTimelineInteraction());
    // The release uses the latest valid place, so lane and start are checked here, before the
    // button goes up and the state disappears.
    EXPECT_EQ(content().gestures().clipDragGesture().state()->latestValidTrackID, main);
    EXPECT_NEAR(content().gestures().clipDragGesture().state()->latestValidStart, 20, 1e-6);
    release(at(21, main));
    settle();
    EXPECT_EQ(moves, 1);
    // Only a lower bound is checked, because settling may publish more than one snapshot; the
    // number of moves is the exact figure.
    EXPECT_GE(snapshots, 1);
    EXPECT_FALSE(content().gestures().clipDragGesture().state());
    EXPECT_FALSE(host->hasActiveTimelineInteraction());
    EXPECT_EQ(trackIDOf(overlayClip), main);
    EXPECT_NEAR(startOf(overlayClip.id).value_or(-1), 20, 1e-6);
    bool drawn = false;
    // The snapshot is searched by lane name and clip id together, so a clip that the store has
    // moved but the published lanes still show in the old row leaves drawn false.
    for (const TimelineSegmentSnapshot &segment : laneNamed(host->latestSnapshot(), QStringLiteral("Main")).segments)
        drawn = drawn || (segment.id == overlayClip.id && std::abs(segment.start - 20) < 1e-6);
    EXPECT_TRUE(drawn) << "the host's new snapshot has the clip on its new lane";

    // Every move into another lane is logged twice, the second time with the drag's number.
    const QStringList retargets = loggedLines(QStringLiteral("[Timeline][drag-retarget]"), overlayClip.id);
    ASSERT_FALSE(retargets.isEmpty());
    // An odd count would mean that one line of a pair is absent, and the loop below, which reads i
    // and i + 1, would compare lines of different moves.
    ASSERT_EQ(retargets.size() % 2, 0) << retargets.join(QLatin1Char('\n')).toStdString();
    const QString id = overlayClip.id.toString(QUuid::WithoutBraces).toUpper();
    // The id consists of hex digits and hyphens, so it can go into the pattern without escaping.
    const QRegularExpression numbered(QStringLiteral("^\\[Timeline\\]\\[drag-retarget\\] seq \\d+ segment ") + id);
    for (qsizetype i = 0; i < retargets.size(); i += 2) {
        EXPECT_TRUE(retargets[i].startsWith(QStringLiteral("[Timeline][drag-retarget] segment ") + id)) << i;
        EXPECT_TRUE(retargets[i + 1].contains(numbered)) << retargets[i + 1].toStdString();
        // section with index 1 returns everything after the first " from ", so the two lines of a
        // pair must name the same source and target even though their beginnings differ.
        EXPECT_EQ(retargets[i].section(QStringLiteral(" from "), 1), retargets[i + 1].section(QStringLiteral(" from "), 1));
    }
    // The drag may log further lane changes on its way, so only the last line has to end in the
    // lane where the clip was dropped.
    EXPECT_TRUE(retargets.last().endsWith(QStringLiteral(" to ") + main.toString(QUuid::WithoutBraces).toUpper()))
        << retargets.last().toStdString();
}

TEST_F(ClassicLaneEditingTest, TrackAndClipDragsShareOneNumberingAndAnUnmovedPressIsNoInteraction)
{
    const QUuid main = trackIDOf(longClip), overlay = trackIDOf(overlayClip);
    // Ten points inside the sidebar's right edge, so the press starts a track drag; the same
    // height farther right would lie on the lane and its clips.
    const QPointF onMainStrip(shown().sidebarWidth - 10, row(main).center().y());
    press(onMainStrip);
    ASSERT_TRUE(content().gestures().trackDragGesture().state());
    // The press alone takes a number, before any movement. That is why the clip press below gets 2
    // although this row was never dragged.
    EXPECT_EQ(content().gestures().trackDragGesture().state()->sequenceID, 1) << "the first drag of a new lane view";
    EXPECT_FALSE(host->hasActiveTimelineInteraction()) << "a track pressed but not yet moved";
    release(onMainStrip);
    settle();

    const QPointF grab = at(3, overlay);
    press(grab);
    ASSERT_TRUE(content().gestures().clipDragGesture().state());
    EXPECT_EQ(content().gestures().clipDragGesture().state()->sequenceID, 2) << "clip drags count on from track drags";
    EXPECT_FALSE(host->hasActiveTimelineInteraction()) << "a clip pressed but not yet moved";
    // Twelve points is past the 3 points at which a drag starts, so the same gesture turns from a
    // press into an interaction.
    dragTo(grab, grab + QPointF(12, 0));
    EXPECT_TRUE(host->hasActiveTimelineInteraction());
    release(grab + QPointF(12, 0));
    settle();
    EXPECT_FALSE(host->hasActiveTimelineInteraction());
}

// Two drags end without a move for different reasons: the first returns to within a small
// tolerance of its start, the second never finds a lane that takes its kind of clip.
TEST_F(ClassicLaneEditingTest, AReleaseAHairFromTheStartIsNoMoveAndAudioNeverLandsOnVideo)
{
    countMoves();
    const QUuid overlay = trackIDOf(overlayClip);
    // Out 40 points and back to 0.00005 s beside where it began: no move, the layer back in place.
    const QPointF grab = at(3, overlay);
    // The frame is copied before the press, because the drag moves the layer itself.
    const QRectF before = content().layers().trackContexts().value(overlay).segmentLayers.value(overlayClip.id)->frame();
    press(grab);
    dragTo(grab, grab + QPointF(40, 0));
    // The pointer ends a hair to the right of the grab point, which would give a start of 2.00005
    // s. If that were written to the store, the 1e-9 check on the start would fail, so the tiny
    // offset has to be dropped and not saved.
    dragTo(grab + QPointF(40, 0), grab + QPointF(0.00005 * pointsPerSecond, 0));
    release(grab + QPointF(0.00005 * pointsPerSecond, 0));
    settle();
    EXPECT_EQ(moves, 0);
    EXPECT_NEAR(startOf(overlayClip.id).value_or(-1), 2, 1e-9);
    // The layer is looked up again after settling, so the check reads whichever layer the overlay
    // lane holds now.
    const auto layer = content().layers().trackContexts().value(overlay).segmentLayers.value(overlayClip.id);
    ASSERT_TRUE(layer);
    EXPECT_EQ(layer->frame(), before);

    // The audio clip up over both video lanes and along one: never a valid place there.
    const QUuid musicTrack = trackIDOf(music);
    const QPointF from = at(2, musicTrack);
    // The x stays the same, so the first leg changes only the lane and the second only the time.
    const QPointF overVideo(from.x(), row(overlay).center().y());
    press(from);
    dragTo(from, overVideo);
    dragTo(overVideo, overVideo + QPointF(150, 0));
    ASSERT_TRUE(content().gestures().clipDragGesture().state());
    EXPECT_EQ(content().gestures().clipDragGesture().state()->trackID, overlay) << "the layer follows the pointer into the lane";
    // The drag keeps two lanes: trackID is where the layer is shown, latestValidTrackID is where a
    // release would put the clip. Over a video lane the first changes and the second stays on the
    // music lane, so letting go there leaves the clip at 0 s.
    EXPECT_EQ(content().gestures().clipDragGesture().state()->latestValidTrackID, musicTrack);
    release(overVideo + QPointF(150, 0));
    settle();
    EXPECT_EQ(moves, 0);
    EXPECT_EQ(trackIDOf(music), musicTrack);
    EXPECT_NEAR(startOf(music.id).value_or(-1), 0, 1e-9);
}

// A drag starts at 3 points of travel, keeps the grabbed point under the pointer and stops at both
// ends of the lane.
TEST_F(ClassicLaneEditingTest, ADragStartsAtThreePointsAndStopsAtTheLaneEnds)
{
    const QUuid overlay = trackIDOf(overlayClip);
    const QPointF grab = at(2.5, overlay); // half a second into the 2–4 s clip
    press(grab);
    // These positions are sent as single events, because the threshold checks need the pointer at
    // exact distances from the press.
    send(QEvent::MouseMove, grab + QPointF(2.9, 0), Qt::NoButton, Qt::LeftButton);
    ASSERT_TRUE(content().gestures().clipDragGesture().state());
    EXPECT_FALSE(content().gestures().clipDragGesture().state()->isActive) << "2.9 points is still a click";
    // The distance is measured from the press point and in either direction: here x is back at the
    // grab and y is 3 points lower, so a test of sideways travel alone would see 0.
    send(QEvent::MouseMove, grab + QPointF(0, 3), Qt::NoButton, Qt::LeftButton);
    EXPECT_TRUE(content().gestures().clipDragGesture().state()->isActive) << "3 points down starts the drag";
    // The pointer is now at 2.5 + 1.5 = 4 s. The clip was grabbed 0.5 s after its start, so it is
    // shown from 3.5 s.
    send(QEvent::MouseMove, grab + QPointF(1.5 * pointsPerSecond, 3), Qt::NoButton, Qt::LeftButton);
    EXPECT_NEAR(content().gestures().clipDragGesture().state()->visualStart, 3.5, 1e-6) << "the grabbed point stays under the pointer";

    const auto layer = content().layers().trackContexts().value(overlay).segmentLayers.value(overlayClip.id);
    ASSERT_TRUE(layer);
    // The width is taken from the lane's own bounds and not from the row, whose frame also covers
    // the sidebar.
    const double laneWidth = content().layers().trackContexts().value(overlay).lane->bounds().width();
    struct Case { const char *name; double x, start; };
    // Over the row's sidebar and at the row's right end: both still over the lane's row.
    const double sidebar = row(overlay).left() + 1, rightEnd = row(overlay).right() - 1;
    // The clip is 2 s long, so its last start leaves 2 s of lane after it. In a lane 24 s wide,
    // for example, that would be 22 s.
    const double lastStart = (laneWidth - 2 * pointsPerSecond) / pointsPerSecond;
    // The third case repeats the first from the other end, so it also shows that stopping at the
    // right end does not change the grab offset: the clip still comes back to exactly 0.
    for (const Case &c : {Case{"over the sidebar", sidebar, 0}, Case{"at the right end", rightEnd, lastStart},
                          Case{"back over the sidebar", sidebar, 0}}) {
        SCOPED_TRACE(c.name);
        send(QEvent::MouseMove, QPointF(c.x, grab.y()), Qt::NoButton, Qt::LeftButton);
        EXPECT_NEAR(content().gestures().clipDragGesture().state()->visualStart, c.start, 1e-6);
        EXPECT_NEAR(layer->frame().left(), c.start * pointsPerSecond, 1e-6);
        EXPECT_LE(layer->frame().right(), laneWidth + 1e-6);
        // The valid start is limited in the same way as the drawn one, so the place a release
        // would use cannot lie before 0 or run off the lane's end.
        EXPECT_NEAR(content().gestures().clipDragGesture().state()->latestValidStart, c.start, 1e-6);
        EXPECT_EQ(content().gestures().clipDragGesture().state()->latestValidTrackID, overlay);
        EXPECT_EQ(content().gestures().clipDragGesture().state()->trackID, overlay);
    }
    release(QPointF(sidebar, grab.y()));
    settle();
    EXPECT_NEAR(startOf(overlayClip.id).value_or(-1), 0, 1e-9) << "let go past the start, it starts at 0";
}

// A move the editor refuses puts the clip back into its own lane at its own place.
TEST_F(ClassicLaneEditingTest, ARefusedMoveToAnotherLanePutsTheClipBackInItsOwnLane)
{
    int refused = 0;
    spy = std::make_unique<LaneEditorSpy>(content());
    // Returning false is how the editor refuses the move. The counter shows that the release did
    // ask, so the clip's return comes from the refusal and not from a drag that was dropped
    // earlier.
    spy->moving = [&refused](const QUuid &, double, const QUuid &) {
        ++refused;
        return false;
    };
    const QUuid overlay = trackIDOf(overlayClip), main = trackIDOf(longClip);
    // The pointer is held through the drag so that the later check can compare identity: the same
    // layer object must come back to the overlay lane, not a new one with an equal frame.
    const auto layer = content().layers().trackContexts().value(overlay).segmentLayers.value(overlayClip.id);
    ASSERT_TRUE(layer);
    const QRectF before = layer->frame();
    const QPointF grab = at(3, overlay);
    press(grab);
    dragTo(grab, at(21, main));
    // The layer must really have gone over to the main lane first; otherwise finding it in the
    // overlay lane after the refusal would prove nothing.
    ASSERT_EQ(content().gestures().clipDragGesture().state()->trackID, main);
    release(at(21, main));
    EXPECT_EQ(refused, 1);
    // These checks run before settle(), so the lane's layer table, the frame and the claimed
    // segments must be put right within the release itself, without waiting for a new snapshot.
    EXPECT_EQ(content().layers().trackContexts().value(overlay).segmentLayers.value(overlayClip.id), layer);
    EXPECT_FALSE(content().layers().trackContexts().value(main).segmentLayers.contains(overlayClip.id));
    EXPECT_EQ(layer->frame(), before);
    EXPECT_TRUE(content().liveshot().claimedSegments.isEmpty());
    settle();
    EXPECT_EQ(trackIDOf(overlayClip), overlay);
    EXPECT_NEAR(startOf(overlayClip.id).value_or(-1), 2, 1e-9);
}

// Besides the grabbed clip, the drag records the original starts of the clips connected to it, and
// it moves their layers by the same distance while it runs.
TEST_F(MagneticLaneEditingTest, AStorylineClipCarriesItsTitleAndShowsTheLockToastOnce)
{
    const QUuid main = trackIDOf(longClip), overlay = trackIDOf(overlayClip), titles = trackIDOf(title);
    const auto titleLayer = content().layers().trackContexts().value(titles).segmentLayers.value(title.id);
    ASSERT_TRUE(titleLayer);
    const double titleX = titleLayer->frame().left();
    const QPointF grab = at(5, main);
    press(grab);
    ASSERT_TRUE(content().gestures().clipDragGesture().state());
    // Every clip of another row that starts inside the 10 s clip travels with it.
    const QList<QUuid> passengers = content().gestures().clipDragGesture().state()->passengerOriginalStarts.keys();
    // Compared as sets, so the order in which the keys come out does not matter. The far overlay
    // clip starts at 20 s, outside the 0–10 s of the long clip, and must not be among them.
    EXPECT_EQ(QSet<QUuid>(passengers.begin(), passengers.end()), (QSet<QUuid>{title.id, overlayClip.id, music.id}));

    // Across the other lanes and back twice, then 2 s to the right on the overlay row.
    const QPointF down(grab.x(), row(overlay).center().y());
    dragTo(grab, down);
    ASSERT_TRUE(store.toasts().request());
    EXPECT_EQ(store.toasts().request()->message, EditorStore::connectedClipsToastMessage);
    // A repeated toast would carry the same text, so its id is what tells a second one from the
    // first.
    const QUuid firstToast = store.toasts().request()->id;
    dragTo(down, grab);
    dragTo(grab, down);
    dragTo(down, down + QPointF(2 * pointsPerSecond, 0));
    EXPECT_EQ(store.toasts().request()->id, firstToast) << "one toast per drag";
    EXPECT_EQ(content().gestures().clipDragGesture().state()->trackID, main) << "the clip keeps to the storyline";
    // The pointer moved 2 s to the right in total, since the vertical trips kept x unchanged; the
    // passenger has to show that same distance.
    EXPECT_NEAR(titleLayer->frame().left() - titleX, 2 * pointsPerSecond, 0.5) << "the title travels with it";
    release(down + QPointF(2 * pointsPerSecond, 0));
    settle();
    // The pointer was let go over the overlay row, yet the clip stays in its own: the row under
    // the pointer does not decide where a storyline clip with connected clips lands.
    EXPECT_EQ(trackIDOf(longClip), main);
}

// While a storyline clip is dragged over another one, the middle of the clip beneath decides
// between the two outcomes: past it the start jumps to that clip's end, before it the start stays
// with the pointer.
TEST_F(MagneticLaneEditingTest, OnTheStorylineADropPastAClipsMiddleLandsAtItsEnd)
{
    const QUuid main = trackIDOf(longClip);
    struct Case {
        const char *name;
        double pointerStart; // where the dragged clip's start is put, inside the 10 s clip
        double expected;
    };
    // The long clip covers 0–10 s, so its middle is at 5 s. A start of 6 s lies past it and
    // becomes 10 s; a start of 4 s lies before it and stays 4 s.
    for (const Case &c : {Case{"60 % in: the clip's end", 6, 10}, Case{"40 % in: the pointer", 4, 4}}) {
        SCOPED_TRACE(c.name);
        // The clip is grabbed 1 s after its start and the target below also has 1 s added, so the
        // two cancel and pointerStart is the start being asked for.
        const QPointF grab = at(lastClip.targetStart + 1, main);
        press(grab);
        const QPointF target = at(c.pointerStart + 1, main);
        dragTo(grab, target);
        ASSERT_TRUE(content().gestures().clipDragGesture().state());
        EXPECT_NEAR(content().gestures().clipDragGesture().state()->latestValidStart, c.expected, 1e-6);
        ASSERT_TRUE(content().dropTarget().dropPreviewLayer());
        EXPECT_NEAR(content().dropTarget().dropPreviewLayer()->frame().left(), content().xForTime(c.expected), 0.5);
        // Back home: this case leaves the timeline as it was.
        dragTo(target, grab);
        release(grab);
        settle();
        // Both cases grab the clip at lastClip.targetStart + 1, so it has to be back at 15.5 s
        // before the next case presses there.
        EXPECT_NEAR(startOf(lastClip.id).value_or(-1), 15.5, 1e-6);
    }
}

// ---- Track reorder ------------------------------------------------------------------------------------

TEST_F(ClassicLaneEditingTest, AReorderStopsAtTheBandEdges)
{
    const auto order = [&] {
        QStringList names;
        for (const TrackRowModel &track : store.tracks())
            names << track.trackName;
        return names;
    };
    const QStringList original = order();
    ASSERT_EQ(original.size(), 4);
    const QUuid main = trackIDOf(longClip);
    // From top to bottom the rows are titles, overlay, main and music, with indexes 0 to 3; the
    // index checks in this test rely on that order.
    ASSERT_EQ(original.indexOf(QStringLiteral("Main")), 2) << "the storyline row sits below the other video row";
    // Right of the visibility control, left of the lane.
    const double stripX = shown().sidebarWidth - 10;
    const auto sidebar = [&](const QUuid &track) { return QPointF(stripX, row(track).center().y()); };

    // The lower video row up past the title row: it stops below the overlay band.
    press(sidebar(main));
    dragTo(sidebar(main), QPointF(stripX, 2));
    ASSERT_TRUE(content().gestures().trackDragGesture().state() && content().gestures().trackDragGesture().state()->isActive);
    // Height 2 lies in the title row, which would mean index 0, but a video row may go no higher
    // than just below the titles, so the proposal is 1.
    EXPECT_EQ(content().gestures().trackDragGesture().state()->currentTimelineIndex, 1);
    // The row was grabbed at its middle, so its top has to stand half a row height above the
    // pointer. The preview is not limited to the band; only the proposed index is.
    EXPECT_NEAR(content().layers().trackContexts().value(main).container->frame().top(), row(main).top() + 2 - sidebar(main).y(), 0.5)
        << "the lifted row follows the pointer";
    release(QPointF(stripX, 2));
    settle();
    QStringList expected = original;
    // Moving entry 2 to place 1 puts main above the overlay row and leaves titles and music where
    // they were.
    expected.move(2, 1);
    ASSERT_EQ(expected.indexOf(QStringLiteral("Main")), 1);
    EXPECT_EQ(order(), expected);

    // The audio row to the top: it stays at the bottom, a no-op.
    const QUuid musicTrack = trackIDOf(music);
    press(sidebar(musicTrack));
    dragTo(sidebar(musicTrack), QPointF(stripX, 2));
    release(QPointF(stripX, 2));
    settle();
    EXPECT_EQ(order(), expected);
    // The opacity is checked because a reorder that changes nothing must still undo the look of
    // the lifted row.
    EXPECT_EQ(content().layers().trackContexts().value(musicTrack).container->opacity(), 1);

    // A press without 3 points of travel only selects the row.
    press(sidebar(musicTrack));
    // Forty points sideways do not count here: a track drag needs vertical travel, and 2 points is
    // below the threshold. A clip drag, by contrast, starts from travel in either direction.
    send(QEvent::MouseMove, sidebar(musicTrack) + QPointF(40, 2), Qt::NoButton, Qt::LeftButton);
    release(sidebar(musicTrack) + QPointF(40, 2));
    settle();
    EXPECT_EQ(order(), expected);
    EXPECT_EQ(store.selection().selectedTimelineElement(), TimelineSelection::track(musicTrack));
}

// With the lanes' debug lines on, a reorder writes its geometry step by step: where it began,
// each move, the other rows in the order the proposal reads them, and what the release made of it.
TEST_F(ClassicLaneEditingTest, AReorderWritesItsGeometryLinesOnlyWithTheDebugSwitch)
{
    const auto dropDebugLines = [] {
        // Log lines are queued, so they are flushed before the file is read; otherwise the last
        // lines of a gesture could be absent.
        LoggingService::drain();
        // The whole log file is read on each call, so a later call returns the earlier lines as
        // well. The checks on the first line work only because nothing was written before the
        // switch was turned on.
        QFile file(LoggingService::logFilePath());
        QStringList lines;
        const QString tag = QStringLiteral("[Timeline][drop-debug] ");
        if (file.open(QIODevice::ReadOnly))
            for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n')))
                if (line.contains(tag))
                    lines.append(line.mid(line.indexOf(tag) + tag.size()));
        return lines;
    };
    // The numbers must be formatted exactly as the log writes them, since the lines are compared
    // as text: shortest form for points and frames, three fixed decimals for distances and
    // middles.
    const auto point = [](const QPointF &p) {
        return QStringLiteral("{%1, %2}").arg(formatShortest(p.x()), formatShortest(p.y()));
    };
    const auto rect = [&](const QRectF &r) {
        return QStringLiteral("{%1, %2}").arg(point(r.topLeft()), point(QPointF(r.width(), r.height())));
    };
    const double stripX = shown().sidebarWidth - 10;
    const QUuid main = trackIDOf(longClip), musicTrack = trackIDOf(music);
    const QPointF onMain(stripX, row(main).center().y()), onMusic(stripX, row(musicTrack).center().y());

    // Off by default: a click writes nothing.
    press(onMusic);
    release(onMusic);
    settle();
    EXPECT_TRUE(dropDebugLines().isEmpty());

    // The list begins with the classic look's own arguments, so the override adds the debug switch
    // without losing that look.
    QStringList arguments = classicLook;
    arguments << QStringLiteral("--log-debug-timeline-ui");
    // The override lasts until the test returns, so the closing click on the music row is logged
    // too.
    const LaunchEnvironment::ScopedOverride logging(arguments, std::nullopt);
    // The frame is taken before the press, because the reorder gives this row a new place and the
    // first line reports the old one.
    const QRectF mainFrame = row(main);
    press(onMain);
    ASSERT_TRUE(content().gestures().trackDragGesture().state());
    // The number is read from the state and not written out, since the click on the music row
    // above has already used one.
    const QString seq = QString::number(content().gestures().trackDragGesture().state()->sequenceID);
    const QString id = main.toString(QUuid::WithoutBraces).toUpper();
    const QPointF top(stripX, 2);
    dragTo(onMain, top);
    release(top);
    settle();
    const QStringList lines = dropDebugLines();
    ASSERT_FALSE(lines.isEmpty());
    // Placeholder 4 appears twice and is filled with one frame: when the drag begins, the row's
    // container still stands exactly on its layout frame.
    EXPECT_EQ(lines.first(), QStringLiteral("beginTrackDrag seq %1 track %2 initialIndex 2 pointer=%3 trackFrame=%4 containerFrame=%4")
                                 .arg(seq, id, point(onMain), rect(mainFrame)));
    // The first of the pointer's steps: the line is written before the step can activate the drag.
    const QPointF step = onMain + (top - onMain) / std::ceil(QLineF(onMain, top).length() / 4);
    // The path is cut into equal steps of at most 4 points, so 101 points would give 26 steps. The
    // pointer moves up, so deltaY is negative, while verticalTranslation is the same distance with
    // the opposite sign.
    const QString firstMove = QStringLiteral("updateTrackDrag seq %1 deltaY=%2 verticalTranslation=%3 location=%4 isActive=false")
                                  .arg(seq, formatFixed(step.y() - onMain.y(), 3), formatFixed(onMain.y() - step.y(), 3), point(step));
    // Only the start of the line is compared, so the line may go on with further fields.
    EXPECT_TRUE(lines.value(1).startsWith(firstMove)) << lines.value(1).toStdString();
    // The three other rows, top to bottom, each with its place in the snapshot and its middle.
    const QString ordered = QStringLiteral("proposedTrackInsertionIndex orderedFrames ");
    const auto pairs = std::find_if(lines.cbegin(), lines.cend(), [&](const QString &line) { return line.startsWith(ordered); });
    ASSERT_NE(pairs, lines.cend());
    const QStringList rowTexts = pairs->mid(ordered.size()).split(QStringLiteral(" | "));
    ASSERT_EQ(rowTexts.size(), 3);
    // The dragged row has index 2 and is left out, so slots and original indexes part after the
    // second entry: slot 2 holds row 3.
    const QList<int> others{0, 1, 3};
    for (int slot = 0; slot < 3; ++slot) {
        const QRectF frame = row(shown().tracks[others[slot]].id);
        EXPECT_EQ(rowTexts[slot], QStringLiteral("slot=%1 originalIndex=%2 midY=%3 frame=%4")
                                   .arg(QString::number(slot), QString::number(others[slot]),
                                        formatFixed(frame.center().y(), 3), rect(frame)));
    }
    // The line gives both numbers: 0 is what the pointer's height alone suggests, 1 is what
    // remains after limiting it to the row's band.
    EXPECT_TRUE(lines.contains(QStringLiteral("updateTrackDrag seq %1 proposedIndex=1 rawProposedIndex=0").arg(seq)))
        << "the band keeps the video row below the titles";
    const qsizetype released = lines.indexOf(
        QStringLiteral("finalizeTrackDrag seq %1 releasedAt=%2 wasActive=true originalIndex=2 currentIndex=1").arg(seq, point(top)));
    ASSERT_GE(released, 0);
    // The rest of the log is compared as a whole, so an extra line after the release fails as
    // surely as an absent one.
    EXPECT_EQ(lines.mid(released + 1), (QStringList{
                                          QStringLiteral("finalizeTrackDrag seq %1 currentTimelineIndex=1 clampedIndex=1 snapshotCount=4").arg(seq),
                                          QStringLiteral("finalizeTrackDrag seq %1 issuing reorder from 2 to 1").arg(seq),
                                      }));

    // A click with the switch on says so.
    press(onMusic);
    const QString clickSeq = QString::number(content().gestures().trackDragGesture().state()->sequenceID);
    release(onMusic);
    settle();
    // The log still holds the lines of the reorder, so the click's line is searched for by its own
    // number.
    EXPECT_TRUE(dropDebugLines().contains(
        QStringLiteral("finalizeTrackDrag seq %1 treated as click because drag never activated").arg(clickSeq)));
}

// ---- Asset drops --------------------------------------------------------------------------------------

TEST_F(ClassicLaneEditingTest, ThreeFiveSecondClipsDroppedTwelveSecondsBeforeTheNextBecomeFiveFiveAndTwo)
{
    // The row is free from 8 s to the next clip at 20 s, which is 12 s for 15 s of material.
    const QUuid overlay = trackIDOf(overlayClip);
    const AssetDragPayload payload{{{five.assetKey, AssetModelType::video}, {five.assetKey, AssetModelType::video},
                                    {five.assetKey, AssetModelType::video}}};
    AssetDropSender drag(content(), payload);
    // Taken before the drag enters, as the reference for both the preview pixel and the pixel of
    // the placed clip.
    const QImage before = grabbed();
    const QPointF point = at(8, overlay);
    EXPECT_EQ(drag.enter(point), Qt::CopyAction);
    ASSERT_TRUE(content().dropTarget().assetDropContext());
    const QImage during = grabbed();
    // The dashed outline runs along the top of 8–20 s on the row.
    const QRectF preview = content().dropTarget().dropPreviewLayer()->frame();
    EXPECT_NEAR(preview.left(), content().xForTime(8), 0.5);
    // The outline shows what fits and not what is carried: 12 s wide, although the three clips
    // last 15 s together.
    EXPECT_NEAR(preview.width(), 12 * pointsPerSecond, 0.5);
    const QPoint inside = preview.center().toPoint();
    EXPECT_NE(during.pixel(inside), before.pixel(inside)) << "the drop preview is drawn at the target";

    ASSERT_TRUE(drag.drop(point));
    settle();
    QList<std::pair<double, double>> placed;
    // The row also holds clips that were there before, so only segments made from the dropped
    // asset are collected.
    for (const SegmentModel &segment : segmentsBeside(overlayClip.id))
        if (segment.assetKey == five.assetKey)
            placed.append({segment.targetStart, segment.duration});
    // Sorted by start, so the comparison does not depend on the order in which the row stores its
    // segments.
    std::sort(placed.begin(), placed.end());
    // The clips follow one another: 8 + 5 = 13, 13 + 5 = 18, and the last is cut to the 20 − 18 =
    // 2 s that remain.
    const QList<std::pair<double, double>> expected{{8, 5}, {13, 5}, {18, 2}};
    ASSERT_EQ(placed.size(), 3);
    for (qsizetype i = 0; i < 3; ++i) {
        EXPECT_NEAR(placed[i].first, expected[i].first, 1e-6) << i;
        EXPECT_NEAR(placed[i].second, expected[i].second, 1e-6) << i;
    }
    EXPECT_FALSE(content().dropTarget().assetDropContext());
    // The preview layer outlives the drop and is only hidden, which is why it can still be
    // dereferenced here.
    EXPECT_TRUE(content().dropTarget().dropPreviewLayer()->isHidden());
    const QImage after = grabbed();
    const QPoint inFirst = at(9, overlay).toPoint() + QPoint(0, 10);
    EXPECT_NE(after.pixel(inFirst), before.pixel(inFirst)) << "the new clip is drawn where it was dropped";
}

// Playback starts between hover and drop, so the drop has to use the place found while hovering
// and switch the canvas back to editing itself.
TEST_F(ClassicLaneEditingTest, ADropDuringPlaybackLeavesPlaybackAndPlacesTheClip)
{
    const QUuid overlay = trackIDOf(overlayClip);
    AssetDropSender drag(content(), AssetDragPayload{{{five.assetKey, AssetModelType::video}}});
    EXPECT_EQ(drag.enter(at(8, overlay)), Qt::CopyAction);
    store.setCanvasMode(EditorStore::CanvasMode::playback);
    ASSERT_TRUE(drag.drop(at(8, overlay)));
    settle();
    EXPECT_EQ(store.canvasMode(), EditorStore::CanvasMode::edit);
    bool placed = false;
    for (const SegmentModel &segment : segmentsBeside(overlayClip.id))
        placed = placed || (segment.assetKey == five.assetKey && std::abs(segment.targetStart - 8) < 1e-6);
    EXPECT_TRUE(placed);
}

// The agent's YAML begins to apply after the hover found a place: a drop it meets first is
// refused without a word and leaves playback running; one it meets after the first clip keeps
// that clip, skips the rest without a word, and is taken.
TEST_F(ClassicLaneEditingTest, ADropTheAgentsYAMLMeetsPlacesNothingFromThenOnAndSaysNothing)
{
    const QUuid overlay = trackIDOf(overlayClip);
    struct Case {
        const char *name;
        bool beforeTheFirstClip;
        bool accepted;
        int placed;
    };
    const Case cases[] = {
        {"begun before the drop", true, false, 0},
        {"begun after the first clip", false, true, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto placedClips = [&] {
            int placed = 0;
            for (const SegmentModel &segment : segmentsBeside(overlayClip.id))
                placed += segment.assetKey == five.assetKey ? 1 : 0;
            return placed;
        };
        // The count is taken anew for each case, so the check compares what this drop added and
        // not what the row holds.
        const int placedBefore = placedClips();
        AssetDropSender drag(content(), AssetDragPayload{{{five.assetKey, AssetModelType::video},
                                                          {five.assetKey, AssetModelType::video}}});
        EXPECT_EQ(drag.enter(at(8, overlay)), Qt::CopyAction);
        store.setCanvasMode(EditorStore::CanvasMode::playback);
        // Cleared so that a toast found after the drop can only have come from it.
        store.toasts().clear();
        QMetaObject::Connection begins;
        // In the second case the signal sets the flag: tracksPublished fires once the first clip
        // is in the store, so the drop meets the running apply before it places its second clip.
        if (c.beforeTheFirstClip)
            store.setApplyingYAML(true);
        else
            begins = QObject::connect(&store, &EditorStore::tracksPublished, &store,
                                      [this] { store.setApplyingYAML(true); });
        EXPECT_EQ(drag.drop(at(8, overlay)), c.accepted);
        // In the first case nothing was connected; disconnecting an empty connection merely
        // returns false. In the second it keeps the lambda from setting the flag again on later
        // publishes.
        QObject::disconnect(begins);
        EXPECT_FALSE(store.toasts().request().has_value()) << "no syncing toast";
        // The refused drop must not touch the canvas mode, while the one that placed a clip has
        // already left playback.
        EXPECT_EQ(store.canvasMode(), c.beforeTheFirstClip ? EditorStore::CanvasMode::playback
                                                           : EditorStore::CanvasMode::edit);
        EXPECT_FALSE(content().dropTarget().assetDropContext());
        store.setApplyingYAML(false);
        settle();
        EXPECT_EQ(placedClips() - placedBefore, c.placed);
        // The first case ends in playback, so the mode is put back before the next one hovers.
        store.setCanvasMode(EditorStore::CanvasMode::edit);
    }
}

// A payload is checked against the project and not only for its form: the asset must exist, its
// stated kind must match the stored one, and that kind must suit the row. Otherwise the hover is
// ignored and no drop context is made.
TEST_F(ClassicLaneEditingTest, AnAudioAssetOverAVideoRowIsRefusedAndHostilePayloadsAreSkipped)
{
    const QUuid overlay = trackIDOf(overlayClip);
    AssetModel tune;
    for (const AssetModel &asset : store.assetList().assets())
        if (asset.type == AssetModelType::audio)
            tune = asset;
    // A null key would mean that the loop found no audio asset, and the first case would then be
    // refused for the wrong reason.
    ASSERT_FALSE(tune.assetKey.isNull());
    // Rows 1 and 2 are the two video rows, the only ones aimed at here, so an unchanged sum shows
    // that nothing was placed on either.
    const qsizetype segmentsBefore = store.tracks()[1].segments.size() + store.tracks()[2].segments.size();

    struct Case {
        const char *name;
        QList<AssetDragPayload::Item> items;
    };
    const Case cases[] = {
        {"audio over video", {{tune.assetKey, AssetModelType::audio}}},
        {"a kind that differs from the stored asset's", {{five.assetKey, AssetModelType::audio}}},
        {"an asset the project does not have", {{QUuid::createUuid(), AssetModelType::video}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AssetDropSender drag(content(), AssetDragPayload{c.items});
        EXPECT_EQ(drag.enter(at(8, overlay)), Qt::IgnoreAction);
        EXPECT_FALSE(content().dropTarget().assetDropContext());
        EXPECT_FALSE(drag.drop(at(8, overlay)));
    }
    // Bytes that are no payload under every type the lanes read.
    QMimeData junk;
    // The text is well-formed JSON with the expected field names, but the key is a number where an
    // id belongs, so the decoder has to check the value's type as well. It is stored under each
    // readable type so that falling back to another one does not help.
    for (const QString &type : AssetDragPayload::readableTypes())
        junk.setData(type, QByteArray("{\"items\": [{\"assetKey\": 7}]}"));
    // The events are built by hand, because AssetDropSender takes a payload object and could not
    // carry these bytes.
    QDragEnterEvent enter(at(8, overlay).toPoint(), Qt::CopyAction, &junk, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&content(), &enter);
    QDropEvent drop(at(8, overlay), Qt::CopyAction, &junk, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&content(), &drop);
    EXPECT_FALSE(drop.isAccepted());
    settle();
    EXPECT_EQ(store.tracks()[1].segments.size() + store.tracks()[2].segments.size(), segmentsBefore);
}

// Inserting on the storyline moves later clips only as far as needed, so a gap in front of them is
// used up first.
TEST_F(MagneticLaneEditingTest, OnTheStorylineADropGoesInAtTheClipsEndAndPushesTheRestRight)
{
    const QUuid main = trackIDOf(longClip);
    // Only the JSON type carries the payload here.
    QMimeData mime;
    mime.setData(AssetDragPayload::jsonType, AssetDragPayload{{{five.assetKey, AssetModelType::video}}}.encoded());
    // At 12 s the pointer is over the middle clip, which is not split: the new clip goes in after
    // it.
    QDragEnterEvent enter(at(12, main).toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&content(), &enter);
    ASSERT_TRUE(content().dropTarget().assetDropContext()) << "inside the 10–14 s clip";
    ASSERT_EQ(content().dropTarget().assetDropContext()->items.size(), 1);
    EXPECT_NEAR(content().dropTarget().assetDropContext()->items.first().start, 14, 1e-9) << "at that clip's end";
    EXPECT_NEAR(content().dropTarget().dropPreviewLayer()->frame().left(), content().xForTime(14), 0.5);
    // The ripple preview: the clip after the insertion drawn 5 s later, where the drop puts it.
    const auto later = content().layers().trackContexts().value(main).segmentLayers.value(lastClip.id);
    ASSERT_TRUE(later);
    // The new clip fills 14–19 s. The last clip began at 15.5 s, so after the 1.5 s gap is used up
    // it moves by 3.5 s, to 19 s.
    EXPECT_NEAR(later->frame().left(), (lastClip.targetStart + 3.5) * pointsPerSecond, 0.5);
    // Pushed to 19–23 s, past the project's 22 s: the lanes grow so that 1.5 s lie after it.
    EXPECT_NEAR(content().interactionDurationOverride(), 23 + 1.5, 1e-9);
    EXPECT_GE(content().layers().trackContexts().value(main).lane->bounds().width(), 24.5 * pointsPerSecond);
    QDropEvent drop(at(12, main), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&content(), &drop);
    EXPECT_TRUE(drop.isAccepted());
    settle();
    bool placed = false;
    // The long clip lies on the storyline, so the search covers that row.
    for (const SegmentModel &segment : segmentsBeside(longClip.id))
        placed = placed || (segment.assetKey == five.assetKey && std::abs(segment.targetStart - 14) < 1e-6);
    EXPECT_TRUE(placed);
}

// Just past a storyline clip's end a drop starts at that end, within two frames of it; farther on it
// starts where the pointer is.
TEST_F(MagneticLaneEditingTest, OnTheStorylineADropWithinTwoFramesOfAClipsEndStartsAtThatEnd)
{
    const QUuid main = trackIDOf(longClip);
    // The cases depend on the frame rate: at 30 frames per second two frames last about 0.067 s,
    // so 0.033 s after the end is pulled back to 14 s and 0.1 s after it is not.
    ASSERT_NEAR(content().snapshot().framesPerSecond, 30, 1e-9);
    struct Case {
        const char *name;
        double pointer; // seconds; the clip before it ends at 14 s, the next starts at 15.5 s
        double expected;
    };
    for (const Case &c : {Case{"one frame after the end", 14 + 1.0 / 30, 14}, Case{"0.1 s after it", 14.1, 14.1}}) {
        SCOPED_TRACE(c.name);
        AssetDropSender drag(content(), AssetDragPayload{{{five.assetKey, AssetModelType::video}}});
        EXPECT_EQ(drag.enter(at(c.pointer, main)), Qt::CopyAction);
        ASSERT_TRUE(content().dropTarget().assetDropContext());
        EXPECT_NEAR(content().dropTarget().assetDropContext()->items.first().start, c.expected, 1e-6);
        EXPECT_NEAR(content().dropTarget().dropPreviewLayer()->frame().left(), content().xForTime(c.expected), 0.5);
        // No drop follows in this test, so the hover is ended by hand and the next case does not
        // begin with this one's context and preview.
        content().dropTarget().clearAssetDropState();
    }
}

// ---- Pixels of a drag ---------------------------------------------------------------------------------------

TEST_F(MagneticLaneEditingTest, ADragDrawsTheSeamAndThePreviewAndTheClipStandsInItsNewLaneAfter)
{
    // The test moves this clock forward itself, so holding the pointer still for 300 ms takes no
    // real waiting.
    SteppedDragClock clock;
    const QUuid overlay = trackIDOf(overlayClip), main = trackIDOf(longClip);
    // Selected first, so the clip looks the same before and after.
    press(at(3, overlay));
    release(at(3, overlay));
    settle();
    const QImage before = grabSettled(clock);
    // Half a second into the clip and 12 points below the middle of the row. The last colour check
    // uses the same spot relative to the clip in its new lane, so equal colours mean the same clip
    // is drawn there.
    const QPoint clipPixel = (at(2.5, overlay) + QPointF(0, 12)).toPoint();
    const QRgb clipColour = before.pixel(clipPixel);

    // Along its row to 8 s: the dashed preview marks the place.
    const QPointF grab = at(3, overlay);
    const QPointF along = at(9, overlay);
    press(grab);
    dragTo(grab, along);
    ASSERT_TRUE(content().gestures().clipDragGesture().state());
    EXPECT_EQ(content().gestures().clipDragGesture().state()->latestValidTrackID, overlay);
    const QRectF preview = content().dropTarget().dropPreviewLayer()->frame();
    // The clip was grabbed at 3 s, 1 s after its start, so a pointer at 9 s gives a start of 8 s.
    EXPECT_NEAR(preview.left(), content().xForTime(8), 0.5);
    const QImage during = grabSettled(clock);
    EXPECT_NE(during.pixel(preview.center().toPoint()), before.pixel(preview.center().toPoint()))
        << "the dashed preview is drawn at the target";

    // Up over the first row, held there: a seam opens where a new video row may go.
    const QPointF above(along.x(), 1);
    dragTo(along, above);
    // Moving the clock alone opens nothing that the test can see; the one-point move that follows
    // gives the drag an event at which it can notice the time that has passed.
    clock.advance(std::chrono::milliseconds(300));
    dragTo(above, above + QPointF(0, 1));
    ASSERT_TRUE(content().dragSeam().rect()) << "seam rows open for a new lane";
    const QRectF seam = *content().dragSeam().rect();
    const QImage withSeam = grabSettled(clock);
    // 15 s is well to the right of the pointer and the clip, so a change of colour there comes
    // from the seam's outline and not from the dragged clip.
    const QPoint seamEdge = QPointF(content().xForTime(15), seam.top() + 2.5).toPoint();
    EXPECT_NE(withSeam.pixel(seamEdge), before.pixel(seamEdge)) << "the seam's outline is drawn";
    EXPECT_TRUE(content().dropTarget().dropPreviewLayer()->isHidden()) << "the seam marks the target instead";

    // Released there: the clip moves into a new row of its own at 8 s.
    release(above + QPointF(0, 1));
    settle();
    const TrackRowModel *moved = trackHolding(overlayClip.id);
    ASSERT_TRUE(moved);
    EXPECT_NE(moved->id, overlay);
    EXPECT_NE(moved->id, main);
    EXPECT_EQ(moved->segments.size(), 1);
    EXPECT_NEAR(startOf(overlayClip.id).value_or(-1), 8, 1e-6);
    // One more than the four rows at the start: the old overlay row remains, as it still holds the
    // far clip.
    EXPECT_EQ(store.tracks().size(), 5);
    const QImage after = grabSettled(clock);
    ASSERT_TRUE(content().layoutPass().trackFrames().contains(moved->id));
    EXPECT_EQ(after.pixel((at(8.5, moved->id) + QPointF(0, 12)).toPoint()), clipColour) << "the clip stands in its new lane";
    EXPECT_NE(after.pixel(clipPixel), clipColour) << "and no longer where it was";
}

// The music clip carried up over the first row: a new audio row may only go below the pictures,
// so the seam opens before Music, whose row alone slides down under the seam's outline; carried
// back onto its row the seam closes, the rows stand where they stood, and nothing is moved.
TEST_F(MagneticLaneEditingTest, ASeamOpensOnlyInTheBandOfTheClipsKindAndClosesBehindIt)
{
    SteppedDragClock clock;
    countMoves();
    const QUuid musicRow = trackIDOf(music);
    // A copy of the frames, not a view of them, since the seam changes the layout and the test
    // compares against the earlier state twice.
    const QHash<QUuid, QRectF> rows = content().layoutPass().trackFrames();
    const QImage before = grabSettled(clock);

    const QPointF grab = at(3, musicRow), above(grab.x(), 1);
    press(grab);
    dragTo(grab, above);
    clock.advance(std::chrono::milliseconds(300));
    dragTo(above, above + QPointF(0, 1));
    ASSERT_TRUE(content().dragSeam().rect()) << "a seam opens for a new lane";
    // Index 3 lies between main, row 2, and music, row 3. The pointer is over the first row, but
    // its height does not choose the place here; the clip's kind does.
    EXPECT_EQ(content().dragSeam().index(), 3) << "below the last picture row, not above the first";
    const QRectF seam = *content().dragSeam().rect();
    for (auto frame = rows.cbegin(); frame != rows.cend(); ++frame) {
        // Rows above the seam must not move at all, so the expected shift is 0 except for music,
        // the only row below it.
        const double shift = frame.key() == musicRow ? content().dragSeam().rowShift() : 0;
        EXPECT_DOUBLE_EQ(row(frame.key()).top(), frame->top() + shift);
    }
    EXPECT_NEAR(seam.top(), rows.value(musicRow).top(), 0.5) << "where Music stood";
    const QImage open = grabSettled(clock);
    const QPoint outline = QPointF(content().xForTime(15), seam.top() + 2.5).toPoint();
    EXPECT_NE(open.pixel(outline), before.pixel(outline)) << "the seam's outline is drawn";

    // Worked out only now, while the seam is open, so its height follows the music row to where it
    // has slid and differs from that of grab.
    const QPointF home = at(3, musicRow);
    // In one step into the middle of Music where it slid to (a slow pointer that meets the row's
    // edge first opens the seam before or after it instead).
    send(QEvent::MouseMove, home, Qt::NoButton, Qt::LeftButton);
    EXPECT_FALSE(content().dragSeam().rect()) << "over a row, the seam closes";
    // The complete table is compared, so a row left slightly displaced or an extra row would both
    // show up.
    EXPECT_EQ(content().layoutPass().trackFrames(), rows);
    EXPECT_FALSE(content().dragSeam().highlightLayer());
    const QImage closed = grabSettled(clock);
    EXPECT_EQ(closed.pixel(outline), before.pixel(outline)) << "the outline is gone";
    release(home);
    settle();
    EXPECT_EQ(moves, 0);
    EXPECT_EQ(trackIDOf(music), musicRow);
    EXPECT_EQ(store.tracks().size(), 4) << "no new row";
    EXPECT_NEAR(startOf(music.id).value_or(-1), 0, 1e-6);
}

} // namespace

namespace {

// The agent's YAML begins mid-drag: the drag ends, and the clips it pushed aside along the
// storyline and in the row it hovered stand where the store has them again.
TEST_F(MagneticLaneEditingTest, AYAMLApplyMidDragPutsTheClipsItMovedAsideBack)
{
    SteppedDragClock clock;
    const QUuid overlay = trackIDOf(overlayClip), main = trackIDOf(longClip);
    // All lanes are searched, because a drag can hand a clip's layer to another lane. The result
    // is null when no lane holds the clip, which the assertion below relies on.
    const auto layerOf = [&](const SegmentModel &segment) {
        for (const TrackRenderContext &context : content().layers().trackContexts())
            if (const std::shared_ptr<SegmentLayer> layer = context.segmentLayers.value(segment.id))
                return layer;
        return std::shared_ptr<SegmentLayer>();
    };
    // The layers are held through the drag, so the later checks read the very objects that were
    // pushed aside.
    const std::shared_ptr<SegmentLayer> last = layerOf(lastClip), far = layerOf(farOverlayClip);
    ASSERT_TRUE(last && far);
    const QRectF lastHome = last->frame(), farHome = far->frame();
    const QPointF grab = at(12, main);
    press(grab);
    // The middle clip is grabbed 2 s after its start, so at 16 s it is shown from 14 s, now in the
    // overlay row.
    dragTo(grab, at(16, overlay));
    clock.advance(std::chrono::milliseconds(300));
    dragTo(at(16, overlay), at(16.2, overlay));
    ASSERT_TRUE(content().gestures().clipDragGesture().state());
    // Both neighbours must have moved before the apply begins; otherwise finding them at home
    // afterwards would prove nothing.
    ASSERT_NE(last->frame().left(), lastHome.left()) << "the storyline closed up behind the lifted clip";
    ASSERT_NE(far->frame().left(), farHome.left()) << "the hovered row made room";

    store.setApplyingYAML(true);
    // Setting the flag does not end the drag by itself. The next mouse move notices it and cleans
    // up, so this event has to come before the checks.
    send(QEvent::MouseMove, at(16.4, overlay), Qt::NoButton, Qt::LeftButton);
    EXPECT_FALSE(content().gestures().clipDragGesture().state()) << "aborted at the next drag event";
    // Compared exactly and before settle(), so the abort itself must restore the frames and not
    // leave that to a later layout.
    EXPECT_EQ(last->frame(), lastHome);
    EXPECT_EQ(far->frame(), farHome);
    // The dragged clip's layer is back as well: its store start of 10 s times the scale, measured
    // from the lane's left edge.
    EXPECT_EQ(layerOf(middleClip)->frame().left(), content().snapshot().pixelsPerSecond * 10);
    // The button is released after the drag has ended, while the apply is still marked as running;
    // this late release must not move the clip either.
    release(at(16.4, overlay));
    store.setApplyingYAML(false);
    settle();
    EXPECT_NEAR(startOf(middleClip.id).value_or(-1), 10, 1e-9) << "nothing moved in the store";
}

} // namespace
