#pragma once

#include "platform/imagefilters/CIImage.h"

#include <QImage>
#include <QPointF>

namespace quorvel::premultiplied {

// `picture` (in the compositor's form) enlarged by k about c in floats, bottom row first, each
// pixel as TransformedPicture reads it (CIImage::sampleInside() of the enlargement), float for
// float, but for the last bits where the processor's fused products mix: for a pass that reads
// the enlarged picture many times a pixel, as a streak does.
CIImage enlargedPicture(const QImage &picture, double k, QPointF c);

} // namespace quorvel::premultiplied
