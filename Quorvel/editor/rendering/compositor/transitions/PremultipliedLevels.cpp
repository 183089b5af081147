#include "Quorvel/editor/rendering/compositor/transitions/PremultipliedLevels.h"

#include "platform/imagefilters/FilterSupport.h"
#include "platform/imagefilters/RowStripes.h"
#include "platform/imagefilters/VectorUnits.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace quorvel::premultiplied {

namespace {

// A pixel's four levels, as stored, as the box sums hold them and as floats.
using PixelLevels = std::uint16_t __attribute__((vector_size(8)));
using PixelSums = std::int32_t __attribute__((vector_size(16)));
using PixelFloats = float __attribute__((vector_size(16)));

inline PixelSums sumsOf(const std::uint16_t *levels)
{
    return integersOfLevels(levels);
}

// The rounded mean of a sum: exact in float, a sum of levels staying below 2^24 for boxes up to
// 257 wide, and off by far less than a level beyond.
inline void storeMean(std::uint16_t *levels, PixelSums sum, float scale)
{
    const PixelFloats mean = __builtin_convertvector(sum, PixelFloats) * scale + 0.5f;
    const PixelSums rounded = __builtin_convertvector(mean, PixelSums);
#if defined(__SSE2__)
    // Narrowed in the vector unit: a level (0…65280) less 32768 fits the signed pack, and the
    // top bit flipped back gives it again.
    const __m128i shifted = _mm_sub_epi32(__m128i(rounded), _mm_set1_epi32(32768));
    const __m128i packed = _mm_xor_si128(_mm_packs_epi32(shifted, shifted), _mm_set1_epi16(std::int16_t(0x8000)));
    _mm_storel_epi64(reinterpret_cast<__m128i *>(levels), packed);
#else
    const PixelLevels l = __builtin_convertvector(rounded, PixelLevels);
    std::memcpy(levels, &l, sizeof l);
#endif
}

// Where the pixels of a pass lie: positions along the line `step` levels apart, and the lines
// passed at once `stride` levels apart (adjacent pixels of a row for the passes down a band of
// columns, the rows of a band for the passes along the rows).
struct Lines {
    std::uint16_t *levels;
    std::ptrdiff_t step;
    std::ptrdiff_t stride;

    std::uint16_t *at(int position, int line) const { return levels + position * step + line * stride; }
};

#if defined(__x86_64__)

// sumsOf() of two lines' pixels at once, the first's in the low half.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i wideSumsOf(const std::uint16_t *first, const std::uint16_t *second)
{
    const __m128i both = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(first)),
                                            _mm_loadl_epi64(reinterpret_cast<const __m128i *>(second)));
    return _mm256_cvtepu16_epi32(both);
}

// storeMean() of two lines' sums at once. Built for "avx2" alone, so that the product and the
// half added to it are not fused: the same levels, to the bit.
[[gnu::target("avx2"), gnu::always_inline]] inline void wideStoreMeans(std::uint16_t *first, std::uint16_t *second, __m256i sum, __m256 scale)
{
    const __m256i rounded = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(sum), scale), _mm256_set1_ps(0.5f)));
    const __m256i shifted = _mm256_sub_epi32(rounded, _mm256_set1_epi32(32768));
    const __m256i packed = _mm256_xor_si256(_mm256_packs_epi32(shifted, shifted), _mm256_set1_epi16(std::int16_t(0x8000)));
    _mm_storel_epi64(reinterpret_cast<__m128i *>(first), _mm256_castsi256_si128(packed));
    _mm_storel_epi64(reinterpret_cast<__m128i *>(second), _mm256_extracti128_si256(packed, 1));
}

