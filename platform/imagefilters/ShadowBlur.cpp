#include "platform/imagefilters/ShadowBlur.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace quorvel {

namespace {

// One pass of a box blur of the alpha channel along rows (or columns).
void boxBlurAlpha(std::vector<float> &alpha, int width, int height, int radius, bool rows)
{
    if (radius <= 0)
        return;
    std::vector<float> out(alpha.size());
    const int lines = rows ? height : width;
    const int length = rows ? width : height;
    const float scale = 1.0f / float(2 * radius + 1);
    for (int line = 0; line < lines; ++line) {
        auto at = [&](int i) -> float & { return rows ? alpha[size_t(line) * width + i] : alpha[size_t(i) * width + line]; };
        float sum = 0;
        for (int i = -radius; i <= radius; ++i)
            sum += (i >= 0 && i < length) ? at(i) : 0.0f;
        for (int i = 0; i < length; ++i) {
            const size_t index = rows ? size_t(line) * width + i : size_t(i) * width + line;
            out[index] = sum * scale;
            const int leaving = i - radius;
            const int entering = i + radius + 1;
            if (leaving >= 0)
                sum -= at(leaving);
            if (entering < length)
                sum += at(entering);
        }
    }
    alpha.swap(out);
}

} // namespace

QImage blurredShadow(const QImage &source, const QColor &colour, double radiusPixels)
{
    const int width = source.width();
    const int height = source.height();
    std::vector<float> alpha(size_t(width) * size_t(height));
    const QImage argb = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < height; ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
        for (int x = 0; x < width; ++x)
            alpha[size_t(y) * width + x] = float(qAlpha(line[x])) / 255.0f;
    }
    // Three box passes whose reaches add up to the radius come close to a Gaussian of that radius.
    // The radius is taken to whole pixels, and any radius above zero keeps at least one: a shadow a
    // pixel or two wide is a soft fringe rather than a hard copy of the shape.
    const long reach = radiusPixels > 0 ? std::max(1L, std::lround(radiusPixels)) : 0L;
    for (int pass = 0; pass < 3; ++pass) {
        const int box = int(reach / 3 + (pass < reach % 3 ? 1 : 0));
        boxBlurAlpha(alpha, width, height, box, true);
        boxBlurAlpha(alpha, width, height, box, false);
    }
    QImage shadow(width, height, QImage::Format_ARGB32_Premultiplied);
    const float red = colour.redF(), green = colour.greenF(), blue = colour.blueF(), opacity = colour.alphaF();
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(shadow.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const float a = std::clamp(alpha[size_t(y) * width + x] * opacity, 0.0f, 1.0f);
            line[x] = qRgba(int(red * a * 255 + 0.5f), int(green * a * 255 + 0.5f), int(blue * a * 255 + 0.5f),
                            int(a * 255 + 0.5f));
        }
    }
    return shadow;
}

} // namespace quorvel
