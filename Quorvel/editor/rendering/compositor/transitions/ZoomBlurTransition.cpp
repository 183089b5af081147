#include "Quorvel/editor/rendering/compositor/transitions/ZoomBlurTransition.h"

#include "Quorvel/editor/rendering/compositor/transitions/CoreImageSteps.h"
#include "Quorvel/editor/rendering/compositor/transitions/PremultipliedPictures.h"
#include "platform/imagefilters/FilterSupport.h"
#include "platform/imagefilters/RowStripes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

namespace quorvel {

namespace {

// How far the outgoing picture is enlarged and streaked at p, and how opaque the two are.
struct ZoomStep {
    double scale;
    double amount;
    PixelOpacity top;
    PixelOpacity base;
};

ZoomStep zoomStep(double p, double w, double h)
{
    const double e = coreimage::eased(p);
    return {1 + 0.15 * e, 0.04 * std::min(w, h) * e, PixelOpacity(keyframeValue({{0, 1}, {0.5, 0.8}, {0.85, 0.3}, {1, 0}}, p)),
            PixelOpacity(keyframeValue({{0, 0}, {0.3, 0.4}, {0.7, 0.85}, {1, 1}}, p))};
}

// A streak of half a pixel or less is not drawn.
bool streaks(double amount) { return amount > 0.5; }

// "CIZoomBlur" of a picture at its pixel (x, y): the mean of twelve samples on the line towards
// the centre, over `amount` pixels, as the filter takes them. The picture is the float layer's
// own (four floats a pixel, bottom row first), so a sample inside reads its four neighbours as
// they lie; the samples are equally spaced, so each lies a whole number of steps from the first.
class ZoomStreak {
public:
    ZoomStreak(const CIImage &picture, QPointF center, double amount)
        : m_picture(picture), m_pixels(picture.data()), m_stride(picture.extent().width() * 4), m_centerX(float(center.x())),
          m_centerY(float(center.y())), m_amount(float(amount)), m_width(picture.extent().width()),
          m_height(picture.extent().height())
    {
    }

    CIPixelLanes at(int px, int py) const
    {
        // In float: a point's place is off by a ten-thousandth of a pixel at most, far below what
        // a weight in a word shows.
        const float x = float(px) + 0.5f, y = float(py) + 0.5f;
        const float dx = m_centerX - x, dy = m_centerY - y;
        const float distance = std::sqrt(dx * dx + dy * dy);
        const float reach = distance > 0 ? std::min(1.0f, m_amount / distance) : 0.0f;
        const float share = reach * (1.0f / float(samples - 1)); // a product: a division costs as much as a read
        const float stepX = dx * share, stepY = dy * share;
        const CIPixelLanes sum = within(x, y) && within(x + dx * reach, y + dy * reach) ? sumInside(x - 0.5f, y - 0.5f, stepX, stepY)
                                                                                        : sumAtEdges(x, y, stepX, stepY);
        return sum * (1.0f / float(samples));
    }

private:
    static constexpr int samples = 12;
    using Lanes = CIPixelLanes;
    using Integers = std::int32_t __attribute__((vector_size(16)));

    // Points this far inside have all four neighbours inside, with half a pixel to spare.
    bool within(float x, float y) const { return x >= 1.0f && x <= float(m_width) - 1.0f && y >= 1.0f && y <= float(m_height) - 1.0f; }

