/*
 * Gives the card its own light text colour once, when it is built, and then on each paint fills
 * the widget's whole rectangle as one antialiased shape with no outline.
 */
#include "Quorvel/editor/ui/segment-inspector/controls/InspectorCardSurface.h"

#include "shared/ui-kit/ContinuousCorners.h"

#include <QPainter>

namespace quorvel {

InspectorCardSurface::InspectorCardSurface(QWidget *parent)
    : QWidget(parent)
{
    QPalette colours = palette();
    colours.setColor(QPalette::WindowText, QColor(235, 235, 240));
    setPalette(colours);
}

void InspectorCardSurface::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(continuousRoundedRect(QRectF(rect()), cornerRadius), surfaceColour());
}

} // namespace quorvel
