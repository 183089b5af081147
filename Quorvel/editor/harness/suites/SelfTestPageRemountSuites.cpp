/*
 * Opens the real editor page on a small project and drives it through the store, the undo history,
 * the toast calls, posted notifications and the testing hooks that the page and its inspectors
 * fill. The usual course is to change something, poll until the store or the hook shows it, and
 * then check the details. A hook's functions may be unset while no inspector is mounted, so wait
 * conditions test a function before calling it. Tests hold references into the opened page's
 * context and harness, so the opened object has to stay alive to the end of the test.
 */
#include "Quorvel/editor/harness/suites/SelfTestSuites.h"

#include "Quorvel/editor/harness/diagnostics/EditorLifecycleDiagnosticsSupport.h"
#include "shared/config/SelfTestExpect.h"
#include "Quorvel/editor/ui/chrome/ToastView.h"
#include "Quorvel/editor/ui/inspector/TrackRowInspectorTestingHook.h"
#include "Quorvel/editor/ui/segment-inspector/shell/SegmentInspectorTestingHook.h"
#include "Quorvel/editor/ui/editor-page/EditorPageToast.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/EventLoopTurn.h"
#include "platform/foundation/ManualClock.h"


#include <cmath>

namespace quorvel::SelfTestSuites {

namespace {

namespace Expect = SelfTestExpect;
namespace Lifecycle = EditorLifecycleDiagnosticsSupport;
using EditorLifecycleDiagnosticsSupport::HostedEditorPageHarness;
using EditorLifecycleDiagnosticsSupport::LifecycleContext;

// These two fill the fixture clips. The tests tell clips apart by id, start time and track and do
// not read the colours back.
const QColor remountSuiteGreen(0x30, 0xc0, 0x40);
const QColor remountSuiteViolet(0x90, 0x40, 0xe0);

// The real editor page over a project of a green and a violet clip, two seconds each, once the
// page has taken the project and filled its testing hook.
using RemountSuitePage = Lifecycle::HostedPageProject;

// Extra clips are appended after the fixed two, so on the main track green starts at 0 s and
// violet at 2 s. The tests rely on those starts to recognise a clip.
QCoro::Task<RemountSuitePage> remountSuiteOpenPage(QString draftName, QList<Lifecycle::FixtureClip> more = {})
{
    // Passes on the task of openOnEditorPage() without being a coroutine itself, so there is no
    // frame here that would have to outlive the call.
    return Lifecycle::openOnEditorPage(std::move(draftName),
                                       QList<Lifecycle::FixtureClip>{{remountSuiteGreen, 2}, {remountSuiteViolet, 2}} + more);
}

// The page of remountSuiteOpenPage once its testing hook reports the toast.
QCoro::Task<RemountSuitePage> remountSuiteOpenToastPage(QString draftName)
{
    QCoro::Task<RemountSuitePage> opening = remountSuiteOpenPage(std::move(draftName));
    RemountSuitePage opened = co_await opening;
    // The wait condition gets its own shared pointer to the hook, so it does not depend on the
    // opened page object.
    const std::shared_ptr<EditorPage::TestingHook> hook = opened.harness->testingHook;
    // bool() asks whether the function has been set, not whether a toast is showing; a fresh page
    // has none to show.
    QCoro::Task<> filled = Lifecycle::expectEventually([hook] { return bool(hook->currentToastVisible); },
                                                       QStringLiteral("the page never filled its testing hook"));
    co_await filled;
    co_return opened;
}

// Moves a manual clock on; the timers it fires have hopped home once the next turn comes.
QCoro::Task<> remountSuiteStep(ManualClock &clock, std::chrono::milliseconds by)
{
    // The clock is held by reference across the suspension, so the caller has to keep it alive
    // until the task has ended.
    clock.advance(by);
    QCoro::Task<> turn = nextEventLoopTurn();
    co_await turn;
}

// Counted from the clock's own epoch, so a single value says nothing; the toast test uses the
// difference of two. Fractions of a millisecond are cut off.
qint64 remountSuiteMilliseconds(const ManualClock &clock)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(clock.now().time_since_epoch()).count();
}

// Brings the inspector tab forward and then sets both halves of the selection, the timeline
// element and the set of segment ids, so that the two name the same clip.
void remountSuiteSelectSegment(EditorStore &store, const QUuid &id)
{
    store.setInspectorTab(EditorStore::InspectorTab::inspector);
    store.selection().setSelectedTimelineElement(TimelineSelection::segment(id));
    store.selection().setSelectedSegmentIDs({id});
}

// True once an inspector has filled the hook and shows a clip with this start. With no function
// set it gives false without calling it, which makes it usable as a wait condition. Starts are
// doubles, hence the small tolerance.
bool remountSuiteShowsStart(const SegmentInspectorTestingHook &hook, double start)
{
    return hook.currentTargetStart && std::abs(hook.currentTargetStart() - start) < 1e-6;
}

} // namespace

