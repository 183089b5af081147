#pragma once

#include "platform/layers/Layer.h"

#include <QRegion>
#include <QTimer>
#include <QWidget>

namespace quorvel::layers {

// The one widget that shows a layer tree: its backing layer spans the widget, every change of the
// tree schedules a repaint, a repaint draws only the subtrees meeting the exposed area, and while
// an animation runs the areas it moves through repaint at the display rate.
class LayerHostWidget : public QWidget {
public:
    explicit LayerHostWidget(QWidget *parent = nullptr);
    ~LayerHostWidget() override;

    // The root of the tree, framed to the widget's rectangle.
    const Layer::Ptr &backingLayer() const { return m_backingLayer; }
    // The tree drawn into an image of the widget's size (what a grab shows).
    QImage renderTree() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void repaintAnimatedAreas();

    Layer::Ptr m_backingLayer = Layer::make();
    QTimer m_animationTick;
    QRegion m_lastAnimatedArea;
};

} // namespace quorvel::layers
