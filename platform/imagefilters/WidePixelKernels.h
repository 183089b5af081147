#pragma once

#include <cstdint>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

// Steps of PixelKernels.h two pixels at a time, one in each half of a 256-bit vector, for loops
// built for the processors that have them (VectorUnits.h): the same floats and words as the
// steps they stand for, but for a float's last bit where the compiler fuses a product with a sum.
namespace quorvel::imagefilters::wide {

#if defined(__x86_64__)

// Each component held within 0…1 as std::clamp holds it (a NaN passes through).
[[gnu::target("avx2,fma"), gnu::always_inline]] inline __m256 clampedToOne(__m256 v)
{
    return _mm256_min_ps(_mm256_set1_ps(1.0f), _mm256_max_ps(_mm256_setzero_ps(), v));
}

// pixelOfWord() of the two words at `words`: the bytes widened to floats and divided, as it divides.
[[gnu::target("avx2,fma"), gnu::always_inline]] inline __m256 pixelsOfWords(const std::uint32_t *words)
{
    const __m128i two = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(words));
    const __m256 bgra = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(two)); // a word's bytes lie blue, green, red, alpha
    return _mm256_div_ps(_mm256_permute_ps(bgra, _MM_SHUFFLE(3, 0, 1, 2)), _mm256_set1_ps(255.0f));
}

// sourceOverLanes(): `a` over `b`, by what a's alpha leaves.
[[gnu::target("avx2,fma"), gnu::always_inline]] inline __m256 sourceOver(__m256 a, __m256 b)
{
    const __m256 alpha = clampedToOne(_mm256_permute_ps(a, _MM_SHUFFLE(3, 3, 3, 3)));
    return _mm256_add_ps(a, _mm256_mul_ps(b, _mm256_sub_ps(_mm256_set1_ps(1.0f), alpha)));
}

// wordOfPixel() of both pixels, the first's word in the low half of the result.
[[gnu::target("avx2,fma"), gnu::always_inline]] inline std::uint64_t wordsOfPixels(__m256 v)
{
    const __m256 alpha = clampedToOne(_mm256_permute_ps(v, _MM_SHUFFLE(3, 3, 3, 3)));
    const __m256 c = _mm256_blend_ps(_mm256_min_ps(alpha, clampedToOne(v)), alpha, 0x88);
    const __m256 scaled = _mm256_mul_ps(c, _mm256_set1_ps(255.0f));
    const __m256i truncated = _mm256_cvttps_epi32(scaled);
    const __m256 part = _mm256_sub_ps(scaled, _mm256_cvtepi32_ps(truncated));
    const __m256i rounded = _mm256_sub_epi32(truncated, _mm256_castps_si256(_mm256_cmp_ps(part, _mm256_set1_ps(0.5f), _CMP_GE_OQ)));
    const __m256i bgra = _mm256_shuffle_epi32(rounded, _MM_SHUFFLE(3, 0, 1, 2));
    const __m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(bgra, bgra), _mm256_setzero_si256());
    return std::uint64_t(std::uint32_t(_mm256_cvtsi256_si32(bytes)))
           | std::uint64_t(std::uint32_t(_mm_cvtsi128_si32(_mm256_extracti128_si256(bytes, 1)))) << 32;
}

#endif

} // namespace quorvel::imagefilters::wide