// linesPass() of the lines two at a time in 256-bit vectors, as far as pairs go; returns how many
// lines it passed.
[[gnu::target("avx2")]] int wideLinesPass(const Lines &in, int count, int lines, int r, int first, int end, const Lines &out, PixelSums *sum)
{
    const __m256 scales = _mm256_set1_ps(1.0f / float(2 * r + 1));
    const int paired = lines & ~1;
    for (int k = std::max(0, first - r); k < std::min(count, first + r); ++k)
        for (int i = 0; i < paired; ++i)
            sum[i] += sumsOf(in.at(k, i));
    for (int k = first; k < end; ++k) {
        const bool enters = k + r >= 0 && k + r < count, leaves = k - r >= 0 && k - r < count;
        for (int i = 0; i < paired; i += 2) {
            auto *at = reinterpret_cast<__m256i *>(sum + i);
            const __m256i held = _mm256_loadu_si256(at);
            const __m256i window = enters ? _mm256_add_epi32(held, wideSumsOf(in.at(k + r, i), in.at(k + r, i + 1))) : held;
            wideStoreMeans(out.at(k - first, i), out.at(k - first, i + 1), window, scales);
            _mm256_storeu_si256(at, leaves ? _mm256_sub_epi32(window, wideSumsOf(in.at(k - r, i), in.at(k - r, i + 1))) : window);
        }
    }
    return paired;
}

#endif

// The box pass below of the lines from `from` on, each line's running sum in `sum`.
void linesPass(const Lines &in, int count, int from, int lines, int r, int first, int end, const Lines &out, PixelSums *sum)
{
    const float scale = 1.0f / float(2 * r + 1);
    for (int k = std::max(0, first - r); k < std::min(count, first + r); ++k)
        for (int i = from; i < lines; ++i)
            sum[i] += sumsOf(in.at(k, i));
    for (int k = first; k < end; ++k) {
        // Positions beyond the line are transparent: they add and take away nothing.
        const bool enters = k + r >= 0 && k + r < count, leaves = k - r >= 0 && k - r < count;
        for (int i = from; i < lines; ++i) {
            const PixelSums window = enters ? sum[i] + sumsOf(in.at(k + r, i)) : sum[i];
            storeMean(out.at(k - first, i), window, scale);
            sum[i] = leaves ? window - sumsOf(in.at(k - r, i)) : window;
        }
    }
}

// One box pass of half-width `r` along `lines` lines of `count` positions each: output position k
// (first <= k < end, which may reach beyond the line) is the rounded mean of the 2r + 1 about it,
// those beyond the line counting as transparent, written `k - first` steps into `out`. Each line
// is passed on its own, so the pairs drawn in the vector unit and the rest give the same levels.
void boxPass(const Lines &in, int count, int lines, int r, int first, int end, const Lines &out, std::vector<PixelSums> &sums)
{
    sums.assign(size_t(lines), PixelSums{0, 0, 0, 0});
    int from = 0;
#if defined(__x86_64__)
    if (imagefilters::hasWideFusedVectors())
        from = wideLinesPass(in, count, lines, r, first, end, out, sums.data());
#endif
    linesPass(in, count, from, lines, r, first, end, out, sums.data());
}

// The three passes along `lines` lines of `count` positions into `out` (`count` positions again),
// each pass computing only the positions the later ones read: the first reaches r2 + r3 beyond
// both ends, the second r3; `firstPass` and `secondPass` hold them.
void boxPasses(const Lines &line, const Lines &firstPass, const Lines &secondPass, const Lines &out, int count, int lines,
               const std::array<int, 3> &radii, std::vector<PixelSums> &sums)
{
    const int r2 = radii[1], r3 = radii[2];
    boxPass(line, count, lines, radii[0], -(r2 + r3), count + r2 + r3, firstPass, sums);
    boxPass(firstPass, count + 2 * (r2 + r3), lines, r2, r2, count + r2 + 2 * r3, secondPass, sums);
    boxPass(secondPass, count + 2 * r3, lines, r3, r3, count + r3, out, sums);
}

} // namespace

LevelPicture levelsDrawnByRows(QSize size, const std::function<void(int row, std::uint16_t *line)> &drawRow)
{
    LevelPicture out{std::max(0, size.width()), std::max(0, size.height()), {}};
    out.levels.resize(size_t(out.columns) * size_t(out.rows) * 4);
    imagefilters::forEachRowStripe(out.rows, [&](int begin, int end) {
        for (int row = begin; row < end; ++row)
            drawRow(row, out.levels.data() + size_t(row) * size_t(out.columns) * 4);
    });
    return out;
}

