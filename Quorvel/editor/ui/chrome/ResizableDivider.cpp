/*
 * Draws a draggable grip and turns pointer movement into values clamped between two bounds, which
 * the owner receives through callbacks. The divider neither moves itself nor stores the dragged
 * value as its current one: that changes only through setValues(). A press starts a drag, moves
 * continue it and the release ends it, while losing the range or being hidden drops it without the
 * end callback. The resize cursor is an application-wide override, so a flag records whether this
 * divider has pushed one that it still has to pop.
 */
#include "Quorvel/editor/ui/chrome/ResizableDivider.h"

#include "shared/ui-kit/KitShapes.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace quorvel {

ResizableDivider::ResizableDivider(Axis axis, double currentValue, double minValue, double maxValue,
                                   std::function<void(double)> onValueChanged, std::function<void(double)> onDragEnded,
                                   double handleHitSize, QWidget *parent)
    : QWidget(parent)
    , m_axis(axis)
    , m_currentValue(currentValue)
    , m_minValue(minValue)
    , m_maxValue(maxValue)
    , m_onValueChanged(std::move(onValueChanged))
    , m_onDragEnded(std::move(onDragEnded))
    , m_handleHitSize(handleHitSize)
{
    setAttribute(Qt::WA_Hover);
    // The axis names the direction of movement: a horizontal divider is a strip of fixed width
    // that grows in height.
    if (axis == Axis::horizontal)
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    else
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    refreshInteractivity();
}

ResizableDivider::~ResizableDivider()
{
    // Destroyed while hovered or dragged, the divider would otherwise leave the resize cursor on
    // the whole application.
    if (m_hasPushedResizeCursor)
        QGuiApplication::restoreOverrideCursor();
}

// The bounds may come in either order: 400 and 200 give a lower() of 200 and an upper() of 400.
double ResizableDivider::lower() const { return std::min(m_minValue, m_maxValue); }
double ResizableDivider::upper() const { return std::max(m_minValue, m_maxValue); }

bool ResizableDivider::isInteractive() const
{
    // A bound that is no number leaves no range to move in.
    return std::isfinite(m_minValue) && std::isfinite(m_maxValue) && upper() - lower() > 0.5;
}

double ResizableDivider::clamped(double value) const { return std::min(std::max(value, lower()), upper()); }

Qt::CursorShape ResizableDivider::resizeCursorShape() const
{
    return m_axis == Axis::horizontal ? Qt::SizeHorCursor : Qt::SizeVerCursor;
}

QSize ResizableDivider::sizeHint() const
{
    const int thickness = int(std::ceil(m_handleHitSize));
    return m_axis == Axis::horizontal ? QSize(thickness, int(gripWidth)) : QSize(int(gripWidth), thickness);
}

void ResizableDivider::setValues(double currentValue, double minValue, double maxValue)
{
    // A running drag goes on from its own baseline; the new current value counts from the next
    // press, the new bounds from the next update.
    m_currentValue = currentValue;
    m_minValue = minValue;
    m_maxValue = maxValue;
    refreshInteractivity();
}

void ResizableDivider::refreshInteractivity()
{
    const bool interactive = isInteractive();
    // A divider that cannot move is not hit: neither hover nor drag reaches it.
    setAttribute(Qt::WA_TransparentForMouseEvents, !interactive);
    if (interactive)
        setCursor(resizeCursorShape());
    else
        unsetCursor();
    if (!interactive && (m_isHoveringDivider || m_isDraggingDivider)) {
        // The drag in progress is dropped, and with it the cursor it pushed.
        m_isHoveringDivider = false;
        m_isDraggingDivider = false;
        m_dragBaseline.reset();
        m_dragTranslationOffset = 0;
        // Without a start point, further moves and the release of the same press do nothing.
        m_dragStartGlobal.reset();
        refreshCursor();
    }
    update();
}

void ResizableDivider::refreshCursor()
{
    if (m_isHoveringDivider || m_isDraggingDivider) {
        if (m_hasPushedResizeCursor) {
            // Replaces the pushed cursor instead of stacking a second one, which a single restore
            // would not remove.
            QGuiApplication::changeOverrideCursor(QCursor(resizeCursorShape()));
        } else {
            QGuiApplication::setOverrideCursor(QCursor(resizeCursorShape()));
            m_hasPushedResizeCursor = true;
        }
    } else if (m_hasPushedResizeCursor) {
        QGuiApplication::restoreOverrideCursor();
        m_hasPushedResizeCursor = false;
    }
}

