/*
 * Runs the editor page and the assets panel over real projects and checks that pixels, store and
 * disk agree after user actions. Input reaches the page as Qt mouse and key events or through a
 * testing hook; what was drawn is then measured by counting pixels near a clip's colour or by
 * comparing two grabs. Painting happens later than the change that causes it, so the cases poll
 * with expectEventually before they read a picture. The canvas and assets cases end by saving and
 * reopening the project, in that order.
 */
#include "Quorvel/editor/harness/suites/SelfTestSuites.h"

#include "Quorvel/editor/harness/diagnostics/EditorLifecycleDiagnosticsSupport.h"
#include "shared/config/SelfTestExpect.h"
#include "Quorvel/editor/ui/assets-panel/AssetGridItemView.h"
#include "Quorvel/editor/ui/canvas/CanvasView.h"
#include "Quorvel/editor/ui/chrome/ToastView.h"
#include "Quorvel/editor/ui/editor-page/EditorPageToast.h"
#include "Quorvel/editor/ui/editor-page/EditorTransportBar.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>

namespace quorvel::SelfTestSuites {

namespace {

namespace Expect = SelfTestExpect;
namespace Lifecycle = EditorLifecycleDiagnosticsSupport;
using EditorLifecycleDiagnosticsSupport::LifecycleContext;
using EditorLifecycleDiagnosticsSupport::HostedEditorPageHarness;
using EditorLifecycleDiagnosticsSupport::CanvasLifecycleRenderRecorder;
using EditorLifecycleDiagnosticsSupport::pixelsNear;
using LifecycleAssetsHarness = EditorLifecycleDiagnosticsSupport::HostedAssetsViewHarness;

// Each clip has its own colour, so a pixel count tells which clip is on screen. The two are far
// apart in red and blue, which keeps one from being counted as the other.
const QColor lifecycleSuiteBlue(0x20, 0x60, 0xe0);
const QColor lifecycleSuiteOrange(0xf0, 0x90, 0x20);



int lifecycleSuiteCanvasPixels(const CanvasLifecycleRenderRecorder &recorder, const QColor &colour)
{
    // Grabbed once, so the rectangle that is searched belongs to the same image as the pixels. The
    // count covers the whole canvas.
    const QImage drawn = recorder.grab();
    return pixelsNear(drawn, drawn.rect(), colour);
}

QAbstractButton &lifecycleSuiteTransportButton(EditorPage &page, const QString &name)
{
    // findChild searches the transport bar's descendants by object name and gives null when none
    // matches, hence the check before the dereference. The button still belongs to the page, so
    // the returned reference must not outlive it.
    auto *button = page.transportBar()->findChild<QAbstractButton *>(name);
    Expect::that(button != nullptr, QStringLiteral("the transport bar has no %1 button").arg(name));
    return *button;
}

// A press and release at the button's centre, as the window system delivers a click.
void lifecycleSuiteClick(QAbstractButton &button)
{
    // The centre is in the button's own coordinates, (20, 10) for a button of 40 by 20, and the
    // events also carry the matching screen position.
    const QPointF centre = QRectF(button.rect()).center();
    const QPointF global = button.mapToGlobal(centre);
    // sendEvent handles the event before it returns and does not take ownership, so events on the
    // stack will do. The press lists the left button as held and the release lists none, because
    // that argument is the state after the event. A disabled button ignores both, so callers wait
    // until it is enabled.
    QMouseEvent press(QEvent::MouseButtonPress, centre, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&button, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, centre, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&button, &release);
}

// A key press delivered to the window's focus widget, or to the window when nothing has the focus.
void lifecycleSuitePress(QWidget &window, int key)
{
    QWidget *focus = QApplication::focusWidget();
    // A focus widget in another window is passed over, so the key cannot land outside the window
    // under test. A key the target does not accept travels up its parents. The target is chosen
    // once, so the release follows the press even if the press moves the focus.
    QWidget *target = focus && focus->window() == &window ? focus : &window;
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(target, &release);
}

} // namespace

// The real editor page hosted over a project of two ffmpeg clips: what the canvas drew at each
// paint, the clip under the playhead in its pixels, a delete from the keyboard and the undo
// button bringing the clip back, and the project reopened from disk.
std::vector<TestCase> EditorLifecycleHostedDiagnosticsTests()
{
    // The lambdas capture nothing, so their coroutines do not depend on the lambda objects after a
    // suspension.
    return {
        {QStringLiteral("testCanvasFollowsTheProjectThroughDeleteAndUndo"),
         []() -> QCoro::Task<> {
             QCoro::Task<Lifecycle::HostedPageProject> opening = Lifecycle::openOnEditorPage(
                 QStringLiteral("EditorLifecycleHosted-Page"), {{lifecycleSuiteBlue, 2}, {lifecycleSuiteOrange, 2}});
             // `opened` holds the context, the project and the harness. The references below point
             // into it, so it has to stay alive for the whole case.
             const Lifecycle::HostedPageProject opened = co_await opening;
             const std::shared_ptr<LifecycleContext> &context = opened.context;
             const Project &project = opened.project;
             EditorStore &store = context->store;
             HostedEditorPageHarness &harness = *opened.harness;
             EditorPage &page = harness.page();
             Expect::that(bool(harness.testingHook->currentProjectDisplayName),
                          QStringLiteral("the page never filled its testing hook"));

             // The recorder sees paints made after it is attached. The update() below asks for
             // one, so the case does not depend on a paint that happened earlier. It only
             // schedules the paint, hence the wait.
             CanvasLifecycleRenderRecorder recorder(*page.canvas(), store);
             page.canvas()->update();
             QCoro::Task<> blueDrawn = Lifecycle::expectEventually([&] {
                 // The render count is tested first. Once it is above zero the recorder's lists
                 // have entries, which the last() calls further down require.
                 return recorder.renderCount > 0 && lifecycleSuiteCanvasPixels(recorder, lifecycleSuiteBlue) > 500;
             }, QStringLiteral("the canvas never drew the first clip at the start"));
             co_await blueDrawn;
             Expect::equal(lifecycleSuiteCanvasPixels(recorder, lifecycleSuiteOrange), 0,
                           QStringLiteral("second clip's pixels at the start"));
             Expect::that(recorder.currentProjectIDs.last() == std::optional<QUuid>(project.id),
                          QStringLiteral("the canvas drew without the open project"));
             Expect::equal(recorder.trackCounts.last(), 1, QStringLiteral("tracks at the last paint"));
             Expect::equal(recorder.assetCounts.last(), 2, QStringLiteral("assets at the last paint"));

             // The clips last 2 s each and follow one another, blue from 0 to 2 and orange from 2
             // to 4, so 3 s falls in the middle of the second.
             store.setPlayhead(3);
             QCoro::Task<> orangeDrawn = Lifecycle::expectEventually(
                 [&] { return lifecycleSuiteCanvasPixels(recorder, lifecycleSuiteOrange) > 500; },
                 QStringLiteral("the canvas never drew the second clip at 3 s"));
             co_await orangeDrawn;

             // The second clip deleted from the keyboard, the key delivered as the window system does.
             const QUuid second = Lifecycle::clipsOnTrack(store)[1].id;
             // The selection is set both as the timeline element and as the set of segment ids
             // before the key is sent, so the two describe the same clip.
             store.selection().setSelectedTimelineElement(TimelineSelection::segment(second));
             store.selection().setSelectedSegmentIDs({second});
             lifecycleSuitePress(*page.window(), Qt::Key_Backspace);
             // No wait is needed here: the key events were handled inside the call above, so the
             // clip must already be gone from the store.
             Expect::that(!store.segment(second), QStringLiteral("the delete key left the clip"));
             Expect::that(harness.testingHook->currentCanUndo(), QStringLiteral("nothing to undo after the delete"));
             QCoro::Task<> cleared = Lifecycle::expectEventually(
                 [&] {
                     // The playhead was left at 3 s, past the end of the blue clip, so no orange
                     // may remain there. The track count stays at 1 because the blue clip still
                     // occupies the track.
                     return lifecycleSuiteCanvasPixels(recorder, lifecycleSuiteOrange) == 0
                            && recorder.trackCounts.last() == 1;
                 },
                 QStringLiteral("the canvas still draws the deleted clip"));
             co_await cleared;

             QAbstractButton &undo = lifecycleSuiteTransportButton(page, QStringLiteral("Undo"));
             // The button's state may lag behind the store, and a click on a disabled button would
             // be lost.
             QCoro::Task<> undoEnabled = Lifecycle::expectEventually(
                 [&] { return undo.isEnabled() && undo.isVisible(); },
                 QStringLiteral("the undo button never became enabled"));
             co_await undoEnabled;
             lifecycleSuiteClick(undo);
             // The clip must return under its old id; a new clip with the same content would not
             // satisfy this.
             QCoro::Task<> clipBack = Lifecycle::expectEventually(
                 [&] { return store.segment(second).has_value(); },
                 QStringLiteral("undo did not bring the clip back"));
             co_await clipBack;
             Expect::that(harness.testingHook->currentCanRedo(), QStringLiteral("nothing to redo after the undo"));
             // The store regaining the clip does not mean it has been painted, so the canvas gets
             // its own wait. The playhead is not moved again: orange has to reappear where it was.
             QCoro::Task<> restored = Lifecycle::expectEventually(
                 [&] { return lifecycleSuiteCanvasPixels(recorder, lifecycleSuiteOrange) > 500; },
                 QStringLiteral("the canvas never drew the restored clip"));
             co_await restored;
             // Every recorded paint must add one entry to each of the three lists. If a list fell
             // behind, its last() would describe an older paint than the others.
             Expect::equal(recorder.currentProjectIDs.size(), recorder.renderCount,
                           QStringLiteral("project ids recorded"));
             Expect::equal(recorder.trackCounts.size(), recorder.renderCount, QStringLiteral("track counts recorded"));
             Expect::equal(recorder.assetCounts.size(), recorder.renderCount, QStringLiteral("asset counts recorded"));

             // Saved after the undo, so the file must hold both clips again on the single track.
             QCoro::Task<> saving = context->save();
             co_await saving;
             QCoro::Task<Project> reading = context->reopened();
             const Project reopened = co_await reading;
             Expect::equal(reopened.draft.timeline.tracks.size(), 1, QStringLiteral("tracks on disk"));
             Expect::equal(reopened.draft.timeline.tracks.first().segments.size(), 2, QStringLiteral("clips on disk"));
         }},
        {QStringLiteral("testToastIsDrawnOverThePageUntilReplaced"),
         []() -> QCoro::Task<> {
             const std::shared_ptr<LifecycleContext> context = LifecycleContext::makeForCurrentCase();
             QCoro::Task<Project> opening =
                 context->openProject(QStringLiteral("EditorLifecycleHosted-Toast"), {{lifecycleSuiteBlue, 2}});
             co_await opening;
             HostedEditorPageHarness harness(*context);
             EditorPage &page = harness.page();
             const std::shared_ptr<EditorPage::TestingHook> hook = harness.testingHook;
             QCoro::Task<> hookFilled = Lifecycle::expectEventually(
                 [&] { return bool(hook->currentToastVisible); },
                 QStringLiteral("the page never filled its testing hook"));
             co_await hookFilled;
             Expect::that(!hook->currentToastVisible(), QStringLiteral("a toast before any was asked for"));
             // Grabbed before a toast is requested, because the later comparison needs the page
             // without it.
             const QImage before = harness.windowHarness().grab();

             // Two toasts in a row with no wait between them: the second must take over at once,
             // so the text checked below is "Clip restored" and not "First".
             page.toast().present(QStringLiteral("First"), 0);
             page.toast().present(QStringLiteral("Clip restored"), 0);
             Expect::that(hook->currentToastVisible(), QStringLiteral("the toast is not shown"));
             Expect::equal(hook->currentToastMessage(), QStringLiteral("Clip restored"), QStringLiteral("toast text"));
             Expect::that(page.toast().view() != nullptr, QStringLiteral("no toast view"));
             ToastView &toast = *page.toast().view();
             // The second grab has to wait for full presence. A toast that is still hidden,
             // without width or partly present might change too few pixels to be counted.
             QCoro::Task<> drawn = Lifecycle::expectEventually(
                 [&] { return toast.isVisible() && toast.width() > 0 && toast.presence() == 1; },
                 QStringLiteral("the toast never appeared"));
             co_await drawn;
             const QImage after = harness.windowHarness().grab();
             const QRect area(toast.mapTo(&page, QPoint(0, 0)), toast.size());
             int changed = 0;
             // QRect's bottom() and right() are the last row and column inside the rectangle, so
             // the loops include them: a toast 40 high at y 10 covers rows 10 to 49. Both grabs
             // are read at the same coordinates and so need the same size. Positions outside the
             // first grab add nothing.
             for (int y = area.top(); y <= area.bottom(); ++y)
                 for (int x = area.left(); x <= area.right(); ++x)
                     changed += before.rect().contains(x, y) && before.pixel(x, y) != after.pixel(x, y) ? 1 : 0;
             Expect::that(changed > 200, QStringLiteral("the toast left the page's pixels as they were"));
         }},
        {QStringLiteral("testAssetsPanelDeletesAClipAndTheProjectOnDiskFollows"),
         []() -> QCoro::Task<> {
             const std::shared_ptr<LifecycleContext> context = LifecycleContext::makeForCurrentCase();
             QCoro::Task<Project> opening = context->openProject(QStringLiteral("EditorLifecycleHosted-Assets"),
                                                                 {{lifecycleSuiteBlue, 2}, {lifecycleSuiteOrange, 2}});
             const Project project = co_await opening;
             // The store takes over the opened project here, before the panel that reads from that
             // store is built.
             context->loadStoreFromProject();
             // Assets are expected in the order the clips were listed, blue first. The keys hold
             // for this opened project and are not used on the reopened one.
             const QUuid blue = project.draft.timeline.assets[0].assetKey;
             const QUuid orange = project.draft.timeline.assets[1].assetKey;
             LifecycleAssetsHarness harness(context->store, context->viewModel);
             AssetsView &panel = harness.view();
             const AssetsView::TestingHook &hook = harness.testingHook;
             // Counts pixels of a colour within one asset's card. The tile is looked up on each
             // call because the panel may drop it, and a missing tile counts as 0, which lets the
             // function be used in polling.
             const auto drawnIn = [&](const QUuid &key, const QColor &colour) {
                 const AssetGridItemView *tile = panel.tile(key);
                 if (!tile)
                     return 0;
                 const int margin = AssetGridItemView::outlineMargin;
                 const QPoint corner = tile->mapTo(&panel, QPoint(margin, margin));
                 // The card starts inside the tile's outline margin, and a further 30 pixels are
                 // cut from each side to keep the count to its middle. A card of 120 would leave
                 // 60 by 60, or 3600 pixels, so a much smaller card could not reach the 500 the
                 // checks ask for.
                 const QRect cell(corner, QSize(AssetGridItemView::cardSide, AssetGridItemView::cardSide));
                 return pixelsNear(harness.windowHarness.grab(), cell.adjusted(30, 30, -30, -30), colour);
             };
             QCoro::Task<> shown = Lifecycle::expectEventually([&] {
                 // The callable is tested before it is called, since the panel may not have filled
                 // the hook on the first polls. Both thumbnails must be drawn before the delete,
                 // or a later absence of orange would prove nothing.
                 return hook.currentVisibleAssetCount && hook.currentVisibleAssetCount() == 2
                        && drawnIn(blue, lifecycleSuiteBlue) > 500 && drawnIn(orange, lifecycleSuiteOrange) > 500;
             }, QStringLiteral("the panel never drew both clips' thumbnails"));
             co_await shown;

             // The first trigger opens the confirmation, which must name the orange asset.
             // Checking the pending key before confirming catches a dialog that would delete the
             // wrong one.
             hook.triggerDeleteAsset(orange);
             Expect::that(hook.currentDeletionConfirmationPresented(), QStringLiteral("no confirmation was asked"));
             Expect::that(hook.currentPendingDeletionAssetKey() == std::optional<QUuid>(orange),
                          QStringLiteral("the confirmation is not about the orange clip"));
             hook.triggerConfirmDeletion();
             QCoro::Task<> gone = Lifecycle::expectEventually(
                 [&] {
                     // Deleting an asset must also take its clip off the timeline, so the panel's
                     // count, the tile and the main track are all required in the same poll.
                     return hook.currentVisibleAssetCount() == 1 && !panel.tile(orange)
                            && Lifecycle::clipsOnTrack(context->store).size() == 1;
                 },
                 QStringLiteral("the deleted clip stayed in the panel or on the timeline"));
             co_await gone;
             Expect::equal(hook.currentVisibleAssetKeys(), QList<QUuid>{blue}, QStringLiteral("assets shown"));
             Expect::that(drawnIn(blue, lifecycleSuiteBlue) > 500, QStringLiteral("the kept clip is no longer drawn"));

             QCoro::Task<> saving = context->save();
             co_await saving;
             QCoro::Task<Project> reading = context->reopened();
             const Project reopened = co_await reading;
             // A reopened project names its media afresh: the clips are told apart by their files.
             QHash<QUuid, QString> fileOf;
             // Maps each new asset key to its file name, which is the part that can be compared
             // across the save.
             for (const AssetModel &asset : reopened.draft.timeline.assets)
                 fileOf.insert(asset.assetKey, asset.fileURL.fileName());
             // Every track is walked, so a clip left anywhere shows up. A segment without a known
             // asset still adds an entry and makes the comparison fail.
             QStringList filesOnTimeline;
             for (const TrackRowModel &track : reopened.draft.timeline.tracks)
                 for (const SegmentModel &segment : track.segments)
                     filesOnTimeline.append(fileOf.value(segment.assetKey.value_or(QUuid())));
             // The remaining file is that of the first clip, blue; the orange clip's file must no
             // longer be used on the timeline.
             Expect::equal(filesOnTimeline, QStringList{QStringLiteral("clip-1.mp4")}, QStringLiteral("clips on disk"));
         }},
    };
}

} // namespace quorvel::SelfTestSuites
