#pragma once

#include <QUuid>

#include <optional>

namespace quorvel {

// What a press that may bring the inspector forward hit: a segment's body or a track's sidebar.
struct TimelineInspectorActivationTarget {
    enum class Kind { segmentBody, trackSidebar };
    Kind kind = Kind::segmentBody;
    QUuid id;

    static TimelineInspectorActivationTarget segmentBody(const QUuid &id) { return {Kind::segmentBody, id}; }
    static TimelineInspectorActivationTarget trackSidebar(const QUuid &id) { return {Kind::trackSidebar, id}; }
    bool operator==(const TimelineInspectorActivationTarget &) const = default;
};

enum class TimelineInspectorActivationReason { doubleClick, selectedReclick };

struct TimelineInspectorPendingActivation {
    TimelineInspectorActivationTarget target;
    TimelineInspectorActivationReason reason = TimelineInspectorActivationReason::doubleClick;
    bool operator==(const TimelineInspectorPendingActivation &) const = default;
};

// A double click, or a second click on a selected segment or track, opens the inspector; but the
// press may turn into a drag, which never does. So mouse-down records an intent and mouse-up asks
// here whether it holds: only when nothing was dragged and the release lands on the same target.
struct TimelineInspectorActivationPolicy {
    std::optional<TimelineInspectorPendingActivation> pendingIntent;

    // Consumes the intent, whatever the answer.
    bool resolve(const std::optional<TimelineInspectorActivationTarget> &releaseTarget, bool didDrag, bool suppressed);
};

} // namespace quorvel
