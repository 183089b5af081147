#include "Quorvel/editor/rendering/compositor/transitions/MaskWipe.h"

#include "Quorvel/editor/rendering/compositor/transitions/CoreImageSteps.h"
#include "Quorvel/editor/rendering/compositor/transitions/PremultipliedPictures.h"
#include "platform/imagefilters/RowStripes.h"

#include <cmath>
#include <cstdint>

namespace quorvel {

namespace {

// The grid's bytes, row 0 at the top; empty when the grid would be.
struct MaskGrid {
    int columns = 0;
    int rows = 0;
    std::vector<unsigned char> bytes;
};

MaskGrid maskGrid(double w, double h, const MaskWipeValue &value)
{
    MaskGrid grid;
    grid.columns = int(std::trunc(std::clamp(w, 0.0, 256.0)));
    grid.rows = int(std::trunc(std::clamp(h, 0.0, 256.0)));
    if (grid.columns <= 0 || grid.rows <= 0)
        return {};
    grid.bytes.assign(size_t(grid.columns) * size_t(grid.rows), 0);
    // Each row of values on its own: the rows are shared out over the cores.
    imagefilters::forEachRowStripe(grid.rows, [&](int begin, int end) {
        for (int i = begin; i < end; ++i) {
            for (int j = 0; j < grid.columns; ++j) {
                const double v = value(i, j, grid.rows, grid.columns);
                grid.bytes[size_t(i) * size_t(grid.columns) + size_t(j)] = (unsigned char)std::trunc(std::clamp(v * 255, 0.0, 255.0));
            }
        }
    });
    return grid;
}

QTransform gridStretch(double w, double h, const MaskGrid &grid)
{
    QTransform stretch;
    stretch.scale(w / grid.columns, h / grid.rows);
    return stretch;
}

} // namespace

std::optional<CIImage> maskWipeMask(double w, double h, const MaskWipeValue &value)
{
    const MaskGrid grid = maskGrid(w, h, value);
    if (grid.bytes.empty())
        return std::nullopt;
    return coreimage::greyImage(grid.bytes, grid.columns, grid.rows).transformed(gridStretch(w, h, grid));
}

CIImage maskWipe(const CIImage &outgoing, const CIImage &incoming, const CIImage &mask, double w, double h)
{
    return coreimage::throughMask(incoming, mask, outgoing, QRectF(0, 0, w, h));
}

CIImage hardCut(const CIImage &outgoing, const CIImage &incoming, double p, double w, double h)
{
    return (p >= 0.5 ? incoming : outgoing).cropped(QRectF(0, 0, w, h));
}

// The stretched grid read as maskWipeMask()'s image is read over the pictures, float for float:
// each pixel's bilinear sample of the grid's levels, where each column and each row reads worked
// out once a frame, then the mix by that level in the same pass.
QImage maskWipePremultiplied(const QImage &outgoing, const QImage &incoming, double p, const MaskWipeValue &value)
{
    const int width = outgoing.width(), height = outgoing.height();
    const MaskGrid grid = maskGrid(width, height, value);
    if (grid.bytes.empty())
        return premultiplied::inPictureForm(p >= 0.5 ? incoming : outgoing);
    // The levels with a clear row above the grid and a clear column to its right, where a sample
    // at the grid's last row or column reads its second neighbour (at no weight): rows top first,
    // so the mask's row y0 is padded row rows − y0.
    const size_t stride = size_t(grid.columns) + 1;
    std::vector<float> levels(stride * (size_t(grid.rows) + 1), 0.0f);
    for (int i = 0; i < grid.rows; ++i)
        for (int j = 0; j < grid.columns; ++j)
            levels[size_t(i + 1) * stride + size_t(j)] = float(grid.bytes[size_t(i) * size_t(grid.columns) + size_t(j)]) / 255.0f;
    using Picture = premultiplied::SampledPicture<premultiplied::PictureWords>;
    const QTransform inverse = gridStretch(width, height, grid).inverted();
    // Where each column reads the grid: every column lies on it, the stretch covering the frame.
    std::vector<int> firstColumns(static_cast<size_t>(width));
    std::vector<float> columnWeights(static_cast<size_t>(width));
    for (int x = 0; x < width; ++x) {
        const Picture::AxisSample sx = Picture::insideAxisSample(inverse.m11() * (x + 0.5) + inverse.dx(), grid.columns);
        firstColumns[size_t(x)] = sx.first;
        columnWeights[size_t(x)] = sx.weight;
    }
    return premultiplied::mixedByRowWeights(outgoing, incoming, [&](int row, std::uint16_t *weights) {
        const int y = height - 1 - row;
        const Picture::AxisSample sy = Picture::insideAxisSample(inverse.m22() * (y + 0.5) + inverse.dy(), grid.rows);
        // The row's two grid rows mixed down once, then each pixel mixes that across: the same
        // bilinear sample, its four products taken in another order (off by a float's last bit).
        thread_local std::vector<float> down;
        down.resize(stride);
        const float *lower = levels.data() + size_t(grid.rows - sy.first) * stride;
        const float *upper = lower - stride;
        const float ty = sy.weight;
        for (size_t j = 0; j < stride; ++j)
            down[j] = lower[j] + (upper[j] - lower[j]) * ty;
        const float *mixed = down.data();
        for (int x = 0; x < width; ++x) {
            const int x0 = firstColumns[size_t(x)];
            const float level = std::clamp(mixed[x0] + (mixed[x0 + 1] - mixed[x0]) * columnWeights[size_t(x)], 0.0f, 1.0f);
            weights[x] = premultiplied::weightOfLevel(level);
        }
    });
}

} // namespace quorvel
