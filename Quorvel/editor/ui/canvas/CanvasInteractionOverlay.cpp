#include "Quorvel/editor/ui/canvas/CanvasInteractionOverlay.h"

#include "shared/ui-kit/SystemColors.h"

#include <QMouseEvent>
#include <QPainter>

#include <utility>

namespace quorvel {

namespace {

// A press that travels further than this is no click.
constexpr double canvasTapSlop = 10;

} // namespace

CanvasInteractionOverlay::CanvasInteractionOverlay(QWidget *parent) : QWidget(parent)
{
    setMouseTracking(true);
    setObjectName(QStringLiteral("CanvasInteractionOverlay"));
}

void CanvasInteractionOverlay::setElements(const QList<Element> &elements)
{
    QHash<QUuid, std::shared_ptr<DraggableCanvasElement>> next;
    QList<QUuid> order;
    for (const Element &element : elements) {
        const QUuid id = element.fields.segment.id;
        std::shared_ptr<DraggableCanvasElement> kept = m_elements.take(id);
        if (!kept)
            kept = std::make_shared<DraggableCanvasElement>();
        kept->setFields(element.fields);
        kept->setCallbacks(element.callbacks);
        next.insert(id, kept);
        order.append(id);
    }
    // Elements that left the canvas end their drags.
    const QHash<QUuid, std::shared_ptr<DraggableCanvasElement>> gone = std::exchange(m_elements, next);
    m_order = order;
    if (m_gesture == Gesture::element && !m_elements.contains(m_activeID))
        m_gesture = Gesture::none;
    for (const std::shared_ptr<DraggableCanvasElement> &element : gone)
        element->leaveScreen();
    update();
}

void CanvasInteractionOverlay::setResizeFrame(const std::optional<ResizeFrame> &frame)
{
    if (m_resize && (!frame || m_resize->fields().segmentID != frame->fields.segmentID)) {
        // A handle that goes from under the pointer takes its crosshair with it.
        if (std::exchange(m_hoveredCorner, std::nullopt))
            unsetCursor();
        const std::shared_ptr<ResizableCanvasOverlay> gone = std::exchange(m_resize, nullptr);
        if (m_gesture == Gesture::resize)
            m_gesture = Gesture::none;
        // Whoever listens hears that no resize goes on, whether one had begun or not.
        gone->resetDragState(true);
    }
    if (frame) {
        if (!m_resize)
            m_resize = std::make_shared<ResizableCanvasOverlay>();
        m_resize->setFields(frame->fields);
        m_resize->setCallbacks(frame->callbacks);
    }
    update();
}

void CanvasInteractionOverlay::setSnapGuide(const std::optional<CanvasSnapGuide> &guide)
{
    if (m_guide == guide)
        return;
    m_guide = guide;
    update();
}

void CanvasInteractionOverlay::detach()
{
    m_gesture = Gesture::none;
    m_elements.clear();
    m_order.clear();
    m_resize.reset();
    m_onTap = {};
}

const DraggableCanvasElement *CanvasInteractionOverlay::element(const QUuid &segmentID) const
{
    return m_elements.value(segmentID).get();
}

std::shared_ptr<DraggableCanvasElement> CanvasInteractionOverlay::elementAt(QPointF point) const
{
    std::shared_ptr<DraggableCanvasElement> top;
    // A higher z-index wins; among equals the later element lies above.
    for (const QUuid &id : m_order) {
        const std::shared_ptr<DraggableCanvasElement> candidate = m_elements.value(id);
        if (candidate && candidate->takesPointer(point) &&
            (!top || candidate->fields().segmentZIndex >= top->fields().segmentZIndex))
            top = candidate;
    }
    return top;
}

std::shared_ptr<DraggableCanvasElement> CanvasInteractionOverlay::activeElement() const
{
    return m_elements.value(m_activeID);
}

void CanvasInteractionOverlay::cancelGesture()
{
    const Gesture gesture = m_gesture;
    m_gesture = Gesture::none;
    if (gesture == Gesture::element) {
        if (const std::shared_ptr<DraggableCanvasElement> element = activeElement())
            element->cancel();
    } else if (gesture == Gesture::resize && m_resize) {
        const std::shared_ptr<ResizableCanvasOverlay> resize = m_resize;
        resize->resetDragState(true);
    }
    unsetCursor();
}

void CanvasInteractionOverlay::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || m_gesture != Gesture::none) {
        event->ignore();
        return;
    }
    const QPointF point = event->position();
    m_pressPoint = point;
    if (const std::shared_ptr<ResizableCanvasOverlay> resize = m_resize) {
        if (const std::optional<ResizableCanvasOverlay::Corner> corner = resize->cornerAt(point)) {
            m_gesture = Gesture::resize;
            m_activeCorner = *corner;
            resize->dragChanged(*corner, point, {});
            return;
        }
    }
    if (const std::shared_ptr<DraggableCanvasElement> element = elementAt(point)) {
        m_gesture = Gesture::element;
        m_activeID = element->fields().segment.id;
        element->dragChanged(point, {});
        return;
    }
    m_gesture = Gesture::catcher;
}