LevelPicture levelsOf(const QImage &picture)
{
    const QImage words = inPictureForm(picture);
    return levelsDrawnByRows(words.size(), [&](int row, std::uint16_t *line) {
        const QRgb *p = wordsOf(words, row);
        int column = 0;
#if defined(__SSE2__)
        // Two words at a time: each byte set in the upper half of its 16-bit level (times 256), and
        // the blue and red swapped into the levels' order.
        for (; column + 2 <= words.width(); column += 2, line += 8) {
            const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p + column));
            const __m128i levels = _mm_unpacklo_epi8(_mm_setzero_si128(), bytes);
            const __m128i ordered = _mm_shufflehi_epi16(_mm_shufflelo_epi16(levels, _MM_SHUFFLE(3, 0, 1, 2)), _MM_SHUFFLE(3, 0, 1, 2));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(line), ordered);
        }
#endif
        for (; column < words.width(); ++column, line += 4) {
            line[0] = std::uint16_t(qRed(p[column]) * levelsPerByte);
            line[1] = std::uint16_t(qGreen(p[column]) * levelsPerByte);
            line[2] = std::uint16_t(qBlue(p[column]) * levelsPerByte);
            line[3] = std::uint16_t(qAlpha(p[column]) * levelsPerByte);
        }
    });
}

namespace {
LevelPicture halvedWords(const QImage &picture);
bool blursHalved(double sigma, QSize size);
LevelPicture blurredHalved(LevelPicture half, double sigma, QSize size);
} // namespace

LevelPicture blurredLevels(const QImage &picture, double sigma)
{
    // A picture blurred at half its size is halved straight from its words: its levels at full
    // size would only be summed in blocks.
    if (blursHalved(sigma, picture.size()))
        return blurredHalved(halvedWords(picture), sigma, picture.size());
    return blurredLevels(levelsOf(picture), sigma);
}

