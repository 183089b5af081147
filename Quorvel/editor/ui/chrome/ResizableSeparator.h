#pragma once

#include "shared/ui-kit/Binding.h"

#include <QWidget>

#include <optional>

namespace quorvel {

// The thin line above a text input (the chat's composer, the inspector's text editor) that the
// user drags up or down to make the input taller or shorter. It only writes the height it is
// bound to, from 40 to 200 points, and only from drag changes: a drag counts once the pointer
// has moved 10 points, and each change sets the height the drag began with less the pointer's
// whole vertical movement since then, so the line follows the pointer (re-applying the whole
// movement to the height of the moment would run the height away from the pointer at every
// step). The movement is measured on the screen, as the strip itself moves while the input grows.
// The whole 8-point strip shows the up-down resize cursor.
class ResizableSeparator : public QWidget {
    Q_OBJECT
public:
    static constexpr double stripHeight = 8;
    static constexpr double minimumHeight = 40;
    static constexpr double maximumHeight = 200;
    static constexpr double dragMinimumDistance = 10;

    explicit ResizableSeparator(Binding<double> height, QWidget *parent = nullptr);

    // The height written for the current height `h` and a drag's vertical translation `t`.
    static double draggedHeight(double h, double t);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    Binding<double> m_height;
    std::optional<QPointF> m_dragStart; // on the screen
    double m_heightAtDragStart = 0;
    bool m_isDragRecognised = false;
};

} // namespace quorvel