    // The twelve reads from (fx, fy), the first sample's corner. Where each falls is worked out
    // four samples at a time in the vector unit, then the four neighbours of each are mixed: the
    // places are positive, so truncation is their floor.
    [[gnu::always_inline]] Lanes sumInside(float fx, float fy, float stepX, float stepY) const
    {
        alignas(16) std::int32_t offsets[samples];
        alignas(16) float weightsX[samples], weightsY[samples];
        for (int group = 0; group < samples; group += 4) {
            const Lanes s = Lanes{0, 1, 2, 3} + float(group);
            const Lanes qx = fx + stepX * s, qy = fy + stepY * s;
            const Integers x0 = __builtin_convertvector(qx, Integers), y0 = __builtin_convertvector(qy, Integers);
            const Lanes tx = qx - __builtin_convertvector(x0, Lanes), ty = qy - __builtin_convertvector(y0, Lanes);
            const Integers offset = y0 * m_stride + x0 * 4;
            std::memcpy(offsets + group, &offset, sizeof offset);
            std::memcpy(weightsX + group, &tx, sizeof tx);
            std::memcpy(weightsY + group, &ty, sizeof ty);
        }
        // The first sample lies on the pixel's own centre: its read is the pixel itself.
        Lanes sum = lanesOf(m_pixels + offsets[0]);
        for (int s = 1; s < samples; ++s) {
            const float *a = m_pixels + offsets[s];
            sum += bilinearLanes(a, a + m_stride, weightsX[s], weightsY[s]);
        }
        return sum;
    }
    // Near the edges each read is the picture's own, clear beyond it.
    Lanes sumAtEdges(float x, float y, float stepX, float stepY) const
    {
        Lanes sum{0, 0, 0, 0};
        for (int s = 0; s < samples; ++s)
            sum += lanesOf(m_picture.sample(double(x) + double(stepX) * s, double(y) + double(stepY) * s).data());
        return sum;
    }

