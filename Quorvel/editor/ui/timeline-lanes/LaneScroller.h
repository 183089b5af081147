#pragma once

#include "Quorvel/editor/ui/timeline-lanes/LaneInteractionState.h"

#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QScrollArea>

#include <optional>

namespace quorvel {

class LaneContentView;

// The lanes' place in their scroll area: what part of them is shown, the scrolls the lanes make
// themselves (a zoom kept anchored under the pointer or the view's centre, a trim's auto-scroll,
// the shift that keeps the rest of the timeline still after a trim's edit), and which of the
// scroll area's reports are echoes of those. Owned by the lane view; main thread only.
class LaneScroller {
public:
    explicit LaneScroller(LaneContentView &view) : m_view(view) {}
    LaneScroller(const LaneScroller &) = delete;
    LaneScroller &operator=(const LaneScroller &) = delete;

    void setEnclosingScrollArea(QScrollArea *scrollArea);
    QScrollArea *enclosingScrollArea() const { return m_scrollArea.data(); }
    // The part of the view the scroll area shows (the whole view without one, none unseen).
    QRectF visibleRect() const;
    double visibleHeight() const;
    double visibleWidth() const;
    // The horizontal scroll position (0 without a scroll area).
    double clipOriginX() const;
    void scrollClipTo(double x);

    // Zooms to `zoom`, keeping the time under `anchorX` (the visible centre without) in place
    // once the new snapshot is laid out.
    void setZoomLevel(double zoom, std::optional<double> anchorX);
    // One pinch step of `magnification` anchored at the pointer (view coordinates); ignored while
    // a drag or trim runs.
    void magnify(double magnification, const QPointF &point);
    void applyPendingZoomAnchorIfNeeded();
    const std::optional<PendingZoomAnchor> &pendingZoomAnchor() const { return m_pendingZoomAnchor; }
    void forgetZoomAnchor() { m_pendingZoomAnchor.reset(); }
    void resetHorizontalScroll();

    // A trim's edit moves what follows its edge: the scroll follows it once the edit's snapshot
    // arrives (armed) and is laid out (applied), unless another trim runs by then.
    void addPendingCommitScrollCompensation(double points) { m_pendingCommitScrollCompensationPx += points; }
    void armPendingCommitScrollCompensation();
    void applyArmedCommitScrollCompensation();
    void forgetCommitScrollCompensation();

    // Whether a visible-rect change is the echo of a scroll made here (and so is used up).
    bool takeProgrammaticVisibleRectChange();
    // Drops the zoom anchor and the scrolls' echoes (unbinding).
    void forgetBinding();

private:
    double maximumScrollX() const;

    LaneContentView &m_view;
    QPointer<QScrollArea> m_scrollArea;
    std::optional<PendingZoomAnchor> m_pendingZoomAnchor;
    int m_suppressedVisibleRectChanges = 0;
    double m_pendingCommitScrollCompensationPx = 0;
    double m_armedCommitScrollCompensationPx = 0;
};

} // namespace quorvel
