#pragma once

#include "platform/layers/ShapeLayer.h"

#include <QString>

namespace quorvel {

// The film look around a clip's picture preview: a band along its top and bottom edges and, with
// the magnetic look, perforations in the bands and frame dividers every 40 points. The bands sit
// right above the preview in the clip's layer, the decorations above the bands.
class SegmentFilmBand {
public:
    explicit SegmentFilmBand(layers::Layer &host, double deviceScale) : m_host(host), m_deviceScale(deviceScale) {}

    // 5 points in the magnetic look, else 18 % of the clip's height within 3 … 10.
    double bandHeight(bool magnetic) const;
    // A light tint of the clip's colour (translucent black in the magnetic look).
    QColor bandColor(bool magnetic) const;
    // The band of that name right above `filmstrip`, made once in `color`.
    layers::Layer::Ptr ensureBand(const QString &name, const layers::Layer::Ptr &filmstrip, const QColor &color);
    // Both bands shown in `color` (hidden unless `shown`).
    void showBands(const layers::Layer::Ptr &filmstrip, const QColor &color, bool shown);
    // The bottom band, else the top band, else the filmstrip: what the decorations stack above.
    layers::Layer::Ptr decorationAnchor(const layers::Layer::Ptr &filmstrip) const;
    // The perforations and dividers above `above` (magnetic look only).
    void showDecorations(const layers::Layer::Ptr &above, bool hidden);
    void layout(double bandHeight, double innerCornerRadius, bool magnetic);
    void hide();

private:
    layers::Layer::Ptr sublayerNamed(const QString &name) const;
    std::shared_ptr<layers::ShapeLayer> decorationShapeLayer(const QString &name, bool existingOnly,
                                                             const layers::Layer::Ptr &above);
    void layoutDecorations(double bandHeight);

    layers::Layer &m_host;
    double m_deviceScale;
};

QPainterPath filmPerforationPath(const QRectF &rect);
QPainterPath filmFrameDividerPath(const QRectF &rect);

} // namespace quorvel