// Selecting another clip on the editor page makes a new segment inspector for it: the page's
// inspector hook follows the new clip under a new installation, and an empty selection empties it.
std::vector<TestCase> InspectorSegmentSwitchingRemountTests()
{
    return {
        {QStringLiteral("testSelectingAnotherClipRemountsTheInspectorOnIt"),
         []() -> QCoro::Task<> {
             QCoro::Task<RemountSuitePage> opening = remountSuiteOpenPage(QStringLiteral("EditorLifecycleHosted-SegmentRemount"));
             const RemountSuitePage opened = co_await opening;
             EditorStore &store = opened.context->store;
             const std::shared_ptr<SegmentInspectorTestingHook> hook = opened.harness->testingHook->segmentInspector;
             Expect::that(hook != nullptr, QStringLiteral("the page has no segment inspector hook"));
             // Copies of the clips in timeline order: index 0 is green at 0 s, index 1 is violet
             // at 2 s.
             const QList<SegmentModel> clips = Lifecycle::clipsOnTrack(store);

             remountSuiteSelectSegment(store, clips[0].id);
             QCoro::Task<> first = Lifecycle::expectEventually([&] { return remountSuiteShowsStart(*hook, 0); },
                                                               QStringLiteral("the inspector never showed the first clip"));
             co_await first;
             // Copied out, because the next inspector writes its own token into the same hook.
             const std::optional<QUuid> firstToken = hook->installationToken;
             Expect::that(firstToken.has_value(), QStringLiteral("the first inspector left no token"));

             remountSuiteSelectSegment(store, clips[1].id);
             QCoro::Task<> second = Lifecycle::expectEventually([&] { return remountSuiteShowsStart(*hook, 2); },
                                                                QStringLiteral("the inspector never showed the second clip"));
             co_await second;
             // The start of 2 s could also come from the old inspector pointed at a new clip. A
             // changed token shows that another one was installed.
             Expect::that(hook->installationToken.has_value() && hook->installationToken != firstToken,
                          QStringLiteral("the second clip's inspector is the first one's"));

             // Back to the first clip: a third inspector, on the first clip again.
             const std::optional<QUuid> secondToken = hook->installationToken;
             remountSuiteSelectSegment(store, clips[0].id);
             // The token is part of the wait condition here, so the wait goes on until the start
             // and the new installation are both there.
             QCoro::Task<> again = Lifecycle::expectEventually(
                 [&] { return remountSuiteShowsStart(*hook, 0) && hook->installationToken != secondToken; },
                 QStringLiteral("the inspector never came back to the first clip"));
             co_await again;

             // Both halves of the selection are cleared, mirroring remountSuiteSelectSegment(), so
             // that neither still names a clip.
             store.selection().setSelectedTimelineElement(std::nullopt);
             store.selection().setSelectedSegmentIDs({});
             QCoro::Task<> emptied = Lifecycle::expectEventually([&] { return hook->isEmpty(); },
                                                                 QStringLiteral("the hook still drives a gone inspector"));
             co_await emptied;
         }},
    };
}

