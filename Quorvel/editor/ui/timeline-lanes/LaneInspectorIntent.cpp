/*
 * A press stores an intent in the policy, and the release is checked against it before the editor
 * is asked to show the inspector. The order is record, then resolve with the target found under
 * the release.
 */
#include "Quorvel/editor/ui/timeline-lanes/LaneInspectorIntent.h"

#include "Quorvel/editor/ui/timeline-lanes/LaneContentView.h"

namespace quorvel {

void LaneInspectorIntent::record(const TimelineInspectorActivationTarget &target, bool wasSelected, int clickCount)
{
    // A single click on an unselected item returns without touching an intent already held.
    if (clickCount < 2 && !wasSelected)
        return;
    // The click count decides the reason, so a double click on a selected item is still a
    // doubleClick.
    m_policy.pendingIntent = TimelineInspectorPendingActivation{
        target, clickCount < 2 ? TimelineInspectorActivationReason::selectedReclick
                               : TimelineInspectorActivationReason::doubleClick};
}

std::optional<TimelineInspectorActivationTarget> LaneInspectorIntent::releaseTarget(const QPointF &point) const
{
    const std::optional<SegmentHit> hit = m_view.hits().segmentHit(point);
    if (hit && hit->zone == SegmentHitZone::body)
        return TimelineInspectorActivationTarget::segmentBody(hit->segment.id);
    return std::nullopt;
}

void LaneInspectorIntent::resolve(const std::optional<TimelineInspectorActivationTarget> &releaseTarget, bool didDrag)
{
    // The policy is resolved first, so it sees the release even when no editor is set.
    if (m_policy.resolve(releaseTarget, didDrag, false) && m_view.laneEditor())
        m_view.laneEditor()->showInspector();
}

} // namespace quorvel
