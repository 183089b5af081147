#pragma once

#include "platform/layers/ShapeLayer.h"

#include <QColor>

namespace quorvel {

// The mark over a clip whose media file is missing: red diagonal stripes across the whole clip in a
// red border, so the clip still shows where it sits and what it is named (the name plate stays
// above the mark) while it cannot show its media.
class MissingMediaMarkLayer : public layers::ShapeLayer {
public:
    static QColor red() { return QColor(230, 40, 40); }
    static constexpr double stripeSpacing = 10;
    static constexpr double stripeWidth = 4;
    static constexpr double frameWidth = 2;

    explicit MissingMediaMarkLayer(double deviceScale);

    // Stripes and frame for a clip of `bounds`; hidden unless `missing`.
    void show(bool missing, const QRectF &bounds, double cornerRadius);
};

} // namespace quorvel
