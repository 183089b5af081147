#pragma once

#include "Quorvel/editor/ui/timeline-lanes/LaneInteractionState.h"

#include <QFont>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QUuid>

#include <optional>

namespace quorvel {

class LaneContentView;

// The strip at the left of each row, pinned to the visible left edge while the lanes scroll: the
// track's name, kind and visibility control as the track has them, dimmed for a hidden or muted
// track; which row's strip or control a point is on; and the name's tooltip on hover. Owned by the
// lane view; main thread only.
class LaneTrackSidebar {
public:
    explicit LaneTrackSidebar(LaneContentView &view) : m_view(view) {}
    LaneTrackSidebar(const LaneTrackSidebar &) = delete;
    LaneTrackSidebar &operator=(const LaneTrackSidebar &) = delete;

    // Styles a row's strip for its track; `systemFont` is read once a pass.
    void style(const TrackRenderContext &context, const TimelineTrackSnapshot &track, const QFont &systemFont);
    // Whether view x lies on the strip of a row at `rowFrame`, pinned to the visible left edge.
    bool stripHolds(const QRectF &rowFrame, double x) const;
    // The row whose strip holds the point (view coordinates).
    std::optional<QUuid> trackSidebarHit(const QPointF &point) const;
    // The row whose visibility control (typed rows only) holds the point in its 22-point square.
    std::optional<QUuid> trackSidebarControlHit(const QPointF &point) const;
    // The name of the track whose strip holds the point.
    std::optional<QString> trackNameTooltip(const QPointF &point) const;
    // Shows the name of the track under the pointer, or hides the tooltip once it left the strips.
    void updateTooltip(const QPointF &point);
    void hideTooltip();

private:
    LaneContentView &m_view;
    bool m_isShowingTooltip = false;
};

} // namespace quorvel
