#include "Quorvel/editor/rendering/compositor/transitions/WordSpans.h"

#include "Quorvel/editor/rendering/compositor/transitions/PremultipliedPictures.h"
#include "platform/imagefilters/VectorUnits.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace quorvel::premultiplied {

namespace {

#if defined(__x86_64__)

// Each channel of eight words times its weight (a 16-bit lane each, the bytes' order kept), rounded
// to a level as mixedWords() rounds: (c · w + 128) / 256.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i wideScaled(__m256i words, __m256i lowWeights, __m256i highWeights)
{
    const __m256i zero = _mm256_setzero_si256(), half = _mm256_set1_epi16(fullWeight / 2);
    const __m256i low = _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(words, zero), lowWeights), half), 8);
    const __m256i high = _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(words, zero), highWeights), half), 8);
    return _mm256_packus_epi16(low, high);
}

// The words eight at a time as far as eights go; returns how many it faded.
[[gnu::target("avx2")]] int wideFade(std::uint32_t *words, int count, int weight)
{
    const __m256i weights = _mm256_set1_epi16(std::int16_t(weight));
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        auto *at = reinterpret_cast<__m256i *>(words + i);
        _mm256_storeu_si256(at, wideScaled(_mm256_loadu_si256(at), weights, weights));
    }
    return i;
}

// The weight a word leaves the words below it, 255 − alpha of 255 as a weight of 256 as
// wordOver() rounds it, in each 16-bit lane of widened alphas: v·257/256 rounded is v and one
// more from v = 128 on, which keeps the sum within 16 bits.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i wideKeep(__m256i alphas)
{
    const __m256i left = _mm256_sub_epi16(_mm256_set1_epi16(255), alphas);
    return _mm256_add_epi16(left, _mm256_srli_epi16(_mm256_add_epi16(left, _mm256_set1_epi16(128)), 8));
}

// The pairs eight at a time as far as eights go; returns how many it laid over.
[[gnu::target("avx2")]] int wideOver(const std::uint32_t *top, const std::uint32_t *bottom, int count, std::uint32_t *out)
{
    // The alpha byte of each word copied to its four channels, and widened as the channels are.
    const __m256i alphaBytes = _mm256_setr_epi8(3, 3, 3, 3, 7, 7, 7, 7, 11, 11, 11, 11, 15, 15, 15, 15, 3, 3, 3, 3, 7, 7, 7, 7, 11, 11, 11,
                                                11, 15, 15, 15, 15);
    const __m256i zero = _mm256_setzero_si256();
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256i upper = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(top + i));
        const __m256i lower = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(bottom + i));
        const __m256i alphas = _mm256_shuffle_epi8(upper, alphaBytes);
        const __m256i kept = wideScaled(lower, wideKeep(_mm256_unpacklo_epi8(alphas, zero)), wideKeep(_mm256_unpackhi_epi8(alphas, zero)));
        // An opaque top word keeps none of the bottom: its weight is 0, and the sum is the top itself.
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + i), _mm256_adds_epu8(upper, kept));
    }
    return i;
}

#endif

} // namespace

void fadeWords(std::uint32_t *words, int count, int weight)
{
    int i = 0;
#if defined(__x86_64__)
    if (imagefilters::hasWideFusedVectors())
        i = wideFade(words, count, weight);
#endif
    for (; i < count; ++i)
        words[i] = mixedWords(0u, words[i], std::uint32_t(weight));
}

void wordsOver(const std::uint32_t *top, const std::uint32_t *bottom, int count, std::uint32_t *out)
{
    int i = 0;
#if defined(__x86_64__)
    if (imagefilters::hasWideFusedVectors())
        i = wideOver(top, bottom, count, out);
#endif
    for (; i < count; ++i)
        out[i] = wordOver(top[i], bottom[i]);
}

} // namespace quorvel::premultiplied
