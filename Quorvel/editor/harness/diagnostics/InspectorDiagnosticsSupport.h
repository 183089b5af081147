#pragma once

#include "Quorvel/editor/harness/diagnostics/EditorLifecycleDiagnosticsSupport.h"
#include "Quorvel/editor/ui/inspector/TrackRowInspectorView.h"
#include "Quorvel/editor/ui/segment-inspector/shell/SegmentInspectorView.h"

#include <memory>

namespace quorvel {

// The segment inspector of one segment in a pane-sized window of its own, over the suite's
// store, with the testing hook it fills when it appears.
class HostedInspectorHarness {
public:
    HostedInspectorHarness(EditorStore &store, const SegmentModel &segment, QSize size = {360, 1400});

    std::shared_ptr<SegmentInspectorView::TestingHook> testingHook = std::make_shared<SegmentInspectorView::TestingHook>();
    EditorLifecycleDiagnosticsSupport::HostedWindowHarness windowHarness;

    SegmentInspectorView &view() const;
};

// The inspector of one whole track, hosted the same way.
class HostedTrackInspectorHarness {
public:
    HostedTrackInspectorHarness(EditorStore &store, const TrackRowModel &track, QSize size = {360, 720});

    std::shared_ptr<TrackRowInspectorView::TestingHook> testingHook = std::make_shared<TrackRowInspectorView::TestingHook>();
    EditorLifecycleDiagnosticsSupport::HostedWindowHarness windowHarness;

    TrackRowInspectorView &view() const;
};

} // namespace quorvel
