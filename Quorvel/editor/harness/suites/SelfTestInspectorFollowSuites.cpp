/*
 * Four cases drive a hosted inspector through its testing hook and check that it agrees with the
 * editor store and, in two of them, with the project read back from disk. Control runs the same
 * way in each: open the two-clip project, host a harness on the store, wait for the hook to be
 * filled, then edit and poll until the effect shows. Edits start on either side, some in the store
 * and some through the hook, so both directions are covered. The segment cases must select their
 * clip before hosting the inspector, while the track cases need no selection. Later edits build on
 * earlier ones, so the waits between them have to stay in order.
 */
#include "Quorvel/editor/harness/suites/SelfTestSuites.h"

#include "Quorvel/editor/harness/diagnostics/InspectorDiagnosticsSupport.h"
#include "shared/config/SelfTestExpect.h"

#include "platform/foundation/EventLoopTurn.h"

#include <cmath>

namespace quorvel::SelfTestSuites {

namespace {

namespace Expect = SelfTestExpect;
namespace Lifecycle = EditorLifecycleDiagnosticsSupport;
using EditorLifecycleDiagnosticsSupport::FixtureClip;
using EditorLifecycleDiagnosticsSupport::LifecycleContext;

// Red is listed first and teal second, so in the cases index 0 of the clips on the track means red
// and index 1 means teal.
const QColor followSuiteRed(0xe0, 0x30, 0x30);
const QColor followSuiteTeal(0x20, 0xb0, 0xa0);

// Compares with an absolute tolerance, because times may pick up rounding on their way through the
// store: 5 and 5.0000005 match, 5 and 5.00001 do not. NaN matches nothing.
bool followSuiteNear(double a, double b) { return std::abs(a - b) < 1e-6; }

// A project of a red and a teal clip on the main track, two seconds each, loaded into the store.
QCoro::Task<std::shared_ptr<LifecycleContext>> followSuiteOpen(QString draftName)
{
    // The clips lie end to end, red over 0 to 2 and teal over 2 to 4. The cases below count on
    // these numbers, so a changed length or order here changes their expected values.
    return Lifecycle::openInStore(std::move(draftName), {{followSuiteRed, 2}, {followSuiteTeal, 2}});
}

// The inspector follows the store only while its clip is the selected one, as on the page.
void followSuiteSelect(EditorStore &store, const QUuid &id)
{
    // The selected element and the set of selected IDs are separate settings in the store, so both
    // are written to name the same clip, and the Inspector tab is opened with them.
    store.selection().setSelectedTimelineElement(TimelineSelection::segment(id));
    store.selection().setSelectedSegmentIDs({id});
    store.setInspectorTab(EditorStore::InspectorTab::inspector);
}

// Polls until `filled` returns true. A hook's entries test as false until the inspector sets them,
// so a case must wait here before it calls one.
QCoro::Task<> followSuiteHookFilled(const std::function<bool()> &filled)
{
    QCoro::Task<> waiting = Lifecycle::expectEventually(filled, QStringLiteral("the inspector never filled its testing hook"));
    co_await waiting;
}

} // namespace

// The segment inspector follows what happens to its clip in the store: a move, a retime and
// their undos show in it without the inspector being made again.
std::vector<TestCase> SegmentInspectorObservationDiagnosticsTests()
{
    return {
        {QStringLiteral("testTheInspectorFollowsItsClipsMovesRetimesAndUndos"),
         []() -> QCoro::Task<> {
             QCoro::Task<std::shared_ptr<LifecycleContext>> opening =
                 followSuiteOpen(QStringLiteral("EditorLifecycleHosted-InspectorFollow"));
             const std::shared_ptr<LifecycleContext> context = co_await opening;
             EditorStore &store = context->store;
             // A copy taken before any edit: it keeps the start of 2 however the store changes,
             // and after the harness is built only its ID is used.
             const SegmentModel teal = Lifecycle::clipsOnTrack(store)[1];
             // Selected before the harness is built, so the inspector is already on the selected
             // clip when it first appears.
             followSuiteSelect(store, teal.id);
             HostedInspectorHarness harness(store, teal);
             const std::shared_ptr<SegmentInspectorView::TestingHook> hook = harness.testingHook;
             // Only this one entry is waited for, yet the case also calls the duration entry, so
             // it relies on the inspector filling its hook in one go.
             QCoro::Task<> filled = followSuiteHookFilled([&] { return bool(hook->currentTargetStart); });
             co_await filled;
             // The address is kept for the last check: a view made again during the edits would
             // show up there as a different object.
             const SegmentInspectorView *view = &harness.view();
             Expect::that(followSuiteNear(hook->currentTargetStart(), 2), QStringLiteral("start shown"));
             Expect::that(followSuiteNear(hook->currentDurationSeconds(), 2), QStringLiteral("duration shown"));

             // Teal moves from 2 to 5 on its own track, leaving a gap after red, which ends at 2.
             // The result is checked at once so that a refused move is reported as such and not as
             // an inspector that failed to follow.
             Expect::that(store.moves().moveSegment(teal.id, store.tracks().first().id, 5), QStringLiteral("the move was refused"));
             QCoro::Task<> moved = Lifecycle::expectEventually([&] { return followSuiteNear(hook->currentTargetStart(), 5); },
                                                               QStringLiteral("the inspector kept the old start"));
             co_await moved;
             // The shown duration has to drop from 2 to 1. No result is checked here, so a retime
             // that did not happen surfaces as the wait below failing.
             store.timing().updateSegmentTiming(teal.id, 0, 1, 1);
             QCoro::Task<> retimed = Lifecycle::expectEventually(
                 [&] { return followSuiteNear(hook->currentDurationSeconds(), 1); },
                 QStringLiteral("the inspector kept the old duration"));
             co_await retimed;

             // Undo takes the latest edit first, so the retime goes before the move: the duration
             // returns from 1 to 2 while the start is still 5.
             store.history().undo();
             QCoro::Task<> untimed = Lifecycle::expectEventually(
                 [&] { return followSuiteNear(hook->currentDurationSeconds(), 2); },
                 QStringLiteral("the undone retime stayed in the inspector"));
             co_await untimed;
             // The second undo must reach the move and bring the start from 5 back to 2. Had the
             // retime been recorded as more than one step, this undo would still be working on it
             // and the wait would fail.
             store.history().undo();
             QCoro::Task<> unmoved = Lifecycle::expectEventually([&] { return followSuiteNear(hook->currentTargetStart(), 2); },
                                                                 QStringLiteral("the undone move stayed in the inspector"));
             co_await unmoved;
             Expect::that(&harness.view() == view, QStringLiteral("the inspector was made again"));
         }},
    };
}

// Zoom on a clip from the segment inspector: the toggle shows the controls, the commit reaches
// the project on disk, the undo takes it back out of the inspector and the store.
std::vector<TestCase> ZoomPanInspectorRegressionTests()
{
    return {
        {QStringLiteral("testZoomToggleAndCommitReachTheSavedProjectAndUndoTakesThemBack"),
         []() -> QCoro::Task<> {
             QCoro::Task<std::shared_ptr<LifecycleContext>> opening =
                 followSuiteOpen(QStringLiteral("EditorLifecycleHosted-InspectorZoom"));
             const std::shared_ptr<LifecycleContext> context = co_await opening;
             EditorStore &store = context->store;
             const SegmentModel red = Lifecycle::clipsOnTrack(store)[0];
             followSuiteSelect(store, red.id);
             HostedInspectorHarness harness(store, red);
             const std::shared_ptr<SegmentInspectorView::TestingHook> hook = harness.testingHook;
             QCoro::Task<> filled = followSuiteHookFilled([&] { return bool(hook->triggerZoomToggle); });
             co_await filled;
             // The toggle flips the current state, so the case has to start from off. Starting
             // from on, the same call would hide the controls.
             Expect::that(!hook->currentZoomEnabled() && !hook->currentZoomControlsVisible(),
                          QStringLiteral("zoom on before the toggle"));

             hook->triggerZoomToggle();
             QCoro::Task<> shown = Lifecycle::expectEventually(
                 [&] { return hook->currentZoomEnabled() && hook->currentZoomControlsVisible(); },
                 QStringLiteral("the toggle showed no zoom controls"));
             co_await shown;
             // No zoom values are set first: the commit uses what the inspector holds after the
             // toggle, which is why the checks ask only for a duration above zero and not for a
             // certain number.
             hook->triggerZoomCommit();
             QCoro::Task<> stored = Lifecycle::expectEventually(
                 [&] {
                     // The clip is looked up again on each poll, since an earlier copy would not
                     // show the commit. A missing clip or an unset duration counts as not yet
                     // there, and polling goes on.
                     const std::optional<SegmentModel> segment = store.segment(red.id);
                     return segment && segment->zoomDuration && *segment->zoomDuration > 0;
                 },
                 QStringLiteral("the committed zoom never reached the store"));
             co_await stored;
             // Both optionals are read without a test here, which rests on the wait above having
             // seen the clip with a zoom duration.
             Expect::that(followSuiteNear(hook->currentZoomDurationSeconds(), *store.segment(red.id)->zoomDuration),
                          QStringLiteral("the inspector's zoom duration is not the store's"));

             // The save has to finish before the project is read back, or the file would still
             // hold the state from before the zoom.
             QCoro::Task<> saving = context->save();
             co_await saving;
             QCoro::Task<Project> reading = context->reopened();
             const Project reopened = co_await reading;
             // Found by ID and not by position, so the check also needs clip IDs to survive the
             // save.
             const std::optional<SegmentModel> onDisk = Lifecycle::segmentIn(reopened, red.id);
             Expect::that(onDisk && onDisk->zoomDuration && *onDisk->zoomDuration > 0,
                          QStringLiteral("the reopened clip has no zoom"));
             // The second clip was never zoomed. Its unset duration shows that the commit was
             // written to the inspected clip alone.
             const std::optional<SegmentModel> other = Lifecycle::segmentIn(reopened, Lifecycle::clipsOnTrack(store)[1].id);
             Expect::that(other && !other->zoomDuration, QStringLiteral("the other clip got a zoom too"));

             // The toggle and the commit are each one step at most: two undos take the zoom away.
             for (int step = 0; step < 2 && store.segment(red.id)->zoomDuration; ++step) {
                 // The loop condition is tested before each undo. If only the commit stored a
                 // zoom, one undo clears it and the loop stops, leaving older history alone; if
                 // the toggle was a step that stored one as well, the second undo takes that too.
                 store.history().undo();
                 // Gives work queued by the undo a turn of the event loop before the condition
                 // reads the store again.
                 QCoro::Task<> turn = nextEventLoopTurn();
                 co_await turn;
             }
             // The inspector may catch up later than the store, so it is polled, while the store
             // is then checked directly. A zoom that outlasted both undos fails here or on the
             // next check.
             QCoro::Task<> undone = Lifecycle::expectEventually([&] { return !hook->currentZoomEnabled(); },
                                                                QStringLiteral("the inspector kept the undone zoom"));
             co_await undone;
             Expect::that(!store.segment(red.id)->zoomDuration, QStringLiteral("the store kept the undone zoom"));
         }},
    };
}

// Renaming a track from its inspector reaches every clip of it, another inspector of the same
// track and the saved project.
std::vector<TestCase> TrackRowInspectorMutationPropagationTests()
{
    return {
        {QStringLiteral("testARenameReachesEveryClipTheOtherInspectorAndTheDisk"),
         []() -> QCoro::Task<> {
             QCoro::Task<std::shared_ptr<LifecycleContext>> opening =
                 followSuiteOpen(QStringLiteral("EditorLifecycleHosted-TrackPropagation"));
             const std::shared_ptr<LifecycleContext> context = co_await opening;
             EditorStore &store = context->store;
             // Hosted on the first track, which holds both clips. It stays alive to the end of the
             // case, because the second rename is checked through it.
             HostedTrackInspectorHarness harness(store, store.tracks().first());
             const std::shared_ptr<TrackRowInspectorView::TestingHook> hook = harness.testingHook;
             QCoro::Task<> filled = followSuiteHookFilled([&] { return bool(hook->triggerRenameStart); });
             co_await filled;

             // A rename takes three calls in this order: open the edit, give the new name, commit
             // it.
             hook->triggerRenameStart();
             hook->setProposedName(QStringLiteral("Story"));
             hook->triggerRenameCommit();
             QCoro::Task<> renamed = Lifecycle::expectEventually(
                 [&] { return store.tracks().first().trackName == QStringLiteral("Story"); },
                 QStringLiteral("the rename never reached the store"));
             co_await renamed;
             // A clip carries its own copy of the track name beside the track's, so a rename has
             // to rewrite both. The wait above looked only at the track.
             for (const SegmentModel &segment : store.tracks().first().segments)
                 Expect::equal(segment.trackName, QStringLiteral("Story"), QStringLiteral("a clip's track in the store"));
             // The loop above would also pass on a track with no clips. Finding two clips under
             // the new name rules that out.
             Expect::equal(Lifecycle::clipsOnTrack(store, QStringLiteral("Story")).size(), 2, QStringLiteral("clips on the renamed track"));

             // A second inspector of the same track sees the rename, and its own reaches the first.
             HostedTrackInspectorHarness second(store, store.tracks().first());
             const std::shared_ptr<TrackRowInspectorView::TestingHook> other = second.testingHook;
             QCoro::Task<> otherFilled = followSuiteHookFilled([&] { return bool(other->triggerRenameStart); });
             co_await otherFilled;
             // This inspector was made after the first rename, so the name it shows must come from
             // the store and not from an edit of its own.
             Expect::equal(other->currentTrackName(), QStringLiteral("Story"), QStringLiteral("name in the second inspector"));
             other->triggerRenameStart();
             other->setProposedName(QStringLiteral("Story cut"));
             other->triggerRenameCommit();
             // Waits on the first hook although the second one made the edit, so it passes only
             // when the change has travelled from one inspector to the other.
             QCoro::Task<> followed = Lifecycle::expectEventually(
                 [&] { return hook->currentTrackName() == QStringLiteral("Story cut"); },
                 QStringLiteral("the first inspector missed the second one's rename"));
             co_await followed;
             // Checked without another wait: once the first inspector shows the new name, the
             // store's clips are expected to carry it already.
             for (const SegmentModel &segment : store.tracks().first().segments)
                 Expect::equal(segment.trackName, QStringLiteral("Story cut"), QStringLiteral("a clip's track after the second rename"));

             QCoro::Task<> saving = context->save();
             co_await saving;
             QCoro::Task<Project> reading = context->reopened();
             const Project reopened = co_await reading;
             Expect::equal(reopened.draft.timeline.tracks.first().trackName, QStringLiteral("Story cut"), QStringLiteral("name on disk"));
             // The same pair as in the store, the track's name and each clip's copy, must come
             // back from the file with the second name and not the first.
             for (const SegmentModel &segment : reopened.draft.timeline.tracks.first().segments)
                 Expect::equal(segment.trackName, QStringLiteral("Story cut"), QStringLiteral("a clip's track on disk"));
         }},
    };
}

// The track inspector follows its track in the store: clips added and removed change the count
// it shows, without the inspector being made again.
std::vector<TestCase> TrackRowInspectorObservationDiagnosticsTests()
{
    return {
        {QStringLiteral("testTheInspectorCountsTheClipsOfItsTrackAsTheyChange"),
         []() -> QCoro::Task<> {
             QCoro::Task<std::shared_ptr<LifecycleContext>> opening =
                 followSuiteOpen(QStringLiteral("EditorLifecycleHosted-TrackObservation"));
             const std::shared_ptr<LifecycleContext> context = co_await opening;
             EditorStore &store = context->store;
             HostedTrackInspectorHarness harness(store, store.tracks().first());
             const std::shared_ptr<TrackRowInspectorView::TestingHook> hook = harness.testingHook;
             QCoro::Task<> filled = followSuiteHookFilled([&] { return bool(hook->currentSegmentCount); });
             co_await filled;
             // Kept for the comparison at the end, which tells an inspector that updated its count
             // from one that was replaced.
             const TrackRowInspectorView *view = &harness.view();
             Expect::equal(hook->currentSegmentCount(), 2, QStringLiteral("clips shown"));

             // A copy of the second clip serves as the new one, so it already has valid media and
             // timing. Two fields must change before it is added.
             SegmentModel copy = Lifecycle::clipsOnTrack(store)[1];
             // A fresh ID, since the copy would otherwise share one with the clip it came from and
             // a lookup by ID could not tell them apart.
             copy.id = QUuid::createUuid();
             // The second clip starts at 2 and lasts 2, so 4 is the first free time on the track
             // and the new clip follows on without overlapping.
             copy.targetStart = 4;
             store.segmentEdits().rippleAddSegment(copy, store.tracks().first().id, QStringLiteral("Add Clip"));
             QCoro::Task<> added = Lifecycle::expectEventually([&] { return hook->currentSegmentCount() == 3; },
                                                               QStringLiteral("the inspector missed the added clip"));
             co_await added;
             // One undo must remove the whole clip again and bring the shown count from 3 back to
             // 2.
             store.history().undo();
             QCoro::Task<> removed = Lifecycle::expectEventually([&] { return hook->currentSegmentCount() == 2; },
                                                                 QStringLiteral("the inspector kept the undone clip"));
             co_await removed;
             Expect::that(&harness.view() == view, QStringLiteral("the inspector was made again"));
         }},
    };
}

} // namespace quorvel::SelfTestSuites
