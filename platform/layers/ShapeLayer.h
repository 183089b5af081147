#pragma once

#include "platform/layers/Layer.h"

#include <QPainterPath>

namespace quorvel::layers {

// A layer that fills and strokes a path in its own coordinates (above its background).
class ShapeLayer : public Layer {
public:
    static std::shared_ptr<ShapeLayer> make() { return std::make_shared<ShapeLayer>(); }

    const QPainterPath &path() const { return m_path; }
    void setPath(const QPainterPath &path);
    // The platform's default fill is opaque black; none draws no fill.
    const std::optional<QColor> &fillColor() const { return m_fillColor; }
    void setFillColor(const std::optional<QColor> &color);
    const std::optional<QColor> &strokeColor() const { return m_strokeColor; }
    void setStrokeColor(const std::optional<QColor> &color);
    double lineWidth() const { return m_lineWidth; }
    void setLineWidth(double width);
    void setLineCap(Qt::PenCapStyle cap) { m_lineCap = cap; }
    void setLineJoin(Qt::PenJoinStyle join) { m_lineJoin = join; }
    const QList<qreal> &lineDashPattern() const { return m_lineDashPattern; }
    void setLineDashPattern(const QList<qreal> &pattern) { m_lineDashPattern = pattern; }

protected:
    void drawContent(QPainter &painter) const override;
    // The path may reach past the bounds; its stroke too.
    QRectF contentExtent() const override;

private:
    QPainterPath m_path;
    std::optional<QColor> m_fillColor = QColor(Qt::black);
    std::optional<QColor> m_strokeColor;
    double m_lineWidth = 1;
    Qt::PenCapStyle m_lineCap = Qt::FlatCap;
    Qt::PenJoinStyle m_lineJoin = Qt::MiterJoin;
    QList<qreal> m_lineDashPattern;
};

} // namespace quorvel::layers
