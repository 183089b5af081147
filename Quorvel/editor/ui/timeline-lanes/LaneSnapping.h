#pragma once

#include "Quorvel/editor/ui/timeline/TimelineSnapHysteresis.h"
#include "Quorvel/editor/ui/timeline/TimelineSnapshot.h"
#include "platform/layers/Layer.h"

#include <QList>
#include <QUuid>

#include <optional>
#include <utility>

namespace quorvel {

class LaneContentView;

// Where the lanes' gestures snap: the clip edges (and the playhead) a moved edge catches, with
// hysteresis for drags, and the guide line drawn at a caught time. Owned by the lane view; main
// thread only.
class LaneSnapping {
public:
    explicit LaneSnapping(LaneContentView &view) : m_view(view) {}
    LaneSnapping(const LaneSnapping &) = delete;
    LaneSnapping &operator=(const LaneSnapping &) = delete;

    // Every clip start and end outside `excludedTrackID`, and the playhead when playhead snapping
    // is on and it lies within the project, in ascending order, each once. Kept while the rows'
    // clip lists, the row left out and the playhead stay, so a drag step reads no clip.
    const QList<double> &snapTargets(const QUuid &excludedTrackID) const;
    // The target within 6 points of `time`, without hysteresis (trims).
    std::optional<double> nearestSnapTime(const QUuid &excludedTrackID, double time) const;
    // A moving clip's snap with hysteresis (drags); none leaves nothing held.
    std::optional<TimelineSnapHysteresis::Snap> applySnap(const QUuid &excludedTrackID, double start, double duration);
    const TimelineSnapHysteresis &snapHysteresis() const { return m_snapHysteresis; }
    TimelineSnapHysteresis &snapHysteresis() { return m_snapHysteresis; }

    void showSnapGuide(double seconds);
    // Hides the guide in a transaction of its own.
    void clearSnapGuide();
    // Hides the guide and lets go of a held snap.
    void hideSnapGuide();
    const layers::Layer::Ptr &snapGuideLayer() const { return m_snapGuideLayer; }

private:
    // The targets from `from` to `to`, in ascending order.
    std::pair<QList<double>::const_iterator, QList<double>::const_iterator>
    snapTargetsBetween(const QUuid &excludedTrackID, double from, double to) const;
    layers::Layer::Ptr ensureSnapGuideLayer();

    LaneContentView &m_view;
    layers::Layer::Ptr m_snapGuideLayer;
    TimelineSnapHysteresis m_snapHysteresis;
    struct SnapTargets {
        QList<std::pair<QUuid, QList<TimelineSegmentSnapshot>>> rows; // what the times were read from
        QUuid excludedTrackID;
        std::optional<double> playhead;
        QList<double> times;
    };
    mutable std::optional<SnapTargets> m_snapTargets;
};

} // namespace quorvel
