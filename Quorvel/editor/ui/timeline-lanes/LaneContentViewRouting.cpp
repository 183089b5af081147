// The view's input events, each handed to the unit it is for: the gestures take the left button,
// the menus the right one, the scroller the pinch and Control-wheel, the drop target the drags of
// dragged material.

#include "Quorvel/editor/ui/timeline-lanes/LaneContentView.h"

#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

namespace quorvel {

namespace {

// One notch of a Control-wheel zooms as far as a pinch of 0.1.
constexpr double wheelNotchMagnification = 0.1;

} // namespace

bool LaneContentView::isBlockedByYAMLSync() const
{
    return m_laneEditor && m_laneEditor->isApplyingAgentYAML();
}

// ---- The pointer ------------------------------------------------------------------------------------

void LaneContentView::mousePressEvent(QMouseEvent *event)
{
    const QPointF point = event->position();
    if (event->button() == Qt::RightButton) {
        event->accept();
        return m_contextMenus.showContextMenuAt(point);
    }
    if (event->button() != Qt::LeftButton)
        return layers::LayerHostWidget::mousePressEvent(event);
    event->accept();
    m_gestures.press(point, event->modifiers(), 1);
}

void LaneContentView::mouseDoubleClickEvent(QMouseEvent *event)
{
    event->accept();
    if (event->button() != Qt::LeftButton)
        return;
    m_gestures.doubleClick(event->position(), event->modifiers());
}

void LaneContentView::mouseMoveEvent(QMouseEvent *event)
{
    event->accept();
    m_gestures.move(event->position(), event->buttons());
}

void LaneContentView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return layers::LayerHostWidget::mouseReleaseEvent(event);
    event->accept();
    m_gestures.release(event->position());
}

// ---- Keys, pinch, hover ----------------------------------------------------------------------------------

void LaneContentView::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (key == Qt::Key_Tab && m_laneEditor && m_laneEditor->isTabCompletePredictionEnabled()) {
        event->accept();
        return m_tabCompletePreview.handleTabKey();
    }
    if (key == Qt::Key_Escape && m_tabCompletePreview.prediction()) {
        event->accept();
        if (m_laneEditor)
            m_laneEditor->dismissPrediction();
        return;
    }
    if (key == Qt::Key_Backspace || key == Qt::Key_Delete) {
        event->accept();
        if (m_laneEditor)
            m_laneEditor->deleteSelection();
        return;
    }
    if (key == Qt::Key_A && modifiers == Qt::ControlModifier) {
        event->accept();
        if (m_laneEditor)
            m_laneEditor->selectAllSegments();
        return;
    }
    layers::LayerHostWidget::keyPressEvent(event);
}

void LaneContentView::wheelEvent(QWheelEvent *event)
{
    // Where no touchpad sends pinches, Control and the wheel zoom instead.
    if (!event->modifiers().testFlag(Qt::ControlModifier))
        return layers::LayerHostWidget::wheelEvent(event);
    event->accept();
    m_scroller.magnify(event->angleDelta().y() / 120.0 * wheelNotchMagnification, event->position());
}

void LaneContentView::leaveEvent(QEvent *event)
{
    m_commons.cursorZone = SegmentHitZone::body;
    setCursor(Qt::ArrowCursor);
    m_trackSidebar.hideTooltip();
    m_trimReadout.hideHoverEdgeHighlight();
    layers::LayerHostWidget::leaveEvent(event);
}

// ---- Drops of dragged material ------------------------------------------------------------------------------

void LaneContentView::dragEnterEvent(QDragEnterEvent *event)
{
    m_dropTarget.dragEntered(*event);
}

void LaneContentView::dragMoveEvent(QDragMoveEvent *event)
{
    m_dropTarget.dragMoved(*event);
}

void LaneContentView::dragLeaveEvent(QDragLeaveEvent *event)
{
    m_dropTarget.dragLeft(*event);
}

void LaneContentView::dropEvent(QDropEvent *event)
{
    m_dropTarget.dropped(*event);
}

} // namespace quorvel
