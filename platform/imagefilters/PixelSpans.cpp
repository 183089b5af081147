#include "platform/imagefilters/PixelSpans.h"

#include "platform/imagefilters/PixelKernels.h"
#include "platform/imagefilters/VectorUnits.h"
#include "platform/imagefilters/WidePixelKernels.h"

#include <cstring>

namespace quorvel::imagefilters {

namespace {

#if defined(__x86_64__)

[[gnu::target("avx2,fma")]] void wideWordsOfPixels(const CIPixel *pixels, int count, QRgb *words)
{
    static_assert(sizeof(CIPixel) == 4 * sizeof(float));
    int i = 0;
    for (; i + 2 <= count; i += 2) {
        const std::uint64_t two = wide::wordsOfPixels(_mm256_loadu_ps(pixels[i].data()));
        std::memcpy(words + i, &two, sizeof two);
    }
    for (; i < count; ++i)
        words[i] = wordOfPixel(pixels[i]);
}

#endif

} // namespace

void wordsOfPixels(const CIPixel *pixels, int count, QRgb *words)
{
#if defined(__x86_64__)
    if (hasWideFusedVectors())
        return wideWordsOfPixels(pixels, count, words);
#endif
    for (int i = 0; i < count; ++i)
        words[i] = wordOfPixel(pixels[i]);
}

} // namespace quorvel::imagefilters
