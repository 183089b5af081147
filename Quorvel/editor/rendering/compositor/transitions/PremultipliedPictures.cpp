/*
 * Builds whole 8-bit premultiplied pictures: blank ones, converted ones, ones filled by a caller's
 * row or tile function, mixes of two pictures, and pictures laid over black or white. The mixes
 * check that both sizes agree, bring both inputs into the common format and run mixedWords() per
 * pixel inside drawnByRows(), while the two backdrop passes rewrite a private copy of their input.
 * Rows are shared out in stripes through forEachRowStripe(), so a callback may touch only its own
 * row or span. Unusable input gives a null QImage, which callers have to expect.
 */
#include "Quorvel/editor/rendering/compositor/transitions/PremultipliedPictures.h"

#include "platform/imagefilters/RowStripes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace quorvel::premultiplied {

namespace {

// A null second picture is refused too: its size is 0×0, which no non-null first picture has.
bool sameSize(const QImage &first, const QImage &second)
{
    return !first.isNull() && first.size() == second.size();
}

// `weightAt` must return 0…256, since nothing here clamps it and mixedWords() subtracts it from
// 256 in unsigned arithmetic.
template <class WeightAt> QImage mixedWith(const QImage &first, const QImage &second, WeightAt weightAt)
{
    if (!sameSize(first, second))
        return {};
    const QImage a = inPictureForm(first), b = inPictureForm(second);
    const int width = a.width();
    return drawnByRows(a.size(), [&](int row, QRgb *line) {
        const QRgb *pa = wordsOf(a, row), *pb = wordsOf(b, row);
        for (int column = 0; column < width; ++column)
            line[column] = mixedWords(pa[column], pb[column], std::uint32_t(weightAt(column, row)));
    });
}

// A copy of `image` in the compositor's form with `f` applied to every pixel.
template <class F> QImage eachPixel(const QImage &image, F f)
{
    // copy() gives the pass its own pixels even when the conversion returned the caller's image
    // unchanged, so writing in place never reaches `image`.
    QImage out = inPictureForm(image).copy();
    if (out.isNull())
        return out;
    uchar *const bits = out.bits();
    const qsizetype stride = out.bytesPerLine();
    const int width = out.width();
    imagefilters::forEachRowStripe(out.height(), [&](int begin, int end) {
        for (int row = begin; row < end; ++row) {
            auto *p = reinterpret_cast<std::uint32_t *>(bits + row * stride);
            for (int column = 0; column < width; ++column)
                p[column] = f(p[column]);
        }
    });
    return out;
}

} // namespace

QImage transparentPicture(QSize size)
{
    QImage picture(size, pictureFormat);
    // A new QImage's pixels are uninitialised until they are filled.
    picture.fill(Qt::transparent);
    return picture;
}

QImage inPictureForm(const QImage &image)
{
    return image.format() == pictureFormat ? image : image.convertToFormat(pictureFormat);
}

QImage drawnByRows(QSize size, const std::function<void(int row, QRgb *line)> &drawRow)
{
    // The buffer starts uninitialised, so `drawRow` has to write every pixel of its row,
    // transparent ones included.
    QImage out(size, pictureFormat);
    if (out.isNull())
        return out;
    // Row addresses from one detached buffer: scanLine() would detach on every thread.
    uchar *const bits = out.bits();
    const qsizetype stride = out.bytesPerLine();
    imagefilters::forEachRowStripe(size.height(), [&](int begin, int end) {
        for (int row = begin; row < end; ++row)
            drawRow(row, reinterpret_cast<QRgb *>(bits + row * stride));
    });
    return out;
}

