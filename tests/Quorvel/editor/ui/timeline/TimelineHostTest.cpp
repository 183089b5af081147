/*
 * Drives a TimelineHost against an EditorStore in both directions: store state is read into
 * snapshots for the lanes, and lane actions are written back as selection, zoom, scroll, clipboard
 * and deletion. Most tests share the fixture's project, store, model and host, while the duration
 * and sidebar tests build their own stores in memory. A refreshed snapshot can be read at once,
 * but scroll offsets and visible tracks are written from queued events, so those tests call settle
 * before they look at the store. Launch arguments that select the magnetic or classic look are
 * overridden for one scope at a time.
 */
#include "TimelineProjectFixture.h"
#include "TimelineTestTracks.h"

#include "Quorvel/editor/store/tab-complete/TabCompletePredictionService.h"
#include "shared/config/LaunchEnvironment.h"
#include "tests/Quorvel/editor/store/FakeEditorHosts.h"
#include "tests/testkit/TestEnvironment.h"

#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::testing;
using namespace std::chrono_literals;

namespace {


// Counts the store's announcements of a write to one field while the callback runs; the comparison
// adds 1 for a matching name and 0 otherwise. Fields are matched by text, so a misspelt name
// yields 0 and would satisfy a caller that expects no write.
int writesOf(EditorStore &store, const QString &field, const std::function<void()> &during)
{
    int count = 0;
    const QMetaObject::Connection connection =
        QObject::connect(&store, &EditorStore::observedWrite, [&](const QString &name) { count += name == field; });
    during();
    // The slot refers to the local count, so the connection must end before this function returns;
    // a later write would otherwise touch a dead variable.
    QObject::disconnect(connection);
    return count;
}

// The host's deferred writes, queued to this thread, have run.
void settle()
{
    // A failed ASSERT_TRUE leaves only this helper, and the calling test goes on.
    ASSERT_TRUE(runEventsPostedSoFar());
}

using TimelineHostTest = TimelineProjectFixture;

TEST_F(TimelineHostTest, TheSnapshotReadsTheOpenProjectAsTheLanesDrawIt)
{
    // The sidebar width of 0 expected further down holds for the magnetic look; the classic one
    // gives 100.
    const LaunchEnvironment::ScopedOverride look(magneticLook, std::nullopt);
    host->refreshSnapshot();
    const TimelineSnapshot snapshot = host->latestSnapshot();
    // Both lists are indexed by t below, so unequal sizes have to end the test here; the segment
    // lists get the same guard.
    ASSERT_EQ(snapshot.tracks.size(), store.tracks().size());
    int clips = 0;
    for (qsizetype t = 0; t < snapshot.tracks.size(); ++t) {
        const TrackRowModel &track = store.tracks()[t];
        const TimelineTrackSnapshot &lane = snapshot.tracks[t];
        EXPECT_EQ(lane.id, track.id);
        EXPECT_EQ(lane.type, toRaw(*track.type));
        ASSERT_EQ(lane.segments.size(), track.segments.size());
        for (qsizetype s = 0; s < lane.segments.size(); ++s) {
            EXPECT_EQ(lane.segments[s].id, track.segments[s].id);
            EXPECT_EQ(lane.segments[s].start, track.segments[s].targetStart);
        }
        clips += int(lane.segments.size());
    }
    EXPECT_EQ(clips, 250);

    // The iterator points into the local snapshot, so it stays valid when the host refreshes
    // later, and its distance from cbegin gives the lane's index in the newer snapshot too.
    const auto spine = std::find_if(snapshot.tracks.cbegin(), snapshot.tracks.cend(),
                                    [](const auto &lane) { return lane.type == QStringLiteral("video"); });
    ASSERT_NE(spine, snapshot.tracks.cend());
    EXPECT_EQ(spine->name, QStringLiteral("main")) << "the spine is named main in the snapshot";
    EXPECT_EQ(spine->segments.first().name, QStringLiteral("Video"));
    const QList<AssetModel> assets = store.assetList().assets();
    const auto shot = std::find_if(assets.cbegin(), assets.cend(),
                                   [](const AssetModel &asset) { return asset.type == AssetModelType::video; });
    ASSERT_NE(shot, assets.cend());
    // This is the length of the source, about 4 s, not the 2 s that a spine clip takes up on the
    // timeline.
    EXPECT_EQ(spine->segments.first().assetDuration, shot->duration);
    EXPECT_NEAR(shot->duration, 4, 0.2) << "the clip as the ingestion read it";
    EXPECT_EQ(spine->segments.first().assetURL, shot->filePath());
    EXPECT_TRUE(spine->segments.first().assetURL->endsWith(QStringLiteral("/video/shot.mp4")));
    EXPECT_EQ(spine->segments.first().assetContentHash, shot->workspaceContentMD5);
    EXPECT_FALSE(snapshot.tracks.first().segments.first().assetURL) << "a title has no asset";
    const TimelineStoryProjection &story = snapshot.storyProjection;
    EXPECT_EQ(story.primaryTrackID, spine->id);
    EXPECT_EQ(story.primaryStorylineSegmentIDs.size(), spineClips);
    const QList<TimelineStoryAnchor> anchors = story.anchors();
    EXPECT_EQ(anchors.size(), 130);
    // The comparison is strict, so anchors with equal times pass in either order; how ties are
    // broken is checked by the projection's own tests.
    EXPECT_TRUE(std::is_sorted(anchors.cbegin(), anchors.cend(),
                               [](const auto &a, const auto &b) { return a.connectionTime < b.connectionTime; }));
    // Spine clips last 2 s and stand in groups of ten with one second between groups, so the first
    // gap starts at 10 × 2 = 20. With 120 clips there are 12 groups and 11 gaps.
    ASSERT_EQ(story.gaps.size(), spineClips / 10 - 1);
    EXPECT_DOUBLE_EQ(story.gaps[0].startTime, 20);
    EXPECT_DOUBLE_EQ(story.gaps[0].duration, 1);
    EXPECT_EQ(snapshot.sidebarWidth, 0);
    EXPECT_EQ(snapshot.pixelsPerSecond, store.viewport().effectivePixelsPerSecond());
    // The 11 is the sum of the one-second gaps: 120 clips would end at 240 + 11 = 251 s.
    EXPECT_DOUBLE_EQ(snapshot.projectDuration, spineClips * 2 + 11);

    // Selections reach the flags; a rebuilt snapshot of an unchanged store is equal.
    const QUuid picked = spine->segments[3].id;
    // The clip is selected in the host and in the store, so the flag checked below does not show
    // which of the two it was read from.
    host->selectSegment(picked);
    store.selection().setSelectedSegmentIDs({picked});
    host->refreshSnapshot();
    const TimelineSnapshot selected = host->latestSnapshot();
    EXPECT_TRUE(selected.tracks[spine - snapshot.tracks.cbegin()].segments[3].isSelected);
    host->refreshSnapshot();
    // Equality covers the whole snapshot, so building one must not put anything new into it, such
    // as a fresh id. Equal snapshots must also hash alike.
    EXPECT_EQ(host->latestSnapshot(), selected);
    EXPECT_EQ(qHash(host->latestSnapshot()), qHash(selected));
}

TEST_F(TimelineHostTest, AStoreEditMadeElsewhereReachesTheLanesAfterTheDebounce)
{
    host->refreshSnapshot();
    const TimelineSnapshot before = host->latestSnapshot();
    const QUuid title = trackNamed(QStringLiteral("Titles")).segments[0].id;
    store.perform(QStringLiteral("Font"), {title}, {},
                  [&](EditorTransaction &t) { t.updateSegment(title, [](SegmentModel &s) { s.fontSize = 80; }); });
    // Nothing here calls refreshSnapshot after the edit, so only the host's own reaction to the
    // store can change the snapshot. Waiting for the change, with a limit of 5 s, avoids tying the
    // test to the length of the debounce.
    EXPECT_TRUE(processEventsUntil([&] { return host->latestSnapshot() != before; }, 5s));
    bool found = false;
    for (const TimelineTrackSnapshot &lane : host->latestSnapshot().tracks)
        for (const TimelineSegmentSnapshot &segment : lane.segments)
            found |= segment.id == title && segment.fontSize == 80;
    EXPECT_TRUE(found);
}

TEST_F(TimelineHostTest, TheStoreReachesTheCoordinatorThroughItsWeakReference)
{
    // Stickers and titles share the overlay band: stickers move above the titles and back.
    const QUuid music = trackNamed(QStringLiteral("Stickers")).id;
    // The rest of the test follows this one track between two places: index 1 at first, 0 after
    // the reorder, 1 after undo and 0 again after redo.
    ASSERT_EQ(store.tracks()[1].id, music);
    store.trackEdits().reorderTrack(music, 0);
    ASSERT_EQ(store.tracks().first().id, music);
    // An interaction in progress must hold back the reorder animation but not the refresh of the
    // lanes, and the checks after the undo cover both halves.
    host->setHasActiveTimelineInteraction(true);
    store.history().undo();
    // The restore may finish after undo returns, so the wait needs both signs: redo is available
    // and the history is no longer restoring.
    ASSERT_TRUE(processEventsUntil([&] { return store.history().canRedo() && !store.history().isRestoringFromHistory(); }));
    EXPECT_EQ(store.tracks()[1].id, music);
    EXPECT_EQ(host->pendingTrackAutoReorderAnimationCount(), 0) << "not while the user drags";
    ASSERT_FALSE(host->latestSnapshot().tracks.isEmpty()) << "the restore refreshed the lanes";
    EXPECT_EQ(host->latestSnapshot().tracks[1].id, music);

    host->setHasActiveTimelineInteraction(false);
    store.history().redo();
    ASSERT_TRUE(processEventsUntil([&] { return !store.history().canRedo() && !store.history().isRestoringFromHistory(); }));
    EXPECT_EQ(store.tracks().first().id, music);
    // Exactly 1 also shows that the undo made during the drag left no animation behind to be added
    // later.
    EXPECT_EQ(host->pendingTrackAutoReorderAnimationCount(), 1);
    EXPECT_EQ(host->latestSnapshot().tracks.first().id, music);

    int aborted = 0;
    host->abortDragHandler = [&] { ++aborted; };
    model->abortActiveDrag();
    EXPECT_EQ(aborted, 1) << "the view model's abort reaches the lanes through the store";
}

TEST_F(TimelineHostTest, ClipboardAndDeletionGoThroughTheStoresActions)
{
    const LaunchEnvironment::ScopedOverride look(classicLook, std::nullopt);
    const TrackRowModel titles = trackNamed(QStringLiteral("Titles"));
    // A clip is selected here, not a track, so the copy succeeds but the paste has no target and
    // answers with a toast.
    store.selection().setSelectedTimelineElement(TimelineSelection::segment(titles.segments[0].id));
    host->copySelection();
    EXPECT_EQ(host->clipboardSegmentDuration(), 3);
    host->paste();
    ASSERT_TRUE(store.toasts().request());
    EXPECT_EQ(store.toasts().request()->message, QStringLiteral("Select a track to paste into."));
    EXPECT_EQ(store.toasts().request()->autoHideAfter, 2.5);

    struct Case {
        const char *name;
        int selected;
        QString label;
    };
    for (const Case &c : {Case{"one", 1, QStringLiteral("Delete Segment")}, Case{"two", 2, QStringLiteral("Delete Segments")}}) {
        SCOPED_TRACE(c.name);
        // The track is read again on each pass because the previous deletion shortened it; titles
        // still holds the state from before.
        const TrackRowModel current = trackNamed(QStringLiteral("Titles"));
        QSet<QUuid> ids;
        // Clips are taken from the end of the lane, so the first title survives both passes and
        // can serve the YAML check at the end.
        for (int i = 0; i < c.selected; ++i)
            ids.insert(current.segments[current.segments.size() - 1 - i].id);
        const qsizetype before = current.segments.size();
        store.selection().select(ids);
        host->deleteSelection();
        EXPECT_EQ(store.lastPerformedActionLabel(), c.label);
        EXPECT_EQ(trackNamed(QStringLiteral("Titles")).segments.size(), before - c.selected);
        EXPECT_TRUE(store.selection().selectedSegmentIDs().isEmpty());
        const auto lane = std::find_if(host->latestSnapshot().tracks.cbegin(), host->latestSnapshot().tracks.cend(),
                                       [&](const auto &l) { return l.id == current.id; });
        ASSERT_NE(lane, host->latestSnapshot().tracks.cend());
        EXPECT_EQ(lane->segments.size(), before - c.selected) << "refreshed";
    }

    const qsizetype trackCount = store.tracks().size();
    // The deletion has only a track to act on now, and it must refuse because the lane still has
    // clips.
    host->selectTrack(titles.id);
    host->deleteSelection();
    EXPECT_EQ(store.tracks().size(), trackCount) << "a track that holds clips stays";

    store.setApplyingYAML(true);
    store.selection().select({titles.segments[0].id});
    // The toast from the failed paste could still be showing, and it would be mistaken for one
    // raised by the refused deletion.
    store.toasts().clear();
    host->deleteSelection();
    EXPECT_EQ(store.segment(titles.segments[0].id).has_value(), true) << "refused while YAML applies";
    EXPECT_FALSE(store.toasts().request()) << "and without a toast";
    store.setApplyingYAML(false);
}

TEST_F(TimelineHostTest, ZoomScrollAndVisibilityWriteTheStoreOnlyOnRealChange)
{
    struct Case {
        const char *name;
        double requested;
        double applied;
    };
    // Requests are clamped to the range 0.005 to 5, so 10 becomes 5 and 0 becomes 0.005. The case
    // inside the range has to come last, because the checks that follow start from 0.5.
    for (const Case &c : {Case{"above", 10, 5}, Case{"below", 0, 0.005}, Case{"inside", 0.5, 0.5}}) {
        SCOPED_TRACE(c.name);
        host->setZoomLevel(c.requested);
        EXPECT_DOUBLE_EQ(store.viewport().zoomLevel(), c.applied);
    }
    // A difference of 0.00005 is too small to count as a change, so no write is announced.
    EXPECT_EQ(writesOf(store, QStringLiteral("zoomLevel"), [&] { host->setZoomLevel(0.5 + 0.00005); }), 0);
    double handed = 0;
    // Once this handler is set, the host passes the requested level to it and leaves the store's
    // zoom alone; the store stays at 0.5 while the handler receives 2.
    host->playheadAnchoredZoomHandler = [&](double level) { handed = level; };
    host->setZoomLevel(2);
    EXPECT_EQ(handed, 2);
    EXPECT_DOUBLE_EQ(store.viewport().zoomLevel(), 0.5) << "the lanes zoom about the playhead themselves";

    // Negative offsets are clamped to 0 in the observed value, which is updated at once, unlike
    // the store's.
    host->observeScrollOffset(-20);
    EXPECT_EQ(host->timelineScrollOffsetObservedX(), 0);
    // Three offsets in one turn collapse into a single write that carries the last, 200. The
    // settle call belongs inside the callback, because the queued write must run while the counter
    // is still connected.
    const int scrollWrites = writesOf(store, QStringLiteral("timelineScrollOffsetX"), [&] {
        host->observeScrollOffset(100);
        host->observeScrollOffset(150);
        host->observeScrollOffset(200);
        EXPECT_EQ(store.viewport().timelineScrollOffsetX(), 0) << "not in the calling turn";
        settle();
    });
    EXPECT_EQ(scrollWrites, 1);
    EXPECT_EQ(store.viewport().timelineScrollOffsetX(), 200);
    // A move of 0.2 from the stored 200 is below what the host treats as a change.
    EXPECT_EQ(writesOf(store, QStringLiteral("timelineScrollOffsetX"), [&] { host->observeScrollOffset(200.2); settle(); }), 0);

    // Visible tracks follow the same path as the scroll offset: nothing reaches the store until
    // the queued write runs, and repeating the same list writes nothing.
    const QList<QUuid> visible{store.tracks()[0].id, store.tracks()[1].id};
    host->updateVisibleTracks(visible, visible.first(), visible.last());
    EXPECT_TRUE(store.trackEdits().visibleTrackIDs().isEmpty()) << "not in the calling turn";
    settle();
    EXPECT_EQ(store.trackEdits().visibleTrackIDs(), visible);
    EXPECT_EQ(host->visibleTrackIDs(), visible);
    EXPECT_EQ(writesOf(store, QStringLiteral("visibleTrackIDs"), [&] {
        host->updateVisibleTracks(visible, visible.first(), visible.last());
        settle();
    }), 0);
}

TEST_F(TimelineHostTest, ADeferredWriteOfAGoneCoordinatorNeverRuns)
{
    host->observeScrollOffset(300);
    // A QPointer becomes null when its object is destroyed, so the check after reset proves that
    // the fixture held the last owning reference and the host is really gone before the queue
    // runs.
    QPointer<TimelineHost> watched = host.get();
    host.reset();
    EXPECT_FALSE(watched);
    settle();
    // The offset of 300 was queued before the host was destroyed; a store still at 0 shows that
    // the write was dropped.
    EXPECT_EQ(store.viewport().timelineScrollOffsetX(), 0);
    model->abortActiveDrag(); // the store's weak reference is empty now
}

TEST_F(TimelineHostTest, ThePickerWindowAnswersOnce)
{
    int builtFor = 0;
    // The builder supplies a plain label as the window's content and counts its calls, so the test
    // can tell an answer given without a window from one given through it.
    auto picker = std::make_shared<TimelineHost>(store, [&](EditorStore &, AssetPickerCoordinator *, std::optional<AssetModelType>) {
        ++builtFor;
        return new QLabel(QStringLiteral("assets"));
    });
    // The list is never cleared, so the sizes below are running totals: 1 after the caption, 2
    // after the close button, 3 after a choice, 4 after a cancel and 5 after the refusal during
    // YAML. An empty entry means that nothing was chosen.
    QList<std::optional<AssetModel>> answers;
    const auto record = [&](const std::optional<AssetModel> &asset) { answers.append(asset); };

    // The completion is still called when no window can open, so a caller is not left waiting.
    picker->presentAssetPicker(AssetModelType::caption, record);
    EXPECT_EQ(answers.size(), 1);
    EXPECT_FALSE(picker->assetPickerPanel()) << "a caption has no picker";
    EXPECT_EQ(builtFor, 0);

    picker->presentAssetPicker(std::nullopt, record);
    QPointer<QDialog> first = picker->assetPickerPanel();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->windowTitle(), QStringLiteral("Select Asset"));
    EXPECT_EQ(first->size(), QSize(900, 600));
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(builtFor, 1);
    first->close(); // the close button
    EXPECT_EQ(answers.size(), 2);
    EXPECT_FALSE(answers.last());
    EXPECT_FALSE(picker->assetPickerPanel());