// The same for tracks: selecting another track's row makes its own track inspector.
std::vector<TestCase> TrackRowInspectorSwitchingRemountTests()
{
    return {
        {QStringLiteral("testSelectingAnotherTrackRemountsTheTrackInspectorOnIt"),
         []() -> QCoro::Task<> {
             // The third value of a fixture clip names its track, so this project has a B-roll
             // track with one clip next to the main track with two.
             QCoro::Task<RemountSuitePage> opening = remountSuiteOpenPage(
                 QStringLiteral("EditorLifecycleHosted-TrackRemount"), {{remountSuiteGreen, 3, QStringLiteral("B-roll")}});
             const RemountSuitePage opened = co_await opening;
             EditorStore &store = opened.context->store;
             const std::shared_ptr<TrackRowInspectorTestingHook> hook = opened.harness->testingHook->trackRowInspector;
             Expect::that(hook != nullptr, QStringLiteral("the page has no track inspector hook"));
             QUuid main;
             QUuid broll;
             // Any track not called B-roll is taken for the main one. An id that stays null means
             // its track was not found, which the check after the loop reports.
             for (const TrackRowModel &track : store.tracks())
                 (track.trackName == QStringLiteral("B-roll") ? broll : main) = track.id;
             Expect::that(!main.isNull() && !broll.isNull(), QStringLiteral("the project lacks a track"));

             store.setInspectorTab(EditorStore::InspectorTab::inspector);
             // Choosing a track sets the timeline element alone; there are no segment ids to go
             // with it.
             store.selection().setSelectedTimelineElement(TimelineSelection::track(main));
             QCoro::Task<> first = Lifecycle::expectEventually(
                 [&] { return hook->currentTrackName && hook->currentTrackName() == QStringLiteral("main"); },
                 QStringLiteral("the track inspector never showed the main track"));
             co_await first;
             // The two fixed clips, green and violet. Together with the single clip on B-roll, the
             // count shows that the inspector reads its own track and not the whole project.
             Expect::equal(hook->currentSegmentCount(), 2, QStringLiteral("main clips shown"));
             const std::optional<QUuid> firstToken = hook->installationToken;

             store.selection().setSelectedTimelineElement(TimelineSelection::track(broll));
             QCoro::Task<> second = Lifecycle::expectEventually(
                 [&] { return hook->currentTrackName && hook->currentTrackName() == QStringLiteral("B-roll"); },
                 QStringLiteral("the track inspector never showed the B-roll track"));
             co_await second;
             Expect::equal(hook->currentSegmentCount(), 1, QStringLiteral("B-roll clips shown"));
             // The name and the count could change within one inspector, so the token is compared
             // to show that a separate one was installed.
             Expect::that(hook->installationToken != firstToken, QStringLiteral("the B-roll inspector is the main one's"));
         }},
    };
}

// A toast asked for with a time hides after that time counted from the newest toast: one that
// replaces a shown toast restarts the time.
std::vector<TestCase> EditorPageToastTimingTests()
{
    return {
        {QStringLiteral("testANewerToastRestartsTheTimeOfTheShownOne"),
         []() -> QCoro::Task<> {
             QCoro::Task<RemountSuitePage> opening = remountSuiteOpenToastPage(QStringLiteral("EditorLifecycleHosted-ToastTiming"));
             const RemountSuitePage opened = co_await opening;
             EditorPage &page = opened.harness->page();
             const std::shared_ptr<EditorPage::TestingHook> hook = opened.harness->testingHook;
             // The toasts' times run on a clock the suite moves.
             const auto clock = std::make_shared<ManualClock>();
             // Put in place after the page has opened and before the first toast, so the toast's
             // timer is made on the manual clock. Being declared after the page, it is also taken
             // away before the page is destroyed.
             const ScopedSharedClock steppedClock(clock);

             constexpr double shownFor = 1.0;
             page.toast().present(QStringLiteral("Saved"), shownFor);
             // Half of the first toast's 1000 ms, so it must still be up when the second one
             // replaces it.
             QCoro::Task<> half = remountSuiteStep(*clock, std::chrono::milliseconds(500));
             co_await half;
             Expect::that(hook->currentToastVisible(), QStringLiteral("the first toast went before its time"));
             // Read before the second toast is presented, at 500 ms after the first, as the zero
             // point for its time.
             const qint64 secondShownAt = remountSuiteMilliseconds(*clock);
             // From here the first toast's time would end 500 ms later and the second's 1000 ms
             // later. Which of the two moments hides the toast is what the loop finds out.
             page.toast().present(QStringLiteral("Saved again"), shownFor);
             Expect::equal(hook->currentToastMessage(), QStringLiteral("Saved again"), QStringLiteral("toast text"));
             // At most 40 steps of 50 ms, 2000 ms in all, which is twice the time of the toast. A
             // toast that stays up ends the loop by its count and fails the check on hidden.
             for (int step = 0; step < 40 && hook->currentToastVisible(); ++step) {
                 QCoro::Task<> stepping = remountSuiteStep(*clock, std::chrono::milliseconds(50));
                 co_await stepping;
             }
             const bool hidden = !hook->currentToastVisible();
             const qint64 sinceSecond = remountSuiteMilliseconds(*clock) - secondShownAt;
             Expect::that(hidden, QStringLiteral("the toast never hid"));
             // The limit is 1000 - 20 = 980 ms. If the first toast's timer still counted, the
             // toast would go after about 500 ms and fail; with the time restarted it goes at
             // about 1000 ms.
             Expect::that(sinceSecond >= qint64(shownFor * 1000) - 20,
                          QStringLiteral("the toast hid %1 ms after the newer one, before its time").arg(sinceSecond));

             // A toast without a time stays up.
             page.toast().present(QStringLiteral("Working"), 0);
             // 1500 ms is more than the time of the toasts above, so a timer left over from them
             // would also show up here by hiding this toast.
             QCoro::Task<> wait = remountSuiteStep(*clock, std::chrono::milliseconds(1500));
             co_await wait;
             Expect::that(hook->currentToastVisible(), QStringLiteral("a toast without a time hid by itself"));
         }},
    };
}

