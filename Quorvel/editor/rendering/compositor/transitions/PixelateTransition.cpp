/*
 * Cross-fades two pictures while both are broken into square blocks whose side follows progress.
 * blockSize() sets that side for both routes: render() pixellates each picture with a Core Image
 * filter and fades the results, while renderPremultiplied() works out the block middles per column
 * and row first, then samples and fades both pictures there in one pass. Below a small block size
 * both routes skip the blocks and only cross-fade.
 */
#include "Quorvel/editor/rendering/compositor/transitions/PixelateTransition.h"

#include "Quorvel/editor/rendering/compositor/transitions/CoreImageSteps.h"
#include "Quorvel/editor/rendering/compositor/transitions/PremultipliedPictures.h"

#include <algorithm>
#include <vector>

namespace quorvel {

namespace {

// The blocks' side in pixels: one at the ends, 8 % of the shorter side halfway; at two or less
// the pictures are left whole.
double blockSize(double p, double w, double h)
{
    // Rises from 0 to 1 at p = 0.5 and falls back. For 1920 × 1080 the peak side is 86.4, and p =
    // 0.25 gives 1 + 85.4 × 0.5 = 43.7.
    const double tent = p <= 0.5 ? 2 * p : 2 * (1 - p);
    return 1 + (0.08 * std::min(w, h) - 1) * tent;
}

// Shared by both routes so that they switch to blocks at the same size. A frame whose shorter side
// is under 25 pixels never exceeds it, as 8 % of that is less than 2.
constexpr double wholePictureSize = 2;

} // namespace

CIImage PixelateTransition::render(const CIImage &outgoing, const CIImage &incoming, double progress,
                                   const QRectF &extent) const
{
    return coreimage::renderInFrame(outgoing, incoming, progress, extent, [](const CIImage &from, const CIImage &to,
                                                                            double p, double w, double h) {
        const QRectF frame(0, 0, w, h);
        const double size = blockSize(p, w, h);
        auto blocks = [&](const CIImage &image) {
            if (size <= wholePictureSize)
                return image;
            const auto out = coreimage::filtered(QStringLiteral("CIPixellate"),
                                                 {{kCIInputImageKey, image},
                                                  {kCIInputScaleKey, size},
                                                  {kCIInputCenterKey, CIVector{w / 2, h / 2}}});
            // Blocks are laid out from the frame's centre and may overhang its edges, hence the
            // crop. Without a filter result the picture stays whole and the cross-fade still runs.
            return out ? out->cropped(frame) : image;
        };
        return crossfade(blocks(from), blocks(to), p, frame);
    });
}

// The same steps pixel by pixel in one pass: every pixel of a block shows the two pictures'
// samples at the block's middle, so a row computes its blocks once each and repeats them.
std::optional<QImage> PixelateTransition::renderPremultiplied(const QImage &outgoing, const QImage &incoming,
                                                              double progress) const
{
    // The row and column counts come from the outgoing picture alone, so the incoming one must
    // have the same size.
    const QImage from = premultiplied::inPictureForm(outgoing), to = premultiplied::inPictureForm(incoming);
    const int width = from.width(), height = from.height();
    const double size = blockSize(progress, width, height);
    if (size <= wholePictureSize) {
        return premultiplied::drawnByRows(from.size(), [&](int row, QRgb *line) {
            const QRgb *a = premultiplied::wordsOf(from, row), *b = premultiplied::wordsOf(to, row);
            for (int column = 0; column < width; ++column)
                line[column] = imagefilters::wordOfPixel(premultiplied::crossfadedPixel(
                    imagefilters::pixelOfWord(a[column]), imagefilters::pixelOfWord(b[column]), progress));
        });
    }
    const double scale = std::max(1.0, size);
    std::vector<double> middleX(static_cast<size_t>(width)), middleY(static_cast<size_t>(height));
    for (int column = 0; column < width; ++column)
        middleX[size_t(column)] = imagefilters::pixellateCellMiddle(column + 0.5, width / 2.0, scale, 0, width);
    // Rows are stored top first but sampled with y up, so row 0 of 1080 has its centre at 1079.5.
    // The grid is centred on half the width and height, as in the filter's centre above.
    for (int row = 0; row < height; ++row) // y up
        middleY[size_t(row)] = imagefilters::pixellateCellMiddle(height - row - 0.5, height / 2.0, scale, 0, height);
    const auto fromSamples = premultiplied::sampledPicture(from), toSamples = premultiplied::sampledPicture(to);
    return premultiplied::drawnByRows(from.size(), [&](int row, QRgb *line) {
        const double y = middleY[size_t(row)];
        for (int column = 0; column < width; ++column) {
            const double x = middleX[size_t(column)];
            // Columns of one block share the same middle, so the finished word to the left is
            // reused. Column 0 has no left neighbour and is sampled in every row, which keeps each
            // row independent of the others.
            if (column > 0 && x == middleX[size_t(column) - 1]) {
                line[column] = line[column - 1];
                continue;
            }
            line[column] = imagefilters::wordOfPixel(
                premultiplied::crossfadedPixel(fromSamples.sample(x, y), toSamples.sample(x, y), progress));
        }
    });
}

} // namespace quorvel
