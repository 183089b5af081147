#pragma once

#include <QWidget>

#include <functional>
#include <optional>

namespace quorvel {

// The draggable strip between two panes of the editor screen. The host owns the value it
// controls: it passes the value at rest and its range (the two ends in either order), hears the
// clamped value on every drag update and the final one when the drag ends, and moves the divider
// when it lays out again. Dragging right (`horizontal`) or up (`vertical`) increases the value;
// movement beyond a bound is dropped, so reversing moves the divider again at once. While
// hovered or dragged the divider shows the resize cursor; a range of 0.5 points or less, or a
// bound that is no finite number, dims it and it takes no input.
class ResizableDivider : public QWidget {
    Q_OBJECT
public:
    // `vertical`: the strip lies across and moves up and down; `horizontal`: it stands upright.
    enum class Axis { vertical, horizontal };

    static constexpr double gripWidth = 36;
    static constexpr double gripHeight = 2;

    ResizableDivider(Axis axis, double currentValue, double minValue, double maxValue,
                     std::function<void(double)> onValueChanged, std::function<void(double)> onDragEnded,
                     double handleHitSize, QWidget *parent = nullptr);
    ~ResizableDivider() override;

    // The host's new value at rest and range, after it laid out again.
    void setValues(double currentValue, double minValue, double maxValue);

    Axis axis() const { return m_axis; }
    double currentValue() const { return m_currentValue; }
    double lower() const;
    double upper() const;
    bool isInteractive() const;
    bool isHoveringDivider() const { return m_isHoveringDivider; }
    bool isDraggingDivider() const { return m_isDraggingDivider; }
    bool hasPushedResizeCursor() const { return m_hasPushedResizeCursor; }
    Qt::CursorShape resizeCursorShape() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void refreshInteractivity();
    void setHovering(bool inside);
    void dragUpdate(const QPointF &globalPosition);
    void dragEnd();
    void refreshCursor();
    double clamped(double value) const;

    Axis m_axis;
    double m_currentValue;
    double m_minValue;
    double m_maxValue;
    std::function<void(double)> m_onValueChanged;
    std::function<void(double)> m_onDragEnded;
    double m_handleHitSize;
    // The value from which the next drag update is measured, for the length of one drag.
    std::optional<double> m_dragBaseline;
    // The part of the gesture's translation already accounted for.
    double m_dragTranslationOffset = 0;
    std::optional<QPointF> m_dragStartGlobal;
    bool m_hasPushedResizeCursor = false;
    bool m_isHoveringDivider = false;
    bool m_isDraggingDivider = false;
};

} // namespace quorvel