    const CIImage &m_picture;
    const float *m_pixels;
    std::int32_t m_stride; // floats a row
    float m_centerX;
    float m_centerY;
    float m_amount;
    int m_width;
    int m_height;
};

// The outgoing picture enlarged by k about c in floats, bottom row first, each pixel as
// TransformedPicture reads it (CIImage::sampleInside() of the enlargement), float for float. A
// scale reads the same two source rows all along a row, so each source row's mix along the row is
// taken once and kept while the rows below read it, and each pixel is then one mix down the column.
CIImage enlargedPicture(const QImage &outgoing, double k, QPointF c)
{
    using Picture = premultiplied::SampledPicture<premultiplied::PictureWords>;
    const Picture picture = premultiplied::sampledPicture(outgoing);
    const int width = picture.width(), height = picture.height();
    const QRect extent(0, 0, width, height);
    if (!CIImage::fitsInMemory(extent))
        return CIImage::fromPixels(QRect(0, 0, 0, 0), {});
    const QTransform inverse = coreimage::scaledAboutTransform(k, k, c).inverted();
    std::vector<Picture::AxisSample> columns(static_cast<size_t>(width)), rows(static_cast<size_t>(height));
    for (int x = 0; x < width; ++x)
        columns[size_t(x)] = Picture::insideAxisSample(inverse.m11() * (x + 0.5) + inverse.dx(), width);
    for (int y = 0; y < height; ++y)
        rows[size_t(y)] = Picture::insideAxisSample(inverse.m22() * (y + 0.5) + inverse.dy(), height);
    const size_t rowFloats = size_t(width) * 4;
    std::vector<float> pixels(rowFloats * size_t(height));
    imagefilters::forEachRowStripe(height, [&](int begin, int end) {
        // Source row j (y up) mixed along the row at every column; clear off the picture.
        std::vector<float> lower(rowFloats), upper(rowFloats);
        constexpr int none = std::numeric_limits<int>::min();
        int lowerRow = none, upperRow = none;
        auto mixAlong = [&](int j, std::vector<float> &into) {
            float *out = into.data();
            for (int x = 0; x < width; ++x, out += 4) {
                const Picture::AxisSample &sx = columns[size_t(x)];
                const CIPixelLanes a = lanesOf(picture.pixel(sx.first, j).data()), b = lanesOf(picture.pixel(sx.first + 1, j).data());
                const CIPixelLanes mixed = a + (b - a) * sx.weight;
                std::memcpy(out, &mixed, sizeof mixed);
            }
        };
        for (int y = begin; y < end; ++y) {
            const Picture::AxisSample &sy = rows[size_t(y)];
            float *out = pixels.data() + size_t(y) * rowFloats;
            if (!sy.onPicture) {
                std::fill_n(out, rowFloats, 0.0f);
                continue;
            }
            if (lowerRow != sy.first) {
                if (upperRow == sy.first) {
                    std::swap(lower, upper);
                    std::swap(lowerRow, upperRow);
                } else {
                    mixAlong(sy.first, lower);
                    lowerRow = sy.first;
                }
            }
            if (upperRow != sy.first + 1) {
                mixAlong(sy.first + 1, upper);
                upperRow = sy.first + 1;
            }
            const float ty = sy.weight;
            for (int x = 0; x < width; ++x, out += 4) {
                if (!columns[size_t(x)].onPicture) {
                    std::fill_n(out, 4, 0.0f);
                    continue;
                }
                const CIPixelLanes l = lanesOf(lower.data() + size_t(x) * 4), u = lanesOf(upper.data() + size_t(x) * 4);
                const CIPixelLanes value = l + (u - l) * ty;
                std::memcpy(out, &value, sizeof value);
            }
        }
    });
    return CIImage::fromPixels(extent, std::move(pixels));
}

// A premultiplied pixel faded: every component scaled by the opacity. The float layer's colour
// matrix unpremultiplies, scales the alpha and premultiplies again, the same but for float
// rounding.
[[gnu::always_inline]] inline CIPixelLanes faded(CIPixelLanes p, const PixelOpacity &opacity)
{
    return opacity.fades ? p * opacity.opacity : p;
}

} // namespace

CIImage ZoomBlurTransition::render(const CIImage &outgoing, const CIImage &incoming, double progress,
                                   const QRectF &extent) const
{
    return coreimage::renderInFrame(outgoing, incoming, progress, extent, [](const CIImage &from, const CIImage &to,
                                                                            double p, double w, double h) {
        const QRectF frame(0, 0, w, h);
        const QPointF c(w / 2, h / 2);
        const ZoomStep step = zoomStep(p, w, h);
        const double k = step.scale;
        // Only the part of the enlarged picture inside the frame is resampled.
        CIImage zoomed = k == 1 ? from.cropped(frame) : from.transformed(coreimage::scaledAboutTransform(k, k, c), frame);
        if (streaks(step.amount)) {
            const auto out = coreimage::filtered(QStringLiteral("CIZoomBlur"), {{kCIInputImageKey, zoomed},
                                                                                {kCIInputCenterKey, CIVector{c.x(), c.y()}},
                                                                                {QStringLiteral("inputAmount"), step.amount}});
            if (out)
                zoomed = out->cropped(frame);
        }
        // The streaked picture faded over the faded incoming one, in one pass.
        return imagefilters::combinePixels(zoomed, to, imagefilters::unitedExtent(zoomed, to),
                                           [&step](const CIPixel &a, const CIPixel &b) {
                                               return imagefilters::sourceOverPixel(step.top(a), step.base(b));
                                           })
            .cropped(frame);
    });
}

// The same steps on the 8-bit pictures: the enlarged picture, then the streak and the fade over
// the incoming picture in one pass.
std::optional<QImage> ZoomBlurTransition::renderPremultiplied(const QImage &outgoing, const QImage &incoming,
                                                              double progress) const
{
    if (!CIFilter::named(QStringLiteral("CIZoomBlur")))
        return std::nullopt;
    const int width = outgoing.width(), height = outgoing.height();
    const QPointF c(width / 2.0, height / 2.0);
    const ZoomStep step = zoomStep(progress, width, height);
    const double k = step.scale;
    // The enlarged picture in floats, bottom row first, as the streak reads it.
    const CIImage zoomed = enlargedPicture(outgoing, k, c);
    const ZoomStreak streak(zoomed, c, step.amount);
    const bool streaked = streaks(step.amount);
    const QImage to = premultiplied::inPictureForm(incoming);
    const float *pixels = zoomed.data();
    return premultiplied::drawnByRows(outgoing.size(), [&](int row, QRgb *line) {
        const QRgb *b = premultiplied::wordsOf(to, row);
        const int y = height - 1 - row;
        for (int x = 0; x < width; ++x) {
            const CIPixelLanes top = faded(streaked ? streak.at(x, y) : lanesOf(pixels + (size_t(y) * size_t(width) + size_t(x)) * 4), step.top);
            const CIPixelLanes below = faded(lanesOf(imagefilters::pixelOfWord(b[x]).data()), step.base);
            const CIPixelLanes over = imagefilters::sourceOverLanes(top, below);
            CIPixel pixel;
            std::memcpy(pixel.data(), &over, sizeof over);
            line[x] = imagefilters::wordOfPixel(pixel);
        }
    });
}

} // namespace quorvel
