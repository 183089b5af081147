#pragma once

#include "platform/imagefilters/CIImage.h"

#include <QRgb>

namespace quorvel::imagefilters {

// wordOfPixel() of each of `count` pixels, into `words`: two pixels at a time in 256-bit vectors
// where the processor has them (VectorUnits.h), the same words to the bit. For the passes that
// work a row's pixels out one by one and would otherwise wait on each word's rounding in turn.
void wordsOfPixels(const CIPixel *pixels, int count, QRgb *words);

} // namespace quorvel::imagefilters
