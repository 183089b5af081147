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
    if (!m_layer.isEmpty()) {
        painter.save();
        m_layer.paint(painter);
        painter.restore();
    }
    if (m_border && !m_border->isEmpty()) {
        painter.setRenderHint(QPainter::Antialiasing);
        QColor pink = CanvasMissingAssetMarker::pink();
        pink.setAlphaF(0.9f);
        painter.setPen(QPen(pink, 3));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(continuousRoundedRect(*m_border, m_cornerRadius));
    }
}

} // namespace quorvel
