#include "Quorvel/editor/rendering/compositor/transitions/BlurredNoise.h"

#include "Quorvel/editor/rendering/compositor/transitions/CoreImageSteps.h"
#include "platform/imagefilters/FilterSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace quorvel {

namespace {

// A box of half-width `r` along `count` values `stride` apart, in place: each value becomes the
// mean of the 2r + 1 about it, those beyond the ends counting as zero (as the blur's passes
// count the transparent margin).
void boxAlong(float *values, int count, std::ptrdiff_t stride, int r, std::vector<float> &scratch)
{
    scratch.assign(size_t(count), 0.0f);
    const float scale = 1.0f / float(2 * r + 1);
    double sum = 0;
    for (int k = 0; k < r && k < count; ++k)
        sum += values[k * stride];
    for (int k = 0; k < count; ++k) {
        if (k + r < count)
            sum += values[(k + r) * stride];
        scratch[size_t(k)] = float(sum) * scale;
        if (k - r >= 0)
            sum -= values[(k - r) * stride];
    }
    for (int k = 0; k < count; ++k)
        values[k * stride] = scratch[size_t(k)];
}

// The same box down a band of `width` columns side by side (`stride` values from one row to the
// next), in place: each column summed in the very order boxAlong() sums it, the rows read one
// after another rather than one column at a time down the whole field.
void boxDownBand(float *values, int width, int count, std::ptrdiff_t stride, int r, std::vector<double> &sums,
                 std::vector<float> &scratch)
{
    const size_t band = size_t(std::max(0, width));
    sums.assign(band, 0.0);
    scratch.resize(band * size_t(std::max(0, count)));
    const float scale = 1.0f / float(2 * r + 1);
    for (int k = 0; k < r && k < count; ++k)
        for (size_t i = 0; i < band; ++i)
            sums[i] += values[k * stride + std::ptrdiff_t(i)];
    for (int k = 0; k < count; ++k) {
        const float *entering = k + r < count ? values + (k + r) * stride : nullptr;
        const float *leaving = k - r >= 0 ? values + (k - r) * stride : nullptr;
        float *out = scratch.data() + size_t(k) * band;
        for (size_t i = 0; i < band; ++i) {
            if (entering)
                sums[i] += entering[i];
            out[i] = float(sums[i]) * scale;
            if (leaving)
                sums[i] -= leaving[i];
        }
    }
    for (int k = 0; k < count; ++k)
        std::copy_n(scratch.data() + size_t(k) * band, band, values + k * stride);
}

} // namespace

// The blur's passes along the rows come first, so the rows of one band of cells, alike, are
// blurred once.
std::vector<float> blurredNoise(QRect area, double cell, double sigma, const CIPixel &weights)
{
    const int columns = std::max(0, area.width()), rows = std::max(0, area.height());
    const QTransform toNoise = coreimage::scaledAboutTransform(cell, cell, QPointF(0, 0)).inverted();
    std::vector<std::int64_t> cellX(static_cast<size_t>(columns)), cellY(static_cast<size_t>(rows));
    for (int i = 0; i < columns; ++i)
        cellX[size_t(i)] = std::int64_t(std::floor(toNoise.map(QPointF(area.x() + i + 0.5, 0.5)).x()));
    for (int j = 0; j < rows; ++j)
        cellY[size_t(j)] = std::int64_t(std::floor(toNoise.map(QPointF(0.5, area.y() + j + 0.5)).y()));
    const bool blurs = sigma >= 0.5;
    const std::array<int, 3> radii = imagefilters::gaussianBoxRadii(std::min(sigma, 2000.0));
    std::vector<float> field(size_t(columns) * size_t(rows));
    std::vector<float> scratch;
    for (int j = 0; j < rows; ++j) {
        float *line = field.data() + size_t(j) * size_t(columns);
        if (j > 0 && cellY[size_t(j)] == cellY[size_t(j) - 1]) {
            std::copy(line - columns, line, line);
            continue;
        }
        for (int i = 0; i < columns; ++i) {
            const CIPixel n = imagefilters::noisePixel(cellX[size_t(i)], cellY[size_t(j)]);
            line[i] = weights[0] * n[0] + weights[1] * n[1] + weights[2] * n[2] + weights[3] * n[3];
        }
        for (int r : radii)
            if (blurs)
                boxAlong(line, columns, 1, r, scratch);
    }
    if (!blurs)
        return field;
    imagefilters::forEachRowStripe(columns, [&](int begin, int end) {
        std::vector<double> sums;
        std::vector<float> scratch;
        for (int r : radii)
            boxDownBand(field.data() + begin, end - begin, rows, columns, r, sums, scratch);
    });
    return field;
}

} // namespace quorvel