    AssetModel chosen;
    // A key is enough, since the answer is compared by it alone.
    chosen.assetKey = QUuid::createUuid();
    picker->presentAssetPicker(AssetModelType::video, record);
    QPointer<QDialog> second = picker->assetPickerPanel();
    picker->assetPickerDidSelect(chosen);
    ASSERT_EQ(answers.size(), 3);
    EXPECT_EQ(answers.last()->assetKey, chosen.assetKey);
    // The answer arrives at once, but the window may live until queued events have run, so its
    // pointer is checked only after settling.
    settle();
    EXPECT_FALSE(second) << "closed and released";

    int dropped = 0;
    picker->presentAssetPicker(std::nullopt, [&](const std::optional<AssetModel> &) { ++dropped; });
    QPointer<QDialog> older = picker->assetPickerPanel();
    // A second request takes over the picker: the first completion is forgotten, and closing the
    // first window must neither answer nor clear the panel that replaced it.
    picker->presentAssetPicker(std::nullopt, record);
    EXPECT_NE(picker->assetPickerPanel(), older.data());
    older->close();
    EXPECT_EQ(dropped, 0) << "a replaced completion is never called";
    EXPECT_TRUE(picker->assetPickerPanel()) << "closing the older window changes nothing";
    picker->assetPickerDidCancel();
    EXPECT_EQ(answers.size(), 4);

