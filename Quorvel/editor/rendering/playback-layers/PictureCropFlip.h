#pragma once

#include "shared/timeline-model/SegmentGeometryValues.h"

#include <QImage>

#include <optional>

namespace quorvel {

// A crop whose four values all lie within 0.0001 of 0, 0, 1, 1 is no crop at all.
bool isIdentityCrop(const SegmentCropRect &rect);

// The picture cut to a normalised rectangle (origin top left), widened to whole pixels; the
// picture itself for no rectangle, the identity, an empty cut or an empty picture.
QImage cropped(const QImage &image, const std::optional<SegmentCropRect> &rect);

// The picture mirrored left to right and/or top to bottom; the picture itself when neither flag
// is set or it has no pixels.
QImage flipped(const QImage &image, bool horizontal, bool vertical);

} // namespace quorvel