// Undo and redo on the page around the inspector's own edits: the page's undo state follows, an
// undo that removes the inspected clip empties the inspector, a redo brings the edit back.
std::vector<TestCase> UndoRedoInspectorEdgeCaseTests()
{
    return {
        {QStringLiteral("testUndoingTheInspectedClipsArrivalEmptiesTheInspectorAndRedoRefillsIt"),
         []() -> QCoro::Task<> {
             QCoro::Task<RemountSuitePage> opening = remountSuiteOpenPage(QStringLiteral("EditorLifecycleHosted-UndoEdge"));
             const RemountSuitePage opened = co_await opening;
             EditorStore &store = opened.context->store;
             const std::shared_ptr<EditorPage::TestingHook> page = opened.harness->testingHook;
             const std::shared_ptr<SegmentInspectorTestingHook> hook = page->segmentInspector;
             // Checks that the function is there, not what it returns. The first call to it comes
             // after this wait.
             QCoro::Task<> filled = Lifecycle::expectEventually([&] { return bool(page->currentCanUndo); },
                                                                QStringLiteral("the page never filled its testing hook"));
             co_await filled;
             // Opening the project must leave no undo steps behind, because the test later expects
             // exactly its own two edits to empty the history.
             Expect::that(!page->currentCanUndo() && !page->currentCanRedo(), QStringLiteral("undo state of a fresh page"));

             // A copy of the violet clip at 4 s, then its inspector's crop.
             SegmentModel copy = Lifecycle::clipsOnTrack(store)[1];
             // The copy still carries the violet clip's id. Without a new one, looking up a
             // segment by id could not tell the two apart.
             copy.id = QUuid::createUuid();
             // Green covers 0 to 2 s and violet 2 to 4 s, so the copy goes directly behind them.
             // No other clip starts at 4, so that start identifies it in the hook.
             copy.targetStart = 4;
             store.segmentEdits().rippleAddSegment(copy, store.tracks().first().id, QStringLiteral("Add Clip"));
             remountSuiteSelectSegment(store, copy.id);
             // The crop function is waited for along with the start, since the test goes on to
             // work the crop through this hook.
             QCoro::Task<> shown = Lifecycle::expectEventually(
                 [&] { return remountSuiteShowsStart(*hook, 4) && bool(hook->triggerCropCommit); },
                 QStringLiteral("the inspector never showed the new clip"));
             co_await shown;
             hook->triggerCropToggle();
             Expect::that(hook->currentCropEnabled(), QStringLiteral("the crop switch did not turn on"));
             const SegmentCropRect cropped{0.25, 0.25, 0.75, 0.75};
             // The second undo step, after the added clip. Selecting the clip and turning on the
             // crop switch must not add steps of their own, or the two undos below would not empty
             // the history.
             hook->triggerCropCommit(cropped);
             QCoro::Task<> stored = Lifecycle::expectEventually(
                 [&] { return store.segment(copy.id) && store.segment(copy.id)->cropRect == cropped; },
                 QStringLiteral("the crop never reached the store"));
             co_await stored;
             Expect::that(page->currentCanUndo(), QStringLiteral("nothing to undo after two edits"));

             store.history().undo(); // the crop
             // The clip itself is still there after this undo, so its inspector stays mounted and
             // has to follow the store back to the full frame.
             QCoro::Task<> uncropped = Lifecycle::expectEventually(
                 [&] { return hook->currentCropRect && hook->currentCropRect().isFullFrame(); },
                 QStringLiteral("the inspector kept the undone crop"));
             co_await uncropped;
             store.history().undo(); // the clip itself
             // Waits for the store and the hook together: the clip has to be gone and the
             // inspector must have let go of it.
             QCoro::Task<> gone = Lifecycle::expectEventually(
                 [&] { return !store.segment(copy.id) && !remountSuiteShowsStart(*hook, 4); },
                 QStringLiteral("the inspector still shows a clip the undo removed"));
             co_await gone;
             Expect::that(page->currentCanRedo(), QStringLiteral("nothing to redo after the undos"));
             // This holds only if the test has made two undo steps and no more.
             Expect::that(!page->currentCanUndo(), QStringLiteral("an undo left after undoing everything"));

             // The redos run in the order of the edits, first the clip and then its crop, which
             // needs the clip to exist. The wait below covers both, since it looks for the clip
             // with its crop.
             store.history().redo();
             store.history().redo();
             QCoro::Task<> back = Lifecycle::expectEventually(
                 [&] { return store.segment(copy.id) && store.segment(copy.id)->cropRect == cropped; },
                 QStringLiteral("the redos did not bring the cropped clip back"));
             co_await back;
             Expect::that(!page->currentCanRedo(), QStringLiteral("a redo left after redoing everything"));
         }},
    };
}

