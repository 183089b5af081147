#pragma once

#include "Quorvel/editor/ui/timeline/TimelineInspectorActivationPolicy.h"

#include <QPointF>

#include <optional>

namespace quorvel {

class LaneContentView;

// When a click in the lanes brings the inspector forward: a double click, or a click on what was
// already selected, is held as an intent until its release, which shows the inspector unless the
// press became a drag or was released elsewhere. Owned by the lanes' gestures; main thread only.
class LaneInspectorIntent {
public:
    explicit LaneInspectorIntent(LaneContentView &view) : m_view(view) {}
    LaneInspectorIntent(const LaneInspectorIntent &) = delete;
    LaneInspectorIntent &operator=(const LaneInspectorIntent &) = delete;

    // Records a click that may open the inspector (a double click or a click on a selected item).
    void record(const TimelineInspectorActivationTarget &target, bool wasSelected, int clickCount);
    // The clip body under a release, which a held clip intent must meet.
    std::optional<TimelineInspectorActivationTarget> releaseTarget(const QPointF &point) const;
    // The release: the inspector comes forward when the held intent holds.
    void resolve(const std::optional<TimelineInspectorActivationTarget> &releaseTarget, bool didDrag);
    void forget() { m_policy.pendingIntent.reset(); }

private:
    LaneContentView &m_view;
    TimelineInspectorActivationPolicy m_policy;
};

} // namespace quorvel