    store.setApplyingYAML(true);
    // While YAML is applied the request is answered straight away and no window appears, much like
    // the caption case.
    picker->presentAssetPicker(std::nullopt, record);
    store.setApplyingYAML(false);
    EXPECT_EQ(answers.size(), 5);
    EXPECT_FALSE(picker->assetPickerPanel());
}

// On a 1920 × 1080 screen the picker window opens in the middle of it, titled and closable at its
// one size.
TEST_F(TimelineHostTest, ThePickerWindowOpensInTheMiddleOfTheScreenAtItsOneSize)
{
    // The rest runs only where the helper reports a screen of this size; otherwise this run of the
    // test ends here.
    if (!inFreshProcessWithScreen(QSize(1920, 1080)))
        return;
    auto picker = std::make_shared<TimelineHost>(store, [](EditorStore &, AssetPickerCoordinator *, std::optional<AssetModelType>) {
        return new QLabel(QStringLiteral("assets"));
    });
    picker->presentAssetPicker(std::nullopt, [](const std::optional<AssetModel> &) {});
    QPointer<QDialog> panel = picker->assetPickerPanel();
    ASSERT_TRUE(panel);
    // The frame's position is dependable only once the window system has shown the window, so the
    // geometry is read after this wait.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));
    ASSERT_EQ(panel->screen()->geometry(), QRect(0, 0, 1920, 1080));
    const QPoint centre = panel->frameGeometry().center();
    // The middle of 1920 × 1080 is 960, 540. The slack of 3 pixels absorbs whole-pixel rounding,
    // as QRect::center on a 1920-wide screen itself gives 959.
    EXPECT_LE(std::abs(centre.x() - 960), 3) << centre.x();
    EXPECT_LE(std::abs(centre.y() - 540), 3) << centre.y();
    EXPECT_EQ(panel->minimumSize(), QSize(900, 600)) << "not resizable";
    EXPECT_EQ(panel->maximumSize(), QSize(900, 600));
    picker->assetPickerDidCancel();
}

