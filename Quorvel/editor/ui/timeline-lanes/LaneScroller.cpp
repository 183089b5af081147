/*
 * Reads the shown part of the lanes from the scroll bars and makes the lanes' own horizontal
 * scrolls. A zoom stores an anchor, changes the editor's zoom and applies a new snapshot;
 * applyPendingZoomAnchorIfNeeded turns the anchor into a scroll once that scale is shown. A trim's
 * shift goes from pending to armed to applied, each step emptying the one before. Zoom and reset
 * scrolls raise a count that takeProgrammaticVisibleRectChange uses up, one for each report.
 */
#include "Quorvel/editor/ui/timeline-lanes/LaneScroller.h"

#include "Quorvel/editor/ui/timeline-lanes/LaneContentView.h"
#include "Quorvel/editor/ui/timeline-lanes/TimelineLaneLayout.h"
#include "Quorvel/editor/ui/timeline/TimelineHost.h"

#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace quorvel {

namespace Layout = TimelineLaneLayout;

QRectF LaneScroller::visibleRect() const
{
    if (m_scrollArea) {
        const QWidget *viewport = m_scrollArea->viewport();
        const QRectF shown(m_scrollArea->horizontalScrollBar()->value(), m_scrollArea->verticalScrollBar()->value(),
                           viewport->width(), viewport->height());
        // A view smaller than the viewport shows only itself: 300 wide in a viewport of 500 gives
        // 300.
        return shown.intersected(QRectF(m_view.rect()));
    }
    return m_view.isVisible() ? QRectF(m_view.rect()) : QRectF();
}

double LaneScroller::visibleHeight() const
{
    return m_scrollArea ? m_scrollArea->viewport()->height() : m_view.height();
}

double LaneScroller::visibleWidth() const
{
    return m_scrollArea ? m_scrollArea->viewport()->width() : m_view.width();
}

void LaneScroller::setEnclosingScrollArea(QScrollArea *scrollArea)
{
    // Held in a QPointer, so a destroyed scroll area reads as null and the size queries fall back
    // to the view.
    m_scrollArea = scrollArea;
}

double LaneScroller::clipOriginX() const
{
    return m_scrollArea ? m_scrollArea->horizontalScrollBar()->value() : 0;
}

double LaneScroller::maximumScrollX() const
{
    // A view narrower than the viewport has nowhere to scroll, hence the floor of 0.
    return m_scrollArea ? std::max(0.0, double(m_view.width() - m_scrollArea->viewport()->width())) : 0;
}

// Needs a scroll area; the callers here check for one first.
void LaneScroller::scrollClipTo(double x)
{
    QScrollBar *bar = m_scrollArea->horizontalScrollBar();
    // The scroll bar learns the new width from the resize only once the area hears of it.
    if (bar->maximum() < maximumScrollX())
        bar->setRange(0, int(std::ceil(maximumScrollX())));
    // The bar takes whole pixels and clamps to its range, which is why the range is widened first.
    bar->setValue(int(std::lround(x)));
}

void LaneScroller::setZoomLevel(double zoom, std::optional<double> anchorX)
{
    TimelineHost *coordinator = m_view.boundCoordinator();
    if (!coordinator || !m_view.laneEditor())
        return;
    LaneEditor &editor = *m_view.laneEditor();
    // NaN would pass through the clamp, so it is turned into the minimum zoom beforehand.
    const double target = std::clamp(std::isnan(zoom) ? Layout::minimumZoomLevel : zoom, Layout::minimumZoomLevel,
                                     Layout::maximumZoomLevel);
    const double current = editor.zoomLevel();
    if (std::abs(target - current) <= 0.0001)
        return;
    double sourcePPS = m_view.snapshot().pixelsPerSecond;
    // Before a snapshot has a usable scale, the one in force is worked out from the editor's zoom.
    if (!(sourcePPS > 0))
        sourcePPS = current * editor.basePixelsPerSecond();
    const QRectF visible = visibleRect();
    // With no scale or nothing in view there is no time to hold in place, so only the zoom
    // changes.
    if (!(sourcePPS > 0) || !(visible.width() > 0)) {
        editor.setZoomLevel(target);
        return;
    }
    const double contentLeft = m_view.contentInsets().left() + m_view.snapshot().sidebarWidth;
    double anchor = anchorX.value_or(visible.center().x());
    // A pointer over the sidebar is moved to where the content begins, which anchors time 0.
    anchor = std::max(std::clamp(anchor, visible.left(), visible.right()), contentLeft);
    // Stored before the zoom changes, so that it is there when the new snapshot is laid out. With
    // content starting at 100, a scale of 50 and the view scrolled to 200, an anchor at 600 keeps
    // viewport x 400 and time 10.
    m_pendingZoomAnchor = PendingZoomAnchor{sourcePPS, target * editor.basePixelsPerSecond(),
                                            std::clamp(anchor - visible.left(), 0.0, visible.width()),
                                            std::max((anchor - contentLeft) / sourcePPS, 0.0)};
    editor.setZoomLevel(target);
    m_view.apply(coordinator->buildSnapshot(coordinator->trackSnapshots()), false);
}

