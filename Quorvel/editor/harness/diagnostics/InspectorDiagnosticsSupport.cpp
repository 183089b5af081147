/*
 * Hosts the segment and track inspectors in windows for suites: each constructor passes its
 * testing hook to a new view and the view to the window harness, and view() hands that view back.
 * The hook is declared before windowHarness, so it exists when the view takes it.
 */
#include "Quorvel/editor/harness/diagnostics/InspectorDiagnosticsSupport.h"

namespace quorvel {

HostedInspectorHarness::HostedInspectorHarness(EditorStore &store, const SegmentModel &segment, QSize size)
    : windowHarness(new SegmentInspectorView(store, segment, testingHook), size, QStringLiteral("Inspector"))
{
}

SegmentInspectorView &HostedInspectorHarness::view() const
{
    return static_cast<SegmentInspectorView &>(*windowHarness.hostingController);
}

HostedTrackInspectorHarness::HostedTrackInspectorHarness(EditorStore &store, const TrackRowModel &track, QSize size)
    : windowHarness(new TrackRowInspectorView(store, track, testingHook), size, QStringLiteral("Track Inspector"))
{
}

TrackRowInspectorView &HostedTrackInspectorHarness::view() const
{
    return static_cast<TrackRowInspectorView &>(*windowHarness.hostingController);
}

} // namespace quorvel
