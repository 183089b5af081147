#pragma once

#include "Quorvel/editor/rendering/compositor/transitions/PremultipliedPictures.h"

#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Pictures in 16-bit levels, for 8-bit passes whose steps chain resamplings or blurs: a level is
// a channel of the premultiplied pixel times 256 (0…65280), so a step's rounding stays far below
// what the final 8-bit word shows.
namespace quorvel::premultiplied {

inline constexpr int levelsPerByte = 256;
inline constexpr float fullLevel = 255.0f * levelsPerByte;

// A pixel's four levels as 32-bit integers, widened in the vector unit where there is one (the
// compiler would otherwise move each through a general register).
[[gnu::always_inline]] inline std::int32_t __attribute__((vector_size(16))) integersOfLevels(const std::uint16_t *levels)
{
    using Integers = std::int32_t __attribute__((vector_size(16)));
#if defined(__SSE2__)
    const __m128i four = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(levels));
    return Integers(_mm_unpacklo_epi16(four, _mm_setzero_si128()));
#else
    using Levels = std::uint16_t __attribute__((vector_size(8)));
    Levels l;
    std::memcpy(&l, levels, sizeof l);
    return __builtin_convertvector(l, Integers);
#endif
}

// Row 0 at the top, red, green, blue and alpha per pixel.
struct LevelPicture {
    int columns = 0;
    int rows = 0;
    std::vector<std::uint16_t> levels;

    int width() const { return columns; }
    int height() const { return rows; }
    const std::uint16_t *levelsAt(int column, int row) const { return levels.data() + (size_t(row) * size_t(columns) + size_t(column)) * 4; }
    // The four quotients in one division of four lanes: the very floats four divisions give.
    [[gnu::always_inline]] CIPixel at(int column, int row) const
    {
        const CIPixelLanes lanes = __builtin_convertvector(integersOfLevels(levelsAt(column, row)), CIPixelLanes) / (CIPixelLanes{} + fullLevel);
        CIPixel result;
        std::memcpy(result.data(), &lanes, sizeof lanes);
        return result;
    }
    [[gnu::always_inline]] CIPixelLanes lanesAt(int column, int row) const
    {
        // A product, not four divisions.
        return __builtin_convertvector(integersOfLevels(levelsAt(column, row)), CIPixelLanes) * (1.0f / fullLevel);
    }
};

// A picture in the compositor's form in levels, exactly.
LevelPicture levelsOf(const QImage &picture);
// `picture` blurred as "CIGaussianBlur" of `sigma` blurs it and crops it to its own size: three
// box passes along the rows and three down the columns, the pixels beyond its edges transparent.
// Below half a pixel it is left as it is.
LevelPicture blurredLevels(const QImage &picture, double sigma);
// The same blur of a picture already in levels. From a blur of 16 pixels on it is blurred at half
// the size and brought back, within a few levels of the passes at full size.
LevelPicture blurredLevels(LevelPicture levels, double sigma);
// A picture of `size` whose rows `drawRow` fills in levels (four a pixel), in stripes at once.
LevelPicture levelsDrawnByRows(QSize size, const std::function<void(int row, std::uint16_t *line)> &drawRow);

} // namespace quorvel::premultiplied