// Toasts that reach the page from elsewhere in the application: a posted toast notification
// with a message shows it on the page; one without a message, or with an empty one, shows nothing.
std::vector<TestCase> EditorPageToastDiagnosticsTests()
{
    return {
        {QStringLiteral("testAPostedToastIsShownAndOneWithoutAMessageIsNot"),
         []() -> QCoro::Task<> {
             QCoro::Task<RemountSuitePage> opening = remountSuiteOpenToastPage(QStringLiteral("EditorLifecycleHosted-ToastPosted"));
             const RemountSuitePage opened = co_await opening;
             EditorPage &page = opened.harness->page();
             const std::shared_ptr<EditorPage::TestingHook> hook = opened.harness->testingHook;
             NotificationCenter &center = NotificationCenter::defaultCenter();
             struct Post {
                 QString name;
                 QVariantMap userInfo;
             };
             // The last entry is the subtle one: a QVariant holding 42 would convert to the text
             // "42", so the receiver has to look at the type and not simply call toString().
             const QList<Post> ignored{
                 {QStringLiteral("without a message"), {}},
                 {QStringLiteral("an empty message"), {{QStringLiteral("message"), QString()}}},
                 {QStringLiteral("a message that is no text"), {{QStringLiteral("message"), 42}}},
             };
             for (const Post &post : ignored) {
                 center.post(EditorPage::toastNotification, post.userInfo);
                 // No wait is needed to show that nothing happened: the check after the valid post
                 // below also reads the hook at once, so a toast would be visible there when
                 // post() returns.
                 Expect::that(!hook->currentToastVisible(), post.name + QStringLiteral(" showed a toast"));
             }
             center.post(EditorPage::toastNotification, {{QStringLiteral("message"), QStringLiteral("Export finished")}});
             Expect::that(hook->currentToastVisible(), QStringLiteral("the posted toast is not shown"));
             Expect::equal(hook->currentToastMessage(), QStringLiteral("Export finished"), QStringLiteral("toast text"));
             // The hook knows of the toast at once, but its view may be made and shown later, so
             // the view is polled.
             QCoro::Task<> drawn = Lifecycle::expectEventually(
                 [&] { return page.toast().view() && page.toast().view()->isVisible(); }, QStringLiteral("the toast never appeared"));
             co_await drawn;
             // A posted toast hides by itself.
             QCoro::Task<bool> hiding = Lifecycle::waitUntil([&] { return !hook->currentToastVisible(); }, 10'000);
             // No manual clock is installed in this test, so nothing here moves the time on: the
             // toast has to run out by its own timer within the limit given to the wait.
             const bool hidden = co_await hiding;
             Expect::that(hidden, QStringLiteral("the posted toast never hid"));
         }},
    };
}

// A sequence of inspector edits on one clip, each its own undo step: crop, then zoom; undone
// last first, each undo seen by the inspector, and the clip on disk as the last state left it.
std::vector<TestCase> SegmentInspectorSequenceDiagnosticsTests()
{
    return {
        {QStringLiteral("testEditsUndoLastFirstAndTheDiskKeepsWhatIsLeft"),
         []() -> QCoro::Task<> {
             QCoro::Task<RemountSuitePage> opening = remountSuiteOpenPage(QStringLiteral("EditorLifecycleHosted-InspectorSequence"));
             const RemountSuitePage opened = co_await opening;
             EditorStore &store = opened.context->store;
             const std::shared_ptr<SegmentInspectorTestingHook> hook = opened.harness->testingHook->segmentInspector;
             // A copy from before the edits. Its id is what the rest of the test uses; the current
             // values are read from the store.
             const SegmentModel clip = Lifecycle::clipsOnTrack(store)[0];
             remountSuiteSelectSegment(store, clip.id);
             // The crop and zoom functions are waited for together with the start, so the edits
             // below find them set.
             QCoro::Task<> shown = Lifecycle::expectEventually(
                 [&] { return remountSuiteShowsStart(*hook, 0) && bool(hook->triggerCropCommit) && bool(hook->triggerZoomToggle); },
                 QStringLiteral("the inspector never showed the clip"));
             co_await shown;

             hook->triggerCropToggle();
             Expect::that(hook->currentCropEnabled(), QStringLiteral("the crop switch did not turn on"));
             const SegmentCropRect cropped{0.1, 0.1, 0.9, 0.9};
             hook->triggerCropCommit(cropped);
             // The result is used without a check for a missing clip, because no step of this test
             // removes it; the undo test above does remove its clip and has to check.
             QCoro::Task<> croppedInStore = Lifecycle::expectEventually(
                 [&] { return store.segment(clip.id)->cropRect == cropped; }, QStringLiteral("the crop never reached the store"));
             co_await croppedInStore;
             hook->triggerZoomToggle();
             // Switching the zoom on and committing it must make up one undo step, since the
             // single undo below has to take the zoom away and leave the crop.
             hook->triggerZoomCommit();
             QCoro::Task<> zoomed = Lifecycle::expectEventually(
                 [&] { return store.segment(clip.id)->zoomDuration.has_value(); }, QStringLiteral("the zoom never reached the store"));
             co_await zoomed;

             store.history().undo();
             // The inspector and the store are both waited for, as the view may follow the store
             // with a delay.
             QCoro::Task<> unzoomed = Lifecycle::expectEventually(
                 [&] { return !hook->currentZoomEnabled() && !store.segment(clip.id)->zoomDuration; },
                 QStringLiteral("the first undo did not take the zoom back"));
             co_await unzoomed;
             // Shows that crop and zoom were recorded separately: the undo of the later edit must
             // not reach the earlier one.
             Expect::that(store.segment(clip.id)->cropRect == cropped, QStringLiteral("the first undo took the crop too"));
             Expect::that(hook->currentCropRect() == cropped, QStringLiteral("the inspector lost the crop"));

             // Saved after the undo, so the file must hold the crop without the zoom. A zoom on
             // disk would mean that an outdated state was written.
             QCoro::Task<> saving = opened.context->save();
             co_await saving;
             QCoro::Task<Project> reading = opened.context->reopened();
             const Project reopened = co_await reading;
             // Looked up by id in the project read back from disk, not in the open store, so the
             // id has to survive saving and loading. The check below covers a clip that was not
             // found.
             const std::optional<SegmentModel> onDisk = Lifecycle::segmentIn(reopened, clip.id);
             Expect::that(onDisk && onDisk->cropRect == cropped && !onDisk->zoomDuration,
                          QStringLiteral("the clip on disk is not cropped without a zoom"));

             // The crop's undo step dates from before the save, so this also requires that saving
             // leaves the history in place.
             store.history().undo();
             QCoro::Task<> uncropped = Lifecycle::expectEventually(
                 [&] { return hook->currentCropRect().isFullFrame(); }, QStringLiteral("the second undo did not take the crop back"));
             co_await uncropped;
         }},
    };
}

} // namespace quorvel::SelfTestSuites