QImage drawnByTiles(QSize size, const std::function<void(int row, int begin, int end, QRgb *line)> &drawSpan)
{
    constexpr int tileRows = 16, tileColumns = 32;
    QImage out(size, pictureFormat);
    if (out.isNull())
        return out;
    uchar *const bits = out.bits();
    const qsizetype stride = out.bytesPerLine();
    const int width = size.width();
    imagefilters::forEachRowStripe(size.height(), [&](int begin, int end) {
        // Tiles count from the stripe's own first row, and the last is cut short: a stripe of 40
        // rows gives tiles of 16, 16 and 8.
        for (int top = begin; top < end; top += tileRows) {
            const int bottom = std::min(end, top + tileRows);
            for (int left = 0; left < width; left += tileColumns) {
                const int right = std::min(width, left + tileColumns);
                // `line` points at column 0 of the row, not at the tile's left edge, so `drawSpan`
                // indexes it with the picture's own columns.
                for (int row = top; row < bottom; ++row)
                    drawSpan(row, left, right, reinterpret_cast<QRgb *>(bits + row * stride));
            }
        }
    });
    return out;
}

int weightOf(double level)
{
    // Written as a negation so that NaN, which fails every comparison, also ends up as 0.
    if (!(level > 0))
        return 0;
    // Capped before scaling, so an infinite level gives 256; 0.5 gives 128.
    return int(std::lround(std::min(level, 1.0) * fullWeight));
}

QImage mixed(const QImage &first, const QImage &second, int weight)
{
    const int w = std::clamp(weight, 0, fullWeight);
    return mixedWith(first, second, [w](int, int) { return w; });
}

QImage mixedBy(const QImage &first, const QImage &second, const std::vector<int> &weights, bool byColumn)
{
    // Only the first picture is measured here; mixedWith() then turns away a second one of another
    // size.
    if (size_t(byColumn ? first.width() : first.height()) != weights.size())
        return {};
    if (byColumn)
        return mixedWith(first, second, [&weights](int column, int) { return std::clamp(weights[size_t(column)], 0, fullWeight); });
    return mixedWith(first, second, [&weights](int, int row) { return std::clamp(weights[size_t(row)], 0, fullWeight); });
}

QImage mixedByRowWeights(const QImage &first, const QImage &second,
                         const std::function<void(int row, std::uint16_t *weights)> &weighRow)
{
    if (!sameSize(first, second))
        return {};
    const QImage a = inPictureForm(first), b = inPictureForm(second);
    const int width = a.width();
    return drawnByRows(a.size(), [&](int row, QRgb *line) {
        // Each thread keeps its row of weights from frame to frame.
        thread_local std::vector<std::uint16_t> weights;
        // The buffer only grows and keeps old values, so `weighRow` must write a weight for every
        // column.
        if (weights.size() < size_t(width))
            weights.resize(size_t(width));
        weighRow(row, weights.data());
        const QRgb *pa = wordsOf(a, row), *pb = wordsOf(b, row);
        const std::uint16_t *w = weights.data();
        for (int column = 0; column < width; ++column)
            line[column] = mixedWords(pa[column], pb[column], std::min<std::uint32_t>(w[column], fullWeight));
    });
}

QImage overBlack(const QImage &image, int weight)
{
    const std::uint32_t w = std::uint32_t(std::clamp(weight, 0, fullWeight));
    // Black adds nothing to the colours, so scaling the word is enough and the alpha byte is then
    // forced to 255. At weight 128 a channel of 200 becomes (200 · 128 + 128) >> 8 = 100.
    return eachPixel(image, [w](std::uint32_t p) { return mixedWords(0u, p, w) | 0xff000000u; });
}

QImage overWhite(const QImage &image, int weight)
{
    const std::uint32_t w = std::uint32_t(std::clamp(weight, 0, fullWeight));
    // Premultiplied over white: 255 − (alpha − channel) · w / 256 in each colour channel.
    return eachPixel(image, [w](std::uint32_t p) {
        // Premultiplied channels never exceed alpha, which keeps the unsigned difference below
        // from wrapping. With alpha 255, channel 55 and weight 128 the result is 255 − 100 = 155;
        // a transparent pixel gives 255.
        const std::uint32_t alpha = p >> 24;
        std::uint32_t out = 0xff000000u;
        for (int shift = 0; shift < 24; shift += 8)
            out |= (255u - (((alpha - ((p >> shift) & 0xffu)) * w + 128u) >> 8)) << shift;
        return out;
    });
}

} // namespace quorvel::premultiplied