namespace {

// The three box passes along the rows and down the columns at the picture's own size.
LevelPicture boxBlurredLevels(LevelPicture rows, double sigma);

// From this blur on, a picture is blurred at half its size and brought back: the blur leaves
// nothing finer than a few pixels for the halving to lose, and the passes cost a quarter.
constexpr double halvedBlur = 16.0;

// Each 2 × 2 block's mean, rounded, what lies beyond the picture counting as clear.
LevelPicture halved(const LevelPicture &full)
{
    const int columns = (full.columns + 1) / 2;
    return levelsDrawnByRows(QSize(columns, (full.rows + 1) / 2), [&](int row, std::uint16_t *line) {
        const int top = 2 * row, bottom = std::min(2 * row + 1, full.rows - 1);
        for (int column = 0; column < columns; ++column, line += 4) {
            const int left = 2 * column, right = 2 * column + 1;
            for (int k = 0; k < 4; ++k) {
                int sum = full.levelsAt(left, top)[k] + (right < full.columns ? full.levelsAt(right, top)[k] : 0);
                if (bottom != top)
                    sum += full.levelsAt(left, bottom)[k] + (right < full.columns ? full.levelsAt(right, bottom)[k] : 0);
                line[k] = std::uint16_t((sum + 2) >> 2);
            }
        }
    });
}

#if defined(__SSE2__)
// One pixel of doubled(): the same integers as its four components one at a time, in four lanes.
// The weights are a quarter and three quarters, so each product is a level or three, a sum and a
// shift.
inline void storeDoubled(std::uint16_t *out, const std::uint16_t *a, const std::uint16_t *b, const std::uint16_t *c,
                         const std::uint16_t *d, int tx, int ty)
{
    const auto thrice = [](__m128i v) { return _mm_add_epi32(v, _mm_slli_epi32(v, 1)); };
    const auto mixed = [&](__m128i first, __m128i second, int toSecond) {
        return toSecond == 1 ? _mm_add_epi32(thrice(first), second) : _mm_add_epi32(first, thrice(second));
    };
    const auto levels = [](const std::uint16_t *at) { return __m128i(integersOfLevels(at)); };
    const __m128i upper = mixed(levels(a), levels(b), tx), lower = mixed(levels(c), levels(d), tx);
    const __m128i level = _mm_srli_epi32(_mm_add_epi32(mixed(upper, lower, ty), _mm_set1_epi32(8)), 4);
    // Narrowed as storeMean() narrows: a level less 32768 fits the signed pack.
    const __m128i shifted = _mm_sub_epi32(level, _mm_set1_epi32(32768));
    const __m128i packed = _mm_xor_si128(_mm_packs_epi32(shifted, shifted), _mm_set1_epi16(std::int16_t(0x8000)));
    _mm_storel_epi64(reinterpret_cast<__m128i *>(out), packed);
}
#endif

// halved() of levelsOf(picture), from the words: a block's levels are its bytes times 256, so the
// rounded quarter of their sum is exactly 64 times the sum of the bytes.
LevelPicture halvedWords(const QImage &picture)
{
    const QImage words = inPictureForm(picture);
    const int fullColumns = words.width(), fullRows = words.height(), columns = (fullColumns + 1) / 2;
    return levelsDrawnByRows(QSize(columns, (fullRows + 1) / 2), [&](int row, std::uint16_t *line) {
        const QRgb *upper = wordsOf(words, 2 * row);
        const QRgb *lower = 2 * row + 1 < fullRows ? wordsOf(words, 2 * row + 1) : nullptr;
        int column = 0;
#if defined(__SSE2__)
        // Two blocks at a time where both lie inside: the bytes of both rows widened and summed,
        // then each block's two columns, set in the levels' order.
        if (lower) {
            for (; 2 * column + 4 <= fullColumns && column + 2 <= columns; column += 2, line += 8) {
                const __m128i zero = _mm_setzero_si128();
                const __m128i up = _mm_loadu_si128(reinterpret_cast<const __m128i *>(upper + 2 * column));
                const __m128i down = _mm_loadu_si128(reinterpret_cast<const __m128i *>(lower + 2 * column));
                const __m128i first = _mm_add_epi16(_mm_unpacklo_epi8(up, zero), _mm_unpacklo_epi8(down, zero));
                const __m128i second = _mm_add_epi16(_mm_unpackhi_epi8(up, zero), _mm_unpackhi_epi8(down, zero));
                const __m128i sums = _mm_add_epi16(_mm_unpacklo_epi64(first, second), _mm_unpackhi_epi64(first, second));
                const __m128i levels = _mm_slli_epi16(sums, 6); // times levelsPerByte / 4
                const __m128i ordered = _mm_shufflehi_epi16(_mm_shufflelo_epi16(levels, _MM_SHUFFLE(3, 0, 1, 2)), _MM_SHUFFLE(3, 0, 1, 2));
                _mm_storeu_si128(reinterpret_cast<__m128i *>(line), ordered);
            }
        }
#endif
        for (; column < columns; ++column, line += 4) {
            const int left = 2 * column, right = 2 * column + 1;
            const QRgb block[4] = {upper[left], right < fullColumns ? upper[right] : 0u, lower ? lower[left] : 0u,
                                   lower && right < fullColumns ? lower[right] : 0u};
            int sums[4] = {0, 0, 0, 0};
            for (const QRgb word : block) {
                sums[0] += qRed(word), sums[1] += qGreen(word), sums[2] += qBlue(word), sums[3] += qAlpha(word);
            }
            for (int k = 0; k < 4; ++k)
                line[k] = std::uint16_t(sums[k] * (levelsPerByte / 4));
        }
    });
}

// A half-size picture brought back to `size`: each pixel the bilinear mix of the four half-size
// pixels around its centre (a quarter and three quarters apart), the edge pixels going on.
LevelPicture doubled(const LevelPicture &half, QSize size)
{
    // Pixel 2j reads half-size pixels j − 1 and j at a quarter and three quarters, 2j + 1 reads j
    // and j + 1 at three quarters and a quarter.
    auto first = [](int at) { return at % 2 == 0 ? at / 2 - 1 : at / 2; };
    auto weight = [](int at) { return at % 2 == 0 ? 3 : 1; }; // of the second, in quarters
    auto held = [](int at, int count) { return std::clamp(at, 0, count - 1); };
    return levelsDrawnByRows(size, [&](int row, std::uint16_t *line) {
        const int y0 = first(row), ty = weight(row);
        const int upperRow = held(y0, half.rows), lowerRow = held(y0 + 1, half.rows);
        for (int column = 0; column < size.width(); ++column, line += 4) {
            const int x0 = first(column), tx = weight(column);
            const int left = held(x0, half.columns), right = held(x0 + 1, half.columns);
            const std::uint16_t *a = half.levelsAt(left, upperRow), *b = half.levelsAt(right, upperRow);
            const std::uint16_t *c = half.levelsAt(left, lowerRow), *d = half.levelsAt(right, lowerRow);
#if defined(__SSE2__)
            storeDoubled(line, a, b, c, d, tx, ty);
#else
            for (int k = 0; k < 4; ++k) {
                const int upper = a[k] * (4 - tx) + b[k] * tx, lower = c[k] * (4 - tx) + d[k] * tx;
                line[k] = std::uint16_t((upper * (4 - ty) + lower * ty + 8) >> 4);
            }
#endif
        }
    });
}

} // namespace

