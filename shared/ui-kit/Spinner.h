#pragma once

#include <QColor>
#include <QRectF>

class QPainter;

namespace quorvel {

// The platform's small indeterminate spinner: eight spokes round the centre of `box`, fading
// behind the brightest, which turns once a second on the process clock. A widget that shows one
// keeps a FrameTicker running while it does.
void paintSpinner(QPainter &painter, const QRectF &box, const QColor &color, double lineWidth);

} // namespace quorvel
