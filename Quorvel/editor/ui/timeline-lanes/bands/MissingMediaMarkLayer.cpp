/*
 * Builds a striped overlay once in the constructor, hidden at first, and lets show fit it to a
 * clip or hide it again.
 */
#include "Quorvel/editor/ui/timeline-lanes/bands/MissingMediaMarkLayer.h"

#include <QPainterPath>

namespace quorvel {

MissingMediaMarkLayer::MissingMediaMarkLayer(double deviceScale)
{
    setName(QStringLiteral("MissingMediaMark"));
    setContentsScale(deviceScale);
    setZPosition(19); // above the media and the selection tint, below the name plate
    setHidden(true);
    QColor stripes = red();
    stripes.setAlphaF(0.7f);
    setFillColor(stripes);
    setStrokeColor(std::nullopt);
    setBorderColor(red());
    setBorderWidth(frameWidth);
}

void MissingMediaMarkLayer::show(bool missing, const QRectF &bounds, double cornerRadius)
{
    setHidden(!missing);
    if (!missing || bounds.isEmpty())
        return;
    setFrame(bounds);
    // The frame places the layer in its parent, while the path is in the layer's own coordinates
    // and so starts at zero.
    const QRectF local(QPointF(0, 0), bounds.size());
    // Stripes rising to the right, clipped to the clip's rounded outline.
    QPainterPath outline;
    outline.addRoundedRect(local, cornerRadius, cornerRadius);
    QPainterPath stripes;
    // Each stripe leans right by the full height, so the first must start that far left. At height
    // 20 it runs from x -20 at the bottom to 0 at the top; starting at 0 would leave the upper
    // left corner bare.
    for (double x = -local.height(); x < local.width(); x += stripeSpacing) {
        QPainterPath stripe;
        stripe.moveTo(x, local.height());
        stripe.lineTo(x + stripeWidth, local.height());
        stripe.lineTo(x + stripeWidth + local.height(), 0);
        stripe.lineTo(x + local.height(), 0);
        stripe.closeSubpath();
        stripes.addPath(stripe);
    }
    setCornerRadius(cornerRadius);
    setPath(stripes.intersected(outline));
}

} // namespace quorvel