TEST_F(TimelineHostTest, CopyTakesEveryPickedClipOnlyInTheMagneticLook)
{
    const TrackRowModel titles = trackNamed(QStringLiteral("Titles"));
    const QSet<QUuid> three{titles.segments[0].id, titles.segments[1].id, titles.segments[2].id};
    struct Case {
        const char *name;
        QStringList look;
        qsizetype copied;
    };
    for (const Case &c : {Case{"magnetic", magneticLook, 3}, Case{"classic", classicLook, 1}}) {
        SCOPED_TRACE(c.name);
        // The look is overridden after the fixture's host already exists, so copySelection has to
        // consult it at the time of the call.
        const LaunchEnvironment::ScopedOverride look(c.look, std::nullopt);
        // Without clearing, the classic pass could find the three clips copied by the magnetic one
        // and hide a copy that did nothing.
        store.clipboard().setPayload(std::nullopt);
        store.selection().select(three);
        host->copySelection();
        ASSERT_TRUE(store.clipboard().payload());
        EXPECT_EQ(store.clipboard().payload()->segments.size(), c.copied);
    }
}

TEST_F(TimelineHostTest, AnAcceptedPredictionMovesTheClipWithAPopUnlessYAMLApplies)
{
    const TrackRowModel titles = trackNamed(QStringLiteral("Titles"));
    const SegmentModel last = titles.segments.last();
    TabCompletePrediction prediction;
    prediction.id = QUuid::createUuid();
    prediction.segmentID = last.id;
    prediction.trackID = titles.id;
    // The new start is stated here and again in the move action, both two seconds later on the
    // same track.
    prediction.predictedStart = last.targetStart + 2;
    prediction.predictedDuration = last.duration;
    prediction.action.value = PredictedMoveSegment{last.id, last.targetStart + 2, titles.id};
    QStringList sounds;
    host->playSound = [&](const QString &name) { sounds.append(name); };

    // The prediction is set once and accepted twice. The first attempt is refused while YAML is
    // applied and must keep the prediction, otherwise the second would have nothing to accept.
    store.tabCompletePredictionService().setCurrentPrediction(prediction);
    store.setApplyingYAML(true);
    store.toasts().clear();
    host->acceptTabCompletePrediction();
    EXPECT_FALSE(store.toasts().request()) << "refused without a toast";
    store.setApplyingYAML(false);
    EXPECT_TRUE(store.tabCompletePredictionService().currentPrediction()) << "refused while YAML applies";
    EXPECT_TRUE(sounds.isEmpty());

    host->acceptTabCompletePrediction();
    // Exact comparison works because the expected value repeats the sum that was put into the
    // action.
    EXPECT_EQ(store.segment(last.id)->targetStart, last.targetStart + 2);
    EXPECT_EQ(sounds, QStringList{QStringLiteral("Pop")});
    EXPECT_FALSE(store.tabCompletePredictionService().expectingCascadeEvaluate);
    bool moved = false;
    for (const TimelineTrackSnapshot &lane : host->latestSnapshot().tracks)
        for (const TimelineSegmentSnapshot &segment : lane.segments)
            moved |= segment.id == last.id && segment.start == last.targetStart + 2;
    EXPECT_TRUE(moved) << "the lanes were refreshed";
}

