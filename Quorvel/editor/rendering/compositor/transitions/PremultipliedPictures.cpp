#include "Quorvel/editor/rendering/compositor/transitions/PremultipliedPictures.h"

#include "platform/imagefilters/RowStripes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace quorvel::premultiplied {

namespace {

// One channel of each pixel mixed: (a · (256 − w) + b · w) / 256, rounded.
inline std::uint32_t mixPixel(std::uint32_t a, std::uint32_t b, std::uint32_t w)
{
    const std::uint32_t keep = std::uint32_t(fullWeight) - w;
    // Two channels at a time: the even bytes, then the odd ones.
    const std::uint32_t even = (((a & 0x00ff00ffu) * keep + (b & 0x00ff00ffu) * w + 0x00800080u) >> 8) & 0x00ff00ffu;
    const std::uint32_t odd = ((((a >> 8) & 0x00ff00ffu) * keep + ((b >> 8) & 0x00ff00ffu) * w + 0x00800080u)) & 0xff00ff00u;
    return even | odd;
}

bool sameSize(const QImage &first, const QImage &second)
{
    return !first.isNull() && first.size() == second.size();
}

template <class WeightAt> QImage mixedWith(const QImage &first, const QImage &second, WeightAt weightAt)
{
    if (!sameSize(first, second))
        return {};
    const QImage a = inPictureForm(first), b = inPictureForm(second);
    const int width = a.width();
    return drawnByRows(a.size(), [&](int row, QRgb *line) {
        const QRgb *pa = wordsOf(a, row), *pb = wordsOf(b, row);
        for (int column = 0; column < width; ++column)
            line[column] = mixPixel(pa[column], pb[column], std::uint32_t(weightAt(column, row)));
    });
}

// A copy of `image` in the compositor's form with `f` applied to every pixel.
template <class F> QImage eachPixel(const QImage &image, F f)
{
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
    picture.fill(Qt::transparent);
    return picture;
}

QImage inPictureForm(const QImage &image)
{
    return image.format() == pictureFormat ? image : image.convertToFormat(pictureFormat);
}

QImage drawnByRows(QSize size, const std::function<void(int row, QRgb *line)> &drawRow)
{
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

int weightOf(double level)
{
    if (!(level > 0))
        return 0;
    return int(std::lround(std::min(level, 1.0) * fullWeight));
}

QImage mixed(const QImage &first, const QImage &second, int weight)
{
    const int w = std::clamp(weight, 0, fullWeight);
    return mixedWith(first, second, [w](int, int) { return w; });
}

QImage mixedBy(const QImage &first, const QImage &second, const std::vector<int> &weights, bool byColumn)
{
    if (size_t(byColumn ? first.width() : first.height()) != weights.size())
        return {};
    if (byColumn)
        return mixedWith(first, second, [&weights](int column, int) { return std::clamp(weights[size_t(column)], 0, fullWeight); });
    return mixedWith(first, second, [&weights](int, int row) { return std::clamp(weights[size_t(row)], 0, fullWeight); });
}

QImage mixedByMask(const QImage &first, const QImage &second, const CIImage &mask)
{
    const int top = first.height() - 1;
    return mixedWith(first, second, [&mask, top](int column, int row) {
        return weightOf(double(std::clamp(mask.pixel(column, top - row)[0], 0.0f, 1.0f)));
    });
}

QImage mixedByLevelOf(const QImage &first, const QImage &second, const std::function<double(QRgb)> &levelOf)
{
    if (!sameSize(first, second))
        return {};
    const QImage a = inPictureForm(first);
    return mixedWith(a, second, [&a, &levelOf](int column, int row) {
        return weightOf(levelOf(reinterpret_cast<const QRgb *>(a.constScanLine(row))[column]));
    });
}

QImage overBlack(const QImage &image, int weight)
{
    const std::uint32_t w = std::uint32_t(std::clamp(weight, 0, fullWeight));
    return eachPixel(image, [w](std::uint32_t p) { return mixPixel(0u, p, w) | 0xff000000u; });
}

QImage overWhite(const QImage &image, int weight)
{
    const std::uint32_t w = std::uint32_t(std::clamp(weight, 0, fullWeight));
    // Premultiplied over white: 255 − (alpha − channel) · w / 256 in each colour channel.
    return eachPixel(image, [w](std::uint32_t p) {
        const std::uint32_t alpha = p >> 24;
        std::uint32_t out = 0xff000000u;
        for (int shift = 0; shift < 24; shift += 8)
            out |= (255u - (((alpha - ((p >> shift) & 0xffu)) * w + 128u) >> 8)) << shift;
        return out;
    });
}

} // namespace quorvel::premultiplied