void LaneScroller::magnify(double magnification, const QPointF &point)
{
    if (m_view.isBlockedByYAMLSync())
        return;
    const LaneGestures &gestures = m_view.gestures();
    if (gestures.isEditGestureRunning() || gestures.playheadGesture().isDraggingPlayhead())
        return; // a pinch never changes the scale under a running drag
    LaneEditor *editor = m_view.laneEditor();
    if (!editor || !std::isfinite(magnification))
        return;
    // A step of 0.1 at zoom 2 asks for 2.2; setZoomLevel clamps the result.
    setZoomLevel((1 + magnification) * editor->zoomLevel(), point.x());
}

void LaneScroller::applyPendingZoomAnchorIfNeeded()
{
    if (!m_pendingZoomAnchor)
        return;
    const PendingZoomAnchor anchor = *m_pendingZoomAnchor;
    const double pps = m_view.snapshot().pixelsPerSecond;
    // The anchor is used only at the scale it was made for. While the old scale is still shown it
    // matches neither branch and waits for a later call.
    if (std::abs(pps - anchor.expectedPixelsPerSecond) <= 0.01) {
        m_pendingZoomAnchor.reset();
        if (!m_scrollArea)
            return;
        // Inverts the stored anchor: time 10 at a scale of 100, content starting at 100 and
        // viewport x 400 give a scroll of 700.
        const double target = std::clamp(m_view.contentInsets().left() + m_view.snapshot().sidebarWidth + anchor.preservedTime * pps
                                             - anchor.viewportX,
                                         0.0, maximumScrollX());
        if (std::abs(clipOriginX() - target) > 0.25) {
            // Counted before scrolling, because the scroll bar signals its change from inside
            // setValue.
            ++m_suppressedVisibleRectChanges;
            scrollClipTo(target);
        }
        // The editor gets the target even when the difference was too small to scroll.
        if (m_view.laneEditor())
            m_view.laneEditor()->observeScrollOffset(target);
    } else if (std::abs(pps - anchor.sourcePixelsPerSecond) > 0.01) {
        m_pendingZoomAnchor.reset(); // a third scale: the anchor is stale
    }
}

void LaneScroller::resetHorizontalScroll()
{
    if (!m_scrollArea)
        return;
    if (std::abs(clipOriginX()) > 0.25) {
        ++m_suppressedVisibleRectChanges;
        scrollClipTo(0);
    }
    if (m_view.laneEditor())
        m_view.laneEditor()->observeScrollOffset(0);
}

void LaneScroller::applyArmedCommitScrollCompensation()
{
    // During a trim or gap trim the shift stays armed, and a later call applies it.
    if (m_armedCommitScrollCompensationPx == 0 || m_view.gestures().gestureBusy(LaneGestures::GestureActivity::trim | LaneGestures::GestureActivity::gapTrim))
        return;
    const double shift = m_armedCommitScrollCompensationPx;
    // Taken once: without a scroll area the shift is dropped rather than kept for later.
    m_armedCommitScrollCompensationPx = 0;
    if (!m_scrollArea)
        return;
    // What the clamp cuts off is lost: a shift of -50 from 30 stops at 0, and the other 20 are not
    // carried over.
    const double target = std::clamp(clipOriginX() + shift, 0.0, maximumScrollX());
    if (std::abs(clipOriginX() - target) > 0.25) {
        scrollClipTo(target);
        if (m_view.laneEditor())
            m_view.laneEditor()->observeScrollOffset(target);
    }
}

void LaneScroller::armPendingCommitScrollCompensation()
{
    if (m_pendingCommitScrollCompensationPx != 0) {
        // Added to what is already armed, so edits that arrive before it is applied sum up: 12 and
        // then -5 give 7.
        m_armedCommitScrollCompensationPx += m_pendingCommitScrollCompensationPx;
        m_pendingCommitScrollCompensationPx = 0;
    }
}

bool LaneScroller::takeProgrammaticVisibleRectChange()
{
    if (m_suppressedVisibleRectChanges <= 0)
        return false;
    --m_suppressedVisibleRectChanges;
    return true;
}

// Leaves the trim shifts alone; forgetCommitScrollCompensation drops those.
void LaneScroller::forgetBinding()
{
    m_pendingZoomAnchor.reset();
    m_suppressedVisibleRectChanges = 0;
}

void LaneScroller::forgetCommitScrollCompensation()
{
    m_pendingCommitScrollCompensationPx = 0;
    m_armedCommitScrollCompensationPx = 0;
}

} // namespace quorvel