void ResizableDivider::setHovering(bool inside)
{
    if (isInteractive()) {
        // Leaving the strip during a drag clears only the hover flag, so the resize cursor stays
        // until the drag ends.
        m_isHoveringDivider = inside;
    } else {
        m_isHoveringDivider = false;
        m_isDraggingDivider = false;
    }
    refreshCursor();
}

void ResizableDivider::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    setHovering(true);
}

void ResizableDivider::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    setHovering(false);
}

void ResizableDivider::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    m_dragStartGlobal = event->globalPosition();
    // A drag recognised from the first touch: the press is its first update.
    dragUpdate(event->globalPosition());
    event->accept();
}

void ResizableDivider::mouseMoveEvent(QMouseEvent *event)
{
    if (m_dragStartGlobal && (event->buttons() & Qt::LeftButton))
        dragUpdate(event->globalPosition());
    event->accept();
}

void ResizableDivider::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && m_dragStartGlobal)
        dragEnd();
    event->accept();
}

void ResizableDivider::dragUpdate(const QPointF &globalPosition)
{
    if (!isInteractive() || !m_dragStartGlobal)
        return;
    m_isDraggingDivider = true;
    refreshCursor();
    // The press arrives with no translation, so the first value reported is the current one,
    // clamped, even if the pointer never moves.
    if (!m_dragBaseline) {
        m_dragBaseline = m_currentValue;
        m_dragTranslationOffset = 0;
    }
    // The translation is measured on the screen, where the divider's own movement (the host
    // moves it as the value changes, now or at its next layout) does not enter it; each update
    // therefore applies the pointer's movement since the previous update once.
    const QPointF moved = globalPosition - *m_dragStartGlobal;
    const double translation = m_axis == Axis::horizontal ? moved.x() : moved.y();
    const double baseline = *m_dragBaseline;
    const double delta = translation - m_dragTranslationOffset;
    // With bounds 200 to 400 and a start at 300, a pointer 30 to the right gives 330, and 150
    // gives 400. Moving back to 140 is a delta of -10 and gives 390 at once, with no need to
    // retrace the overshoot. On the other axis y grows downwards, so the delta is subtracted and
    // dragging up raises the value.
    const double newValue = clamped(m_axis == Axis::horizontal ? baseline + delta : baseline - delta);
    if (m_onValueChanged)
        m_onValueChanged(newValue);
    m_dragBaseline = newValue;
    m_dragTranslationOffset = translation;
}

void ResizableDivider::dragEnd()
{
    // The last reported value is taken before the state is cleared, and the callback runs last, so
    // it finds no drag in progress. Clamping again covers bounds that changed since the last
    // update.
    const double startValue = m_dragBaseline.value_or(m_currentValue);
    m_dragBaseline.reset();
    m_dragTranslationOffset = 0;
    m_dragStartGlobal.reset();
    m_isDraggingDivider = false;
    refreshCursor();
    if (m_onDragEnded)
        m_onDragEnded(clamped(startValue));
}

void ResizableDivider::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Hiding drops hover and drag together, so the divider does not come back with an old baseline
    // or a cursor still pushed.
    m_isHoveringDivider = false;
    m_isDraggingDivider = false;
    m_dragBaseline.reset();
    m_dragTranslationOffset = 0;
    m_dragStartGlobal.reset();
    if (m_hasPushedResizeCursor) {
        QGuiApplication::restoreOverrideCursor();
        m_hasPushedResizeCursor = false;
    }
}

void ResizableDivider::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(isInteractive() ? 1.0 : 0.6);
    painter.fillRect(rect(), QColor::fromRgbF(0.1, 0.11, 0.13));
    // The grip's long side runs along the strip, so its two measures swap with the axis.
    QSizeF grip = m_axis == Axis::horizontal ? QSizeF(gripHeight, gripWidth) : QSizeF(gripWidth, gripHeight);
    QRectF gripRect(QPointF(), grip);
    gripRect.moveCenter(QRectF(rect()).center());
    painter.fillPath(roundedRectPath(gripRect, gripHeight / 2), QColor::fromRgbF(1, 1, 1, 0.45));
}

} // namespace quorvel
