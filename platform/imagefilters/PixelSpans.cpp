/*
 * Converts a run of float pixels to 8-bit words, in pairs where the processor has wide vectors and
 * singly through wordOfPixel for whatever remains.
 */
#include "platform/imagefilters/PixelSpans.h"

#include "platform/imagefilters/PixelKernels.h"
#include "platform/imagefilters/VectorUnits.h"
#include "platform/imagefilters/WidePixelKernels.h"

#include <cstring>

namespace quorvel::imagefilters {

namespace {

#if defined(__x86_64__)

// The pairs of the pixels; returns how many it converted.
[[gnu::target("avx2,fma")]] int wideWordsOfPixels(const CIPixel *pixels, int count, QRgb *words)
{
    static_assert(sizeof(CIPixel) == 4 * sizeof(float));
    int i = 0;
    // Five pixels go as two pairs; 4 is returned and the caller converts the last.
    for (; i + 2 <= count; i += 2) {
        const std::uint64_t two = wide::wordsOfPixels(_mm256_loadu_ps(pixels[i].data()));
        std::memcpy(words + i, &two, sizeof two);
    }
    return i;
}

#endif

} // namespace

void wordsOfPixels(const CIPixel *pixels, int count, QRgb *words)
{
    int i = 0;
#if defined(__x86_64__)
    // The wide routine is compiled for AVX2 and FMA, so it must not run before this check.
    if (hasWideFusedVectors())
        i = wideWordsOfPixels(pixels, count, words);
#endif
    for (; i < count; ++i)
        words[i] = wordOfPixel(pixels[i]);
}

} // namespace quorvel::imagefilters