namespace {

bool blursHalved(double sigma, QSize size) { return sigma >= halvedBlur && size.width() >= 2 && size.height() >= 2; }

// The halving's box and the doubling's mix blur by about one pixel's variance themselves: the
// half-size blur gives the rest.
LevelPicture blurredHalved(LevelPicture half, double sigma, QSize size)
{
    return doubled(boxBlurredLevels(std::move(half), std::sqrt(sigma * sigma - 1) / 2), size);
}

} // namespace

LevelPicture blurredLevels(LevelPicture rows, double sigma)
{
    if (sigma < 0.5)
        return rows;
    const QSize size(rows.columns, rows.rows);
    if (blursHalved(sigma, size))
        return blurredHalved(halved(rows), sigma, size);
    return boxBlurredLevels(std::move(rows), sigma);
}

namespace {

// The float layer blurs over an extent grown by the passes' reach and crops it back; a box pass
// moves nothing and beyond the edges all is transparent, so the rows may all be passed before the
// columns, and each pass computes only what the passes after it read.
LevelPicture boxBlurredLevels(LevelPicture rows, double sigma)
{
    if (sigma < 0.5)
        return rows;
    const int width = rows.width(), height = rows.height();
    const std::array<int, 3> radii = imagefilters::gaussianBoxRadii(std::min(sigma, 2000.0));
    const int grown = radii[1] + radii[2];
    const std::ptrdiff_t rowLevels = std::ptrdiff_t(width) * 4;
    // The rows in bands of a few at once, each band copied out and passed along its rows side by
    // side, so a pass's loop runs over the band rather than over one pixel.
    constexpr int bandRows = 8;
    imagefilters::forEachRowStripe(height, [&](int begin, int end) {
        const std::ptrdiff_t firstLevels = std::ptrdiff_t(width + 2 * grown) * 4, secondLevels = std::ptrdiff_t(width + 2 * radii[2]) * 4;
        std::vector<std::uint16_t> firstPass(size_t(firstLevels) * bandRows), secondPass(size_t(secondLevels) * bandRows);
        std::vector<std::uint16_t> band(size_t(rowLevels) * bandRows);
        std::vector<PixelSums> sums;
        for (int top = begin; top < end; top += bandRows) {
            const int lines = std::min(bandRows, end - top);
            std::uint16_t *levels = rows.levels.data() + size_t(top) * size_t(rowLevels);
            std::copy_n(levels, rowLevels * lines, band.data());
            boxPasses({band.data(), 4, rowLevels}, {firstPass.data(), 4, firstLevels}, {secondPass.data(), 4, secondLevels},
                      {levels, 4, rowLevels}, width, lines, radii, sums);
        }
    });
    LevelPicture out{width, height, std::vector<std::uint16_t>(rows.levels.size())};
    std::vector<std::uint16_t> firstPass(size_t(height + 2 * grown) * size_t(rowLevels));
    std::vector<std::uint16_t> secondPass(size_t(height + 2 * radii[2]) * size_t(rowLevels));
    // Bands of columns, each swept down row by row so memory is read in order.
    imagefilters::forEachRowStripe(width, [&](int begin, int end) {
        const size_t offset = size_t(begin) * 4;
        std::vector<PixelSums> sums;
        boxPasses({rows.levels.data() + offset, rowLevels, 4}, {firstPass.data() + offset, rowLevels, 4},
                  {secondPass.data() + offset, rowLevels, 4}, {out.levels.data() + offset, rowLevels, 4}, height, end - begin, radii,
                  sums);
    });
    return out;
}

} // namespace

} // namespace quorvel::premultiplied
