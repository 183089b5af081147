#include "Quorvel/editor/harness/suites/SelfTestSuites.h"

#include "Quorvel/editor/harness/diagnostics/EditorLifecycleDiagnosticsSupport.h"
#include "shared/config/SelfTestExpect.h"
#include "Quorvel/editor/ui/segment-inspector/shell/SegmentInspectorTestingHook.h"
#include "platform/foundation/EventLoopTurn.h"

#include <cmath>

namespace quorvel::SelfTestSuites {

namespace {

namespace Expect = SelfTestExpect;
namespace Lifecycle = EditorLifecycleDiagnosticsSupport;
using EditorLifecycleDiagnosticsSupport::HostedEditorPageHarness;

const QColor tabSuiteAmber(0xf0, 0xb0, 0x20);
const QColor tabSuiteIndigo(0x40, 0x30, 0xc0);

} // namespace

// The inspector on the editor page around undo, the playhead and the inspector's tabs: moving
// the playhead keeps the inspector it has, an undo made while another tab is shown is what the
// inspector shows when its tab comes back.
std::vector<TestCase> InspectorUndoPlayheadTabDiagnosticsTests()
{
    return {
        {QStringLiteral("testAnUndoOnAnotherTabShowsWhenTheInspectorComesBackAndThePlayheadKeepsIt"),
         []() -> QCoro::Task<> {
             QCoro::Task<Lifecycle::HostedPageProject> opening = Lifecycle::openOnEditorPage(
                 QStringLiteral("EditorLifecycleHosted-InspectorTabs"), {{tabSuiteAmber, 2}, {tabSuiteIndigo, 2}});
             const Lifecycle::HostedPageProject opened = co_await opening;
             EditorStore &store = opened.context->store;
             HostedEditorPageHarness &harness = *opened.harness;
             const std::shared_ptr<SegmentInspectorTestingHook> hook = harness.testingHook->segmentInspector;
             const SegmentModel clip = Lifecycle::clipsOnTrack(store)[1];
             store.setInspectorTab(EditorStore::InspectorTab::inspector);
             store.selection().setSelectedTimelineElement(TimelineSelection::segment(clip.id));
             store.selection().setSelectedSegmentIDs({clip.id});
             QCoro::Task<> shown = Lifecycle::expectEventually(
                 [&] { return hook->currentTargetStart && std::abs(hook->currentTargetStart() - 2) < 1e-6 && bool(hook->triggerCropToggle); },
                 QStringLiteral("the inspector never showed the clip"));
             co_await shown;

             // The playhead crossing the clip keeps the inspector that is up.
             const std::optional<QUuid> token = hook->installationToken;
             for (const double time : {0.5, 2.5, 3.5})
                 store.setPlayhead(time);
             // A new inspector would be made as the playhead's changes are taken, on the next turn.
             QCoro::Task<> settled = nextEventLoopTurn();
             co_await settled;
             Expect::that(hook->installationToken == token, QStringLiteral("moving the playhead made a new inspector"));

             hook->triggerCropToggle();
             const SegmentCropRect cropped{0.2, 0.2, 0.8, 0.8};
             hook->triggerCropCommit(cropped);
             QCoro::Task<> stored = Lifecycle::expectEventually(
                 [&] { return store.segment(clip.id)->cropRect == cropped; }, QStringLiteral("the crop never reached the store"));
             co_await stored;

             // Another tab, the undo there, then the inspector's tab again.
             store.setInspectorTab(EditorStore::InspectorTab::assets);
             QCoro::Task<> away = Lifecycle::expectEventually([&] { return hook->isEmpty(); },
                                                              QStringLiteral("the inspector stayed up on the assets tab"));
             co_await away;
             store.history().undo();
             QCoro::Task<> undone = Lifecycle::expectEventually(
                 [&] { return !store.segment(clip.id)->cropRect || store.segment(clip.id)->cropRect->isFullFrame(); },
                 QStringLiteral("the undo left the crop in the store"));
             co_await undone;
             store.setInspectorTab(EditorStore::InspectorTab::inspector);
             QCoro::Task<> back = Lifecycle::expectEventually(
                 [&] { return hook->currentCropRect && hook->currentCropRect().isFullFrame() && hook->currentTargetStart
                              && std::abs(hook->currentTargetStart() - 2) < 1e-6; },
                 QStringLiteral("the inspector came back with the undone crop"));
             co_await back;
             Expect::that(harness.testingHook->currentCanRedo(), QStringLiteral("nothing to redo after the undo"));
         }},
    };
}

} // namespace quorvel::SelfTestSuites
