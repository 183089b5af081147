#include "Quorvel/editor/rendering/frame-export/StreamedFrameConverter.h"

#include <algorithm>
#include <array>

// The row loops are written for the vectoriser: GCC builds each for AVX2 and for the baseline
// and picks one when the program starts (the default -O2 leaves such loops scalar).
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#define QUORVEL_VECTOR_LOOP __attribute__((target_clones("avx2", "default"), optimize("O3")))
#else
#define QUORVEL_VECTOR_LOOP
#endif

namespace quorvel::ImageRendererExport {

namespace {

// BT.709's weights of red and blue in the luma, and the factors from full-range RGB to the
// luma's and the chroma's TV ranges.
constexpr double kRed = 0.2126;
constexpr double kBlue = 0.0722;
constexpr double kGreen = 1 - kRed - kBlue;
constexpr double lumaRange = 219.0 / 255;
constexpr double chromaRange = 224.0 / 255;

// The filter down the rows: swscale's bicubic kernel (B = 0, C = 0.6) for halving the rows,
// centred between the two rows of each chroma sample, at 0.5, 1.5, 2.5 and 3.5 rows from it on
// either side; the weights sum to one.
constexpr int filterTaps = 8;
constexpr float rowWeights[filterTaps] = {-0.0140625f, -0.0421875f, 0.1203125f, 0.4359375f,
                                          0.4359375f, 0.1203125f, -0.0421875f, -0.0140625f};

int red(std::uint32_t pixel) { return int((pixel >> 16) & 0xff); }
int green(std::uint32_t pixel) { return int((pixel >> 8) & 0xff); }
int blue(std::uint32_t pixel) { return int(pixel & 0xff); }

QUORVEL_VECTOR_LOOP void lumaRow(const std::uint32_t *pixels, std::uint8_t *luma, int width)
{
    constexpr float r = float(kRed * lumaRange), g = float(kGreen * lumaRange), b = float(kBlue * lumaRange);
    for (int x = 0; x < width; ++x) {
        const std::uint32_t pixel = pixels[x];
        luma[x] = std::uint8_t(int(r * float(red(pixel)) + g * float(green(pixel)) + b * float(blue(pixel)) + 16.5f));
    }
}

// The chroma of each pair of pixels, from their sums, as a difference from the middle level.
constexpr float blueOfRed = float(-kRed / (2 * (1 - kBlue)) * chromaRange / 2);
constexpr float blueOfGreen = float(-kGreen / (2 * (1 - kBlue)) * chromaRange / 2);
constexpr float blueOfBlue = float(0.5 * chromaRange / 2);
constexpr float redOfRed = float(0.5 * chromaRange / 2);
constexpr float redOfGreen = float(-kGreen / (2 * (1 - kRed)) * chromaRange / 2);
constexpr float redOfBlue = float(-kBlue / (2 * (1 - kRed)) * chromaRange / 2);

QUORVEL_VECTOR_LOOP void chromaRow(const std::uint32_t *pixels, float *blueRow, float *redRow, int pairs)
{
    for (int x = 0; x < pairs; ++x) {
        const std::uint32_t left = pixels[2 * x], right = pixels[2 * x + 1];
        const float r = float(red(left) + red(right)), g = float(green(left) + green(right)), b = float(blue(left) + blue(right));
        blueRow[x] = blueOfRed * r + blueOfGreen * g + blueOfBlue * b;
        redRow[x] = redOfRed * r + redOfGreen * g + redOfBlue * b;
    }
}

QUORVEL_VECTOR_LOOP void filteredRow(const float *const *rows, float *sum, std::uint8_t *chroma, int width)
{
    for (int x = 0; x < width; ++x)
        sum[x] = 128.5f;
    for (int k = 0; k < filterTaps; ++k) {
        const float *row = rows[k];
        const float weight = rowWeights[k];
        for (int x = 0; x < width; ++x)
            sum[x] += weight * row[x];
    }
    for (int x = 0; x < width; ++x)
        chroma[x] = std::uint8_t(int(std::min(std::max(sum[x], 0.0f), 255.0f)));
}

} // namespace

StreamedFrameConverter::StreamedFrameConverter(int width, int height)
    : m_width(std::max(width, 0))
    , m_height(std::max(height, 0))
    , m_chromaWidth((m_width + 1) / 2)
    , m_blueRows(std::size_t(m_chromaWidth) * filterTaps)
    , m_redRows(std::size_t(m_chromaWidth) * filterTaps)
    , m_sum(std::size_t(m_chromaWidth))
{
}

void StreamedFrameConverter::convert(const std::uint32_t *pixels, std::size_t stride, std::uint8_t *luma, std::uint8_t *blue,
                                     std::uint8_t *red)
{
    if (m_width == 0 || m_height == 0)
        return;
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(pixels);
    int read = 0; // the rows converted so far
    const auto readRow = [&](int y) {
        const auto *row = reinterpret_cast<const std::uint32_t *>(bytes + stride * std::size_t(y));
        lumaRow(row, luma + std::size_t(m_width) * y, m_width);
        float *blueRow = m_blueRows.data() + std::size_t(m_chromaWidth) * (y % filterTaps);
        float *redRow = m_redRows.data() + std::size_t(m_chromaWidth) * (y % filterTaps);
        chromaRow(row, blueRow, redRow, m_width / 2);
        if (m_width % 2) // the last pixel of an odd row is its own pair
            chromaRow(std::array<std::uint32_t, 2>{row[m_width - 1], row[m_width - 1]}.data(), blueRow + m_chromaWidth - 1,
                      redRow + m_chromaWidth - 1, 1);
    };
    const float *blueTaps[filterTaps];
    const float *redTaps[filterTaps];
    for (int j = 0; j < (m_height + 1) / 2; ++j) {
        // Rows past the picture's edges are its edge rows again.
        const int last = std::min(2 * j + filterTaps / 2, m_height - 1);
        while (read <= last)
            readRow(read++);
        for (int k = 0; k < filterTaps; ++k) {
            const int y = std::clamp(2 * j - filterTaps / 2 + 1 + k, 0, m_height - 1);
            blueTaps[k] = m_blueRows.data() + std::size_t(m_chromaWidth) * (y % filterTaps);
            redTaps[k] = m_redRows.data() + std::size_t(m_chromaWidth) * (y % filterTaps);
        }
        filteredRow(blueTaps, m_sum.data(), blue + std::size_t(m_chromaWidth) * j, m_chromaWidth);
        filteredRow(redTaps, m_sum.data(), red + std::size_t(m_chromaWidth) * j, m_chromaWidth);
    }
}

} // namespace quorvel::ImageRendererExport
