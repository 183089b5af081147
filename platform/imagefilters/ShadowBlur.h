#pragma once

#include <QColor>
#include <QImage>

namespace quorvel {

// A soft shadow of a picture's alpha in one colour (its alpha scaling the coverage), spread over
// `radiusPixels` (whole pixels, at least one for any radius above zero) by three box blurs, which
// come close to a Gaussian. Same size as the source.
QImage blurredShadow(const QImage &source, const QColor &colour, double radiusPixels);

} // namespace quorvel