TEST_F(TimelineHostTest, ADismissedPredictionComesBackOnce)
{
    // Nothing has been dismissed yet, so there is nothing to bring back. The last call returns
    // false for a like reason: a successful restore uses up the dismissed prediction.
    EXPECT_FALSE(host->restoreDismissedTabCompletePrediction());
    TabCompletePrediction prediction;
    prediction.id = QUuid::createUuid();
    store.tabCompletePredictionService().setCurrentPrediction(prediction);
    store.tabCompletePredictionService().dismissCurrentPrediction();
    EXPECT_TRUE(host->restoreDismissedTabCompletePrediction());
    EXPECT_EQ(store.tabCompletePredictionService().currentPrediction()->id, prediction.id);
    EXPECT_FALSE(host->restoreDismissedTabCompletePrediction());
}

// ---- The duration check of the store, on a project held in memory --------------------------------------

TEST(TimelineHostDurationTest, TheStoredDurationCountsOnlyWhenTheStoreSaysSo)
{
    struct Case {
        const char *name;
        double savedTracksEnd;
        double expected;
    };
    // The stored duration of 30 is used only if the saved tracks end where the live ones do. Saved
    // and live both ending at 12 gives 30; saved at 14 against live at 12 gives the live end, 12.
    for (const Case &c : {Case{"the saved tracks end with the live ones", 12, 30}, Case{"the saved tracks end later", 14, 12}}) {
        SCOPED_TRACE(c.name);
        EditorStore store;
        auto projectHost = std::make_shared<FakeProjectHost>();
        projectHost->project = Project::newEmpty(QStringLiteral("Durations"));
        projectHost->project->draft.duration = 30;
        SegmentModel saved;
        saved.id = QUuid::createUuid();
        saved.trackName = QStringLiteral("Main");
        saved.duration = c.savedTracksEnd;
        projectHost->project->draft.timeline.tracks = {
            TrackRowModel::make(QUuid::createUuid(), AssetModelType::video, QStringLiteral("Main"), 0, std::nullopt,
                                {SegmentModel::make(saved)})};
        store.project().setProjectHost(projectHost);
        // Live is a copy of saved, so only the duration sets the two clips apart. The tracks
        // around them get different ids, so the comparison cannot depend on track ids.
        SegmentModel live = saved;
        live.duration = 12;
        store.setTracks({TrackRowModel::make(QUuid::createUuid(), AssetModelType::video, QStringLiteral("Main"), 0,
                                             std::nullopt, {live})});
        TimelineHost host(store);
        host.refreshSnapshot();
        EXPECT_DOUBLE_EQ(host.latestSnapshot().projectDuration, c.expected);
    }
    // A store without tracks or a project falls back to a duration of 10 and the empty projection,
    // not to 0.
    EditorStore empty;
    TimelineHost host(empty);
    host.refreshSnapshot();
    EXPECT_TRUE(host.latestSnapshot().tracks.isEmpty());
    EXPECT_EQ(host.latestSnapshot().projectDuration, 10);
    EXPECT_EQ(host.latestSnapshot().storyProjection, TimelineStoryProjection::empty());
}

TEST(TimelineHostDurationTest, TheSidebarFollowsTheLookAndTheDisablingFlagWins)
{
    EditorStore store;
    // One host serves all cases, so the look must be read again on each build and not kept from
    // construction.
    TimelineHost host(store);
    struct Case {
        const char *name;
        QStringList arguments;
        double sidebar;
    };
    // The sidebar is 0 wide in the magnetic look and 100 otherwise; with both flags present the
    // result is 100, even though the enabling flag comes first.
    const Case cases[] = {
        {"enabled", magneticLook, 0},
        {"disabled", classicLook, 100},
        {"both", {QStringLiteral("quorvel"), QStringLiteral("--enable-magnetic-timeline-reskin"),
                  QStringLiteral("--disable-magnetic-timeline-reskin")}, 100},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const LaunchEnvironment::ScopedOverride look(c.arguments, std::nullopt);
        EXPECT_EQ(host.buildSnapshot({}).sidebarWidth, c.sidebar);
    }
}

} // namespace
