/*
 * Checks the segment and track inspectors by hosting each over a small project and driving it
 * through callables the view places in a testing hook. A case opens the project into a store,
 * builds the harness, waits until the hook is filled, triggers an action, and then compares hook
 * state, window pixels and store contents. The project is saved and read back so that the result
 * on disk is checked as well as the one in memory. Changes that may arrive later are polled with
 * expectEventually, so the waits have to stay between an action and the checks that rely on it.
 */
#include "Quorvel/editor/harness/suites/SelfTestSuites.h"

#include "Quorvel/editor/harness/diagnostics/InspectorDiagnosticsSupport.h"
#include "shared/config/SelfTestExpect.h"

#include <QLabel>

namespace quorvel::SelfTestSuites {

namespace {

namespace Expect = SelfTestExpect;
namespace Lifecycle = EditorLifecycleDiagnosticsSupport;
using EditorLifecycleDiagnosticsSupport::FixtureClip;
using EditorLifecycleDiagnosticsSupport::LifecycleContext;
using EditorLifecycleDiagnosticsSupport::pixelsNear;

// The clips are told apart by counting pixels near these colours, so the colours must stay far
// apart. Blue and orange differ by 208 in red (0x20 against 0xf0) and by 192 in blue (0xe0 against
// 0x20).
const QColor inspectorSuiteBlue(0x20, 0x60, 0xe0);
const QColor inspectorSuiteOrange(0xf0, 0x90, 0x20);
// The track inspector's error text.
const QColor inspectorSuiteErrorRed(220, 50, 47);


// Where `child` lies inside the grab of `view`.
QRect inspectorSuiteArea(const QWidget &view, const QWidget &child)
{
    // mapTo needs `view` to be an ancestor of `child`. A child of 300 by 120 placed at (10, 200)
    // inside the view gives QRect(10, 200, 300, 120). Callers apply this rectangle to a grab of
    // the harness window, so the view's origin has to match the grab's.
    return QRect(child.mapTo(&view, QPoint(0, 0)), child.size());
}

// Marks the extra clip that the delete case puts on its own track.
const QColor inspectorSuiteGreen(0x30, 0xc0, 0x40);

// A project of a blue and an orange clip on the main track and `more` clips after them, written
// to disk and loaded into the context's store.
QCoro::Task<std::shared_ptr<LifecycleContext>> inspectorSuiteOpen(QString draftName, QList<FixtureClip> more = {})
{
    // The two fixed clips come first, so on the main track index 0 is blue and index 1 is orange,
    // whatever `more` adds. The cases index clips by that order. This function is not a coroutine
    // itself; it hands on the task for the caller to await.
    return Lifecycle::openInStore(std::move(draftName),
                                  QList<FixtureClip>{{inspectorSuiteBlue, 2}, {inspectorSuiteOrange, 2}} + more);
}

} // namespace

// The segment inspector hosted over a project of ffmpeg clips, driven through its testing hook:
// what the user sees of the crop, what the store and the project on disk hold afterwards.
std::vector<TestCase> SegmentInspectorActionDiagnosticsTests()
{
    // The case bodies are coroutine lambdas with an empty capture list. What they use after a
    // co_await lives in the coroutine frame, not in the lambda object, which may be gone by then.
    return {
        {QStringLiteral("testCropToggleShowsTheClipAndTheCommittedCropIsSaved"),
         []() -> QCoro::Task<> {
             QCoro::Task<std::shared_ptr<LifecycleContext>> opening =
                 inspectorSuiteOpen(QStringLiteral("EditorLifecycleHosted-InspectorCrop"));
             // The context owns the store that the reference below points to. It is declared
             // before the harness, so it is destroyed after it and the hosted view does not
             // outlive its store.
             const std::shared_ptr<LifecycleContext> context = co_await opening;
             EditorStore &store = context->store;
             // This is a copy taken before any edit. It serves for the ids; the crop is later read
             // from the store again, because these copies do not change with it.
             const QList<SegmentModel> clips = Lifecycle::clipsOnTrack(store);
             store.selection().setSelectedTimelineElement(TimelineSelection::segment(clips[0].id));
             store.setInspectorTab(EditorStore::InspectorTab::inspector);
             // Declared outside the inner block so the hook outlives the harness. The last check
             // of the case needs it after the inspector has been destroyed.
             std::shared_ptr<SegmentInspectorView::TestingHook> hook;
             {
                 HostedInspectorHarness harness(store, clips[0]);
                 hook = harness.testingHook;
                 SegmentInspectorView &view = harness.view();
                 // The hook's members are empty callables until the inspector fills them in, so
                 // the wait has to come before the first trigger.
                 QCoro::Task<> hookFilled = Lifecycle::expectEventually(
                     [&] { return bool(hook->triggerCropToggle); },
                     QStringLiteral("the inspector never filled its testing hook"));
                 co_await hookFilled;
                 QWidget *cropRow = view.sectionRow(InspectorSection::crop);
                 Expect::that(cropRow != nullptr, QStringLiteral("a video clip's inspector has no crop section"));
                 // Baseline for the later pixel count: with no blue in the row now, blue found
                 // after the toggle must come from the crop editor.
                 Expect::equal(pixelsNear(harness.windowHarness.grab(), inspectorSuiteArea(view, *cropRow),
                                          inspectorSuiteBlue),
                               0, QStringLiteral("clip pixels in the crop section while the crop is off"));

                 hook->triggerCropToggle();
                 Expect::that(hook->currentCropEnabled(), QStringLiteral("the crop switch did not turn on"));
                 // The crop editor shows a still of the clip under its frame.
                 QCoro::Task<> stillShown = Lifecycle::expectEventually([&] {
                     // Window and row rectangle are taken afresh on each poll, so a row that grows
                     // when the editor opens is measured at its current size. The threshold of
                     // 2000 pixels is roughly a 45 by 45 square, well above a few stray matches.
                     return pixelsNear(harness.windowHarness.grab(), inspectorSuiteArea(view, *cropRow),
                                       inspectorSuiteBlue)
                            > 2000;
                 }, QStringLiteral("the crop editor never drew the blue clip"));
                 co_await stillShown;
                 Expect::equal(pixelsNear(harness.windowHarness.grab(), inspectorSuiteArea(view, *cropRow),
                                          inspectorSuiteOrange),
                               0, QStringLiteral("the other clip's pixels in the crop editor"));

                 // The crop must differ from the full frame. Otherwise the wait after the undo,
                 // which looks for a full frame, would pass without the undo having done anything.
                 const SegmentCropRect cropped{0.1, 0.2, 0.9, 0.8};
                 hook->triggerCropCommit(cropped);
                 QCoro::Task<> stored = Lifecycle::expectEventually([&] {
                     // The lookup returns an optional, and a missing segment makes the condition
                     // false instead of being dereferenced.
                     const std::optional<SegmentModel> segment = store.segment(clips[0].id);
                     return segment && segment->cropRect == cropped;
                 }, QStringLiteral("the committed crop never reached the store"));
                 co_await stored;
                 // With no action performed the label becomes an empty string, which fails the
                 // comparison instead of reading an unset optional.
                 Expect::equal(store.lastPerformedActionLabel().value_or(QString()), QStringLiteral("Update Crop"),
                               QStringLiteral("edit"));

                 // Saving has to finish before the project is reopened, and both come before the
                 // undo, so the file is read with the crop still in it.
                 QCoro::Task<> saving = context->save();
                 co_await saving;
                 QCoro::Task<Project> reading = context->reopened();
                 const Project reopened = co_await reading;
                 // Segments are looked up by the ids they had before saving, so this also relies
                 // on those ids surviving the round trip.
                 const std::optional<SegmentModel> first = Lifecycle::segmentIn(reopened, clips[0].id);
                 const std::optional<SegmentModel> second = Lifecycle::segmentIn(reopened, clips[1].id);
                 Expect::that(first && second, QStringLiteral("a clip is missing from the reopened project"));
                 Expect::that(first->cropRect == cropped, QStringLiteral("the reopened clip lost its crop"));
                 // An absent crop and a full-frame crop both count as uncropped, since either may
                 // stand for an untouched clip.
                 Expect::that(!second->cropRect || second->cropRect->isFullFrame(),
                              QStringLiteral("the other clip was cropped too"));

                 // One undo takes the crop back, and the inspector reads it.
                 store.history().undo();
                 QCoro::Task<> undone = Lifecycle::expectEventually(
                     [&] { return hook->currentCropRect && hook->currentCropRect().isFullFrame(); },
                     QStringLiteral("the inspector kept the undone crop"));
                 co_await undone;
             }
             // The closing brace above destroyed the harness and its view. The hook must be empty
             // by now, or its callables would still refer to the destroyed inspector.
             Expect::that(hook->isEmpty(), QStringLiteral("the hook still drives an inspector that is gone"));
         }},
    };
}

// The track inspector hosted over the same kind of project: renaming and deleting the track as
// the user does, with the error drawn in red and the outcome read back from disk.
std::vector<TestCase> TrackRowInspectorActionDiagnosticsTests()
{
    return {
        {QStringLiteral("testRenameShowsItsErrorOrReachesTheSavedProject"),
         []() -> QCoro::Task<> {
             QCoro::Task<std::shared_ptr<LifecycleContext>> opening =
                 inspectorSuiteOpen(QStringLiteral("EditorLifecycleHosted-TrackRename"));
             const std::shared_ptr<LifecycleContext> context = co_await opening;
             EditorStore &store = context->store;
             HostedTrackInspectorHarness harness(store, store.tracks().first());
             const std::shared_ptr<TrackRowInspectorView::TestingHook> hook = harness.testingHook;
             TrackRowInspectorView &view = harness.view();
             QCoro::Task<> hookFilled = Lifecycle::expectEventually(
                 [&] { return bool(hook->triggerRenameStart); },
                 QStringLiteral("the track inspector never filled its testing hook"));
             co_await hookFilled;
             Expect::equal(hook->currentSegmentCount(), 2, QStringLiteral("segments shown"));

             // One rename attempt. An unset `error` means the name must be accepted; `name` only
             // labels failure messages.
             struct RenameCase {
                 QString name;
                 QString proposed;
                 std::optional<QString> error;
             };
             // The order matters. "   " trims to nothing and must be refused; "  Interview  "
             // trims to "Interview" and must be accepted. Running the accepted case second also
             // shows that the earlier error is cleared, and it leaves the name the checks after
             // the loop expect.
             const QList<RenameCase> cases{
                 {QStringLiteral("blank"), QStringLiteral("   "), TrackRowInspectorView::emptyNameError},
                 {QStringLiteral("trimmed"), QStringLiteral("  Interview  "), std::nullopt},
             };
             for (const RenameCase &rename : cases) {
                 hook->triggerRenameStart();
                 hook->setProposedName(rename.proposed);
                 hook->triggerRenameCommit();
                 const QString where = rename.name + QStringLiteral(": ");
                 Expect::that(hook->currentRenameError() == rename.error, where + QStringLiteral("rename error"));
                 QLabel *errorLabel = view.nameErrorLabel();
                 // A hidden label counts as zero red pixels and skips the grab, since the place it
                 // would occupy may show something else.
                 const int red = errorLabel->isVisible()
                                     ? pixelsNear(harness.windowHarness.grab(), inspectorSuiteArea(view, *errorLabel),
                                                  inspectorSuiteErrorRed, 90)
                                     : 0;
                 // Checks both directions. The blank name needs more than 20 red pixels together
                 // with an error; the accepted name has no error, so more than 20 red pixels would
                 // fail it.
                 Expect::that((red > 20) == rename.error.has_value(), where + QStringLiteral("red error text drawn"));
             }
             Expect::equal(hook->currentTrackName(), QStringLiteral("Interview"), QStringLiteral("track name"));
             Expect::equal(store.tracks().first().trackName, QStringLiteral("Interview"),
                           QStringLiteral("stored name"));

             QCoro::Task<> saving = context->save();
             co_await saving;
             QCoro::Task<Project> reading = context->reopened();
             const Project reopened = co_await reading;
             Expect::equal(reopened.draft.timeline.tracks.size(), 1, QStringLiteral("tracks on disk"));
             Expect::equal(reopened.draft.timeline.tracks.first().trackName, QStringLiteral("Interview"),
                           QStringLiteral("name on disk"));
             // Each segment carries its own copy of the track name, so a rename that changed just
             // the track would leave these out of step.
             for (const SegmentModel &segment : reopened.draft.timeline.tracks.first().segments)
                 Expect::equal(segment.trackName, QStringLiteral("Interview"),
                               QStringLiteral("a clip's track on disk"));
         }},
        {QStringLiteral("testDeleteAsksFirstThenTheTrackIsGoneFromDisk"),
         []() -> QCoro::Task<> {
             // The extra clip names another track, so the project opens with two: the main one
             // with two clips and "B-roll" with one.
             QCoro::Task<std::shared_ptr<LifecycleContext>> opening =
                 inspectorSuiteOpen(QStringLiteral("EditorLifecycleHosted-TrackDelete"),
                                    {{inspectorSuiteGreen, 3, QStringLiteral("B-roll")}});
             const std::shared_ptr<LifecycleContext> context = co_await opening;
             EditorStore &store = context->store;
             const TrackRowModel *broll = nullptr;
             for (const TrackRowModel &track : store.tracks())
                 broll = track.trackName == QStringLiteral("B-roll") ? &track : broll;
             Expect::that(broll != nullptr, QStringLiteral("no B-roll track in the store"));
             HostedTrackInspectorHarness harness(store, *broll);
             const std::shared_ptr<TrackRowInspectorView::TestingHook> hook = harness.testingHook;
             QCoro::Task<> hookFilled = Lifecycle::expectEventually(
                 [&] { return bool(hook->triggerDeleteTapped); },
                 QStringLiteral("the track inspector never filled its testing hook"));
             co_await hookFilled;
             Expect::equal(hook->currentTrackName(), QStringLiteral("B-roll"), QStringLiteral("track shown"));

             // The tap may do no more than ask: the confirmation is up while the store still holds
             // both tracks. The deletion itself belongs to the confirm step below.
             hook->triggerDeleteTapped();
             Expect::that(hook->currentDeleteConfirmationPresented(), QStringLiteral("no confirmation was asked"));
             Expect::equal(store.tracks().size(), 2, QStringLiteral("tracks before the confirmation"));
             hook->triggerDeleteConfirm();
             QCoro::Task<> deleted = Lifecycle::expectEventually(
                 [&] { return Lifecycle::clipsOnTrack(store, QStringLiteral("B-roll")).isEmpty(); },
                 QStringLiteral("the confirmed delete left the track"));
             co_await deleted;
             Expect::equal(Lifecycle::clipsOnTrack(store).size(), 2, QStringLiteral("main clips after the delete"));

             QCoro::Task<> saving = context->save();
             co_await saving;
             QCoro::Task<Project> reading = context->reopened();
             const Project reopened = co_await reading;
             // Each track becomes "name/clip count", so one comparison covers names, counts and
             // leftover tracks. A delete that missed the disk would add a "B-roll/1" entry beside
             // "main/2".
             QStringList tracksOnDisk;
             for (const TrackRowModel &track : reopened.draft.timeline.tracks)
                 tracksOnDisk.append(QStringLiteral("%1/%2").arg(track.trackName).arg(track.segments.size()));
             Expect::equal(tracksOnDisk, QStringList{QStringLiteral("main/2")}, QStringLiteral("tracks on disk"));
         }},
    };
}

} // namespace quorvel::SelfTestSuites
