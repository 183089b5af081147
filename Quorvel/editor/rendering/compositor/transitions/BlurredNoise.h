#pragma once

#include "platform/imagefilters/CIImage.h"

#include <QRect>

#include <vector>

namespace quorvel {

// The noise of "CIRandomGenerator" scaled by `cell` about (0, 0), cropped to `area` (whole pixels,
// y up) and blurred there as "CIGaussianBlur" of `sigma` blurs it, computed on one channel: the
// noise's components weighed by `weights` and summed. Bottom row first, `area`'s width a row.
// The blur counts the noise beyond `area` as transparent; at its last few pixels on each side it
// leaves out what spreads back from beyond them, so only the pixels well inside are the layer's.
std::vector<float> blurredNoise(QRect area, double cell, double sigma, const CIPixel &weights);

} // namespace quorvel
