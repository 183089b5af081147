#pragma once

#include "Quorvel/editor/rendering/compositor/transitions/PremultipliedPictures.h"

#include <cstdint>
#include <cstring>
#include <vector>

// Pictures in 16-bit levels, for 8-bit passes whose steps chain resamplings or blurs: a level is
// a channel of the premultiplied pixel times 256 (0…65280), so a step's rounding stays far below
// what the final 8-bit word shows.
namespace quorvel::premultiplied {

inline constexpr int levelsPerByte = 256;
inline constexpr float fullLevel = 255.0f * levelsPerByte;

// Row 0 at the top, red, green, blue and alpha per pixel.
struct LevelPicture {
    int columns = 0;
    int rows = 0;
    std::vector<std::uint16_t> levels;

    int width() const { return columns; }
    int height() const { return rows; }
    const std::uint16_t *levelsAt(int column, int row) const { return levels.data() + (size_t(row) * size_t(columns) + size_t(column)) * 4; }
    [[gnu::always_inline]] CIPixel at(int column, int row) const
    {
        const std::uint16_t *l = levelsAt(column, row);
        return {float(l[0]) / fullLevel, float(l[1]) / fullLevel, float(l[2]) / fullLevel, float(l[3]) / fullLevel};
    }
    [[gnu::always_inline]] CIPixelLanes lanesAt(int column, int row) const
    {
        using Levels = std::uint16_t __attribute__((vector_size(8)));
        Levels l;
        std::memcpy(&l, levelsAt(column, row), sizeof l);
        return __builtin_convertvector(l, CIPixelLanes) * (1.0f / fullLevel); // a product, not four divisions
    }
};

// A picture in the compositor's form in levels, exactly.
LevelPicture levelsOf(const QImage &picture);
// `picture` blurred as "CIGaussianBlur" of `sigma` blurs it and crops it to its own size: three
// box passes along the rows and three down the columns, the pixels beyond its edges transparent.
// Below half a pixel it is left as it is.
LevelPicture blurredLevels(const QImage &picture, double sigma);
// A picture of `size` whose rows `drawRow` fills in levels (four a pixel), in stripes at once.
LevelPicture levelsDrawnByRows(QSize size, const std::function<void(int row, std::uint16_t *line)> &drawRow);

} // namespace quorvel::premultiplied
