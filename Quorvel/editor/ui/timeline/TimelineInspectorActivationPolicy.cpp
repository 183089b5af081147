/*
 * Judges at mouse-up whether the intent recorded at mouse-down still holds.
 */
#include "Quorvel/editor/ui/timeline/TimelineInspectorActivationPolicy.h"

namespace quorvel {

bool TimelineInspectorActivationPolicy::resolve(const std::optional<TimelineInspectorActivationTarget> &releaseTarget,
                                                bool didDrag, bool suppressed)
{
    const std::optional<TimelineInspectorPendingActivation> intent = pendingIntent;
    // Cleared before the checks, so a refused release leaves nothing for a later one to match.
    pendingIntent.reset();
    if (!intent || didDrag || suppressed || !releaseTarget)
        return false;
    return *releaseTarget == intent->target;
}

} // namespace quorvel