void CanvasInteractionOverlay::mouseMoveEvent(QMouseEvent *event)
{
    const QPointF point = event->position();
    if (m_gesture == Gesture::none) {
        hover(point);
        return;
    }
    if (!(event->buttons() & Qt::LeftButton)) {
        // The release went elsewhere: the gesture is lost, not finished.
        cancelGesture();
        return;
    }
    const QPointF translation = point - m_pressPoint;
    if (m_gesture == Gesture::element) {
        if (const std::shared_ptr<DraggableCanvasElement> element = activeElement())
            element->dragChanged(m_pressPoint, translation);
    } else if (const std::shared_ptr<ResizableCanvasOverlay> resize = m_resize; m_gesture == Gesture::resize && resize) {
        resize->dragChanged(m_activeCorner, point, translation);
    }
}

void CanvasInteractionOverlay::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || m_gesture == Gesture::none) {
        event->ignore();
        return;
    }
    const QPointF point = event->position();
    const Gesture gesture = m_gesture;
    m_gesture = Gesture::none;
    if (gesture == Gesture::element) {
        if (const std::shared_ptr<DraggableCanvasElement> element = activeElement())
            element->dragEnded(point - m_pressPoint);
    } else if (const std::shared_ptr<ResizableCanvasOverlay> resize = m_resize; gesture == Gesture::resize && resize) {
        resize->dragEnded(m_activeCorner, point);
        // The pointer never left the handle it dragged: the arrow the release set stays.
        m_hoveredCorner = handleAt(point);
        return;
    } else if (gesture == Gesture::catcher && QLineF(m_pressPoint, point).length() <= canvasTapSlop && m_onTap) {
        m_onTap(point);
    }
    hover(point);
}

std::optional<ResizableCanvasOverlay::Corner> CanvasInteractionOverlay::handleAt(QPointF point) const
{
    return m_resize ? m_resize->cornerAt(point) : std::nullopt;
}

void CanvasInteractionOverlay::hover(QPointF point)
{
    // Over a layer the pointer stays the arrow: only a grab shows the closed hand, and a handle
    // the crosshair from the moment the pointer enters it until it leaves.
    const std::optional<ResizableCanvasOverlay::Corner> corner = handleAt(point);
    if (corner == m_hoveredCorner)
        return;
    m_hoveredCorner = corner;
    if (const std::shared_ptr<ResizableCanvasOverlay> resize = m_resize)
        resize->updateCursor(corner);
    else
        unsetCursor();
}

void CanvasInteractionOverlay::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // The resize frame leaves the screen with the overlay and reports its end, resizing or not.
    if (m_gesture == Gesture::resize)
        m_gesture = Gesture::none;
    cancelGesture();
    if (const std::shared_ptr<ResizableCanvasOverlay> resize = m_resize)
        resize->resetDragState(true);
}

void CanvasInteractionOverlay::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // A window that goes to the background loses its mouse grab.
    if (event->type() == QEvent::ActivationChange && !isActiveWindow())
        cancelGesture();
}

void CanvasInteractionOverlay::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (m_guide) {
        // Smoothed, so the line and a half covers its half pixel wherever it falls.
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor accent = SystemColors::accent();
        if (m_guide->x)
            painter.fillRect(QRectF(*m_guide->x - guideWidth / 2, 0, guideWidth, height()), accent);
        if (m_guide->y)
            painter.fillRect(QRectF(0, *m_guide->y - guideWidth / 2, width(), guideWidth), accent);
        painter.restore();
    }
    if (m_resize)
        m_resize->paint(painter);
}

} // namespace quorvel
