#pragma once

#include "Quorvel/editor/ui/canvas/DraggableCanvasElement.h"
#include "Quorvel/editor/ui/canvas/ResizableCanvasOverlay.h"

#include <QList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace quorvel {

// The pointer surface over the edit canvas's layers (which take no pointer input). From bottom
// to top it holds a click catcher over the whole canvas, the drag elements of the draggable
// layers, the snap guide lines of a drag in progress and the resize frame of the selection; a
// press goes to the topmost of them that takes it, and that one follows the pointer until the
// release. The canvas rebuilds the contents at every refresh; a gesture in progress keeps going.
class CanvasInteractionOverlay : public QWidget {
    Q_OBJECT

public:
    static constexpr double guideWidth = 1.5;

    struct Element {
        DraggableCanvasElement::Fields fields;
        DraggableCanvasElement::Callbacks callbacks;
    };
    struct ResizeFrame {
        ResizableCanvasOverlay::Fields fields;
        ResizableCanvasOverlay::Callbacks callbacks;
    };

    explicit CanvasInteractionOverlay(QWidget *parent = nullptr);

    // A click (a press released where it began) on the canvas.
    void setTapHandler(std::function<void(QPointF)> handler) { m_onTap = std::move(handler); }
    // The elements in layering order, keyed by segment: an element that goes away mid-drag ends
    // its drag without a commit.
    void setElements(const QList<Element> &elements);
    void setResizeFrame(const std::optional<ResizeFrame> &frame);
    void setSnapGuide(const std::optional<CanvasSnapGuide> &guide);
    // Drops every element and frame without calling anyone (the canvas is going away).
    void detach();

    // The gesture in progress ends without a commit.
    void cancelGesture();
    bool hasGesture() const { return m_gesture != Gesture::none; }
    const ResizableCanvasOverlay *resizeFrame() const { return m_resize.get(); }
    const std::optional<CanvasSnapGuide> &snapGuide() const { return m_guide; }
    const DraggableCanvasElement *element(const QUuid &segmentID) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    enum class Gesture { none, catcher, element, resize };

    std::shared_ptr<DraggableCanvasElement> elementAt(QPointF point) const;
    std::shared_ptr<DraggableCanvasElement> activeElement() const;
    std::optional<ResizableCanvasOverlay::Corner> handleAt(QPointF point) const;
    void hover(QPointF point);

    std::function<void(QPointF)> m_onTap;
    QList<QUuid> m_order;
    // Shared so that an element or frame whose callback makes the canvas rebuild the overlay
    // lives on until that callback returns.
    QHash<QUuid, std::shared_ptr<DraggableCanvasElement>> m_elements;
    std::shared_ptr<ResizableCanvasOverlay> m_resize;
    std::optional<CanvasSnapGuide> m_guide;

    Gesture m_gesture = Gesture::none;
    QPointF m_pressPoint;
    QUuid m_activeID;
    ResizableCanvasOverlay::Corner m_activeCorner = ResizableCanvasOverlay::Corner::topLeft;
    // The handle under the pointer: the cursor changes only as the pointer enters or leaves one.
    std::optional<ResizableCanvasOverlay::Corner> m_hoveredCorner;
};

} // namespace quorvel
