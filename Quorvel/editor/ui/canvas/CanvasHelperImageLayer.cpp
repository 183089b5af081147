/*
 * Paints a playback layer and, over it, an optional pink outline. The static paint does all the
 * drawing and keeps nothing between calls: paintEvent passes it the fields setLayer stored, while
 * CanvasImageLayer calls it directly, with no widget.
 */
#include "Quorvel/editor/ui/canvas/CanvasHelperImageLayer.h"

#include "Quorvel/editor/ui/canvas/CanvasMissingAssetMarker.h"
#include "shared/ui-kit/ContinuousCorners.h"

#include <QPainter>

namespace quorvel {

CanvasHelperImageLayer::CanvasHelperImageLayer(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void CanvasHelperImageLayer::setLayer(PlaybackLayer layer, std::optional<QRectF> border, double cornerRadius)
{
    m_layer = std::move(layer);
    m_border = border;
    m_cornerRadius = cornerRadius;
    update();
}

void CanvasHelperImageLayer::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paint(painter, m_layer, m_border, m_cornerRadius);
}

void CanvasHelperImageLayer::paint(QPainter &painter, const PlaybackLayer &layer, std::optional<QRectF> border,
                                   double cornerRadius)
{
    if (!layer.isEmpty()) {
        // The layer's closure may leave the painter with another pen, clip or transform, so its
        // state is put back before the border, which is drawn second to lie on top of the picture.
        painter.save();
        layer.paint(painter);
        painter.restore();
    }
    if (border && !border->isEmpty()) {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        QColor pink = CanvasMissingAssetMarker::pink();
        pink.setAlphaF(0.9f);
        painter.setPen(QPen(pink, 3));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(continuousRoundedRect(*border, cornerRadius));
        painter.restore();
    }
}

} // namespace quorvel
