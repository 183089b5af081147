#include "Quorvel/editor/rendering/compositor/transitions/RadialRevealTransition.h"

#include "Quorvel/editor/rendering/compositor/transitions/CoreImageSteps.h"
#include "Quorvel/editor/rendering/compositor/transitions/PremultipliedLevels.h"
#include "Quorvel/editor/rendering/compositor/transitions/RadialGradientMask.h"
#include "Quorvel/editor/rendering/compositor/transitions/WidePictureReads.h"
#include "platform/imagefilters/FilterSupport.h"
#include "platform/imagefilters/PixelSpans.h"
#include "platform/imagefilters/VectorUnits.h"

#include <algorithm>
#include <cmath>

namespace quorvel {

namespace {

struct RevealFrame {
    QRectF frame;
    QPointF center;
    double p = 0;
    double e = 0;
    double diagonal = 0; // half the diagonal
    double longest = 0;
};

RevealFrame revealFrame(double p, double w, double h)
{
    return {QRectF(0, 0, w, h), QPointF(w / 2, h / 2), p, coreimage::eased(p), std::hypot(w / 2, h / 2), std::max(w, h)};
}

constexpr double atZero = -1e9; // marks the stop at radius 0

RadialMaskStops stopsAt(double r, double b, const std::vector<std::pair<double, double>> &offsets)
{
    // Each offset is (multiple of b from r, level); the first stop is at radius 0.
    RadialMaskStops stops;
    for (const auto &[k, level] : offsets)
        stops.emplace_back(k == atZero ? 0.0 : std::max(0.0, r + k * b), level);
    return stops;
}


// A picture through a radial mask over clear, faded: each pixel as it is read, at the mask's level,
// as the layer weighs it. Where the level is 0 the blend is exactly clear, and the picture is not
// read there.
template <class Layer, class Picture> struct MaskedSide {
    Picture picture;
    PixelOpacity faded;

    [[gnu::always_inline]] CIPixel pixel(int x, int y, float level) const
    {
        if (!(level > 0.0f))
            return CIPixel{0, 0, 0, 0};
        return Layer::maskedPixel(picture.pixel(x, y), level, faded);
    }
#if defined(__x86_64__)
    // pixel() of (x, y) and (x + 1, y), at their own levels.
    [[gnu::target("avx2,fma"), gnu::always_inline]] __m256 pixels(int x, int y, float first, float second) const
    {
        if (!(first > 0.0f) && !(second > 0.0f))
            return _mm256_setzero_ps();
        // A weight of 0 gives the clear pixel pixel() gives there.
        return premultiplied::wide::weighed(premultiplied::wide::pixelPair(picture, x, y), weightOf(first), weightOf(second));
    }
    float weightOf(float level) const
    {
        if (!(level > 0.0f))
            return 0.0f;
        return faded.fades ? level * faded.opacity : level;
    }
#endif
};

// `top` over what `below()` gives: exactly the top where it is opaque, which leaves the pictures
// below unread there. The chain of them is inlined into the loop that draws it.
template <class Below> [[gnu::always_inline]] inline CIPixel over(const CIPixel &top, Below below)
{
    return top[3] >= 1.0f ? top : imagefilters::sourceOverPixel(top, below());
}

template <class Layer, class Picture> MaskedSide<Layer, Picture> masked(Picture picture, double opacity)
{
    return {std::move(picture), PixelOpacity(opacity)};
}

// The disc's and the halo's mask levels at every pixel of the frame: both masks share the centre,
// so each pair is worked out and kept once for a pixel and its mirrors through it, at the one of
// them nearest the bottom left; every pixel reads its pair there.
class MaskLevels {
public:
    MaskLevels(const RadialMaskStops &disc, const RadialMaskStops &halo, const RevealFrame &f) : m_area(CIImage::pixelRect(f.frame))
    {
        if (!CIImage::fitsInMemory(m_area)) // no picture is drawn there either
            return;
        const int left = m_area.x(), bottom = m_area.y(), right = left + m_area.width(), top = bottom + m_area.height();
        for (int x = left; x < right; ++x)
            m_columns.push_back(std::min(x, imagefilters::mirroredIndex(x, f.center.x(), left, right)) - left);
        for (int y = bottom; y < top; ++y)
            m_rows.push_back(std::min(y, imagefilters::mirroredIndex(y, f.center.y(), bottom, top)) - bottom);
        m_keptColumns = m_columns.empty() ? 0 : *std::max_element(m_columns.begin(), m_columns.end()) + 1;
        const int keptRows = m_rows.empty() ? 0 : *std::max_element(m_rows.begin(), m_rows.end()) + 1;
        const RadialMaskLevels a(disc, f.center, f.frame.size()), b(halo, f.center, f.frame.size());
        const bool both = !halo.empty();
        m_levels.resize(size_t(m_keptColumns) * size_t(keptRows));
        if (m_levels.empty())
            return;
        imagefilters::forEachRowStripe(keptRows, [&](int begin, int end) {
            for (int row = begin; row < end; ++row) {
                float *out = m_levels[size_t(row) * size_t(m_keptColumns)].data();
                // The frame's columns start at 0 (the pulls draw it at the origin).
                a.atRow(bottom + row, m_keptColumns, out, 2);
                if (both)
                    b.atRow(bottom + row, m_keptColumns, out + 1, 2);
            }
        });
    }
    const std::array<float, 2> &at(int x, int y) const
    {
        return m_levels[size_t(m_rows[size_t(y - m_area.y())]) * size_t(m_keptColumns) + size_t(m_columns[size_t(x - m_area.x())])];
    }

private:
    QRect m_area;
    std::vector<int> m_columns, m_rows; // where each column's and row's levels are kept
    int m_keptColumns = 0;
    std::vector<std::array<float, 2>> m_levels;
};

// The steps drawn on the float layer: the soft disc's picture is the image scaled about the
// centre and cropped to the frame, resampled as it is read.
struct FloatLayer {
    using Picture = CIImage;

    // The mask's blend over clear, then the fade's colour matrix, as the filters compute them.
    [[gnu::always_inline]] static CIPixel maskedPixel(const CIPixel &p, float level, const PixelOpacity &faded)
    {
        return faded(imagefilters::maskBlendPixel(p, CIPixel{0, 0, 0, 0}, level));
    }

    static CIImage::TransformedView scaled(const CIImage &image, double k, const RevealFrame &f)
    {
        return image.transformedView(k == 1 ? QTransform() : coreimage::scaledAboutTransform(k, k, f.center), f.frame);
    }
    static CIImage blurred(const CIImage &image, double sigma, const RevealFrame &f) { return coreimage::blurred(image, sigma, f.frame); }
    // The frame's pixels, each `pixel(x, y, levels)` with the masks' levels there.
    template <class F, class Pairs> static CIImage drawn(const RevealFrame &f, const MaskLevels &levels, F pixel, Pairs)
    {
        return imagefilters::pixelsOf(CIImage::pixelRect(f.frame), [&](int x, int y) { return pixel(x, y, levels.at(x, y)); });
    }
};

// The same steps on the compositor's 8-bit pictures, the blurs in levels.
struct WordLayer {
    using Picture = premultiplied::SampledPicture<premultiplied::PictureWords>;

    // A premultiplied pixel's blend over clear and its fade both scale every component, so they
    // are one product: the same but for float rounding, without the fade's unpremultiplying.
    [[gnu::always_inline]] static CIPixel maskedPixel(const CIPixel &p, float level, const PixelOpacity &faded)
    {
        const float weight = faded.fades ? level * faded.opacity : level;
        return {p[0] * weight, p[1] * weight, p[2] * weight, p[3] * weight};
    }

    template <class Source>
    static premultiplied::TransformedPicture<Source> scaled(premultiplied::SampledPicture<Source> image, double k,
                                                            const RevealFrame &f)
    {
        return {std::move(image), k == 1 ? QTransform() : coreimage::scaledAboutTransform(k, k, f.center),
                QSize(int(f.frame.width()), int(f.frame.height()))};
    }
    static premultiplied::SampledPicture<premultiplied::LevelPicture> blurred(const Picture &image, double sigma, const RevealFrame &)
    {
        return premultiplied::SampledPicture(premultiplied::blurredLevels(image.source().picture, sigma));
    }
    // `pairs(x, y, levels, levelsRight)` draws (x, y) and (x + 1, y) at once where the processor
    // has 256-bit vectors.
    template <class F, class Pairs> static QImage drawn(const RevealFrame &f, const MaskLevels &levels, F pixel, Pairs pairs)
    {
        const int width = int(f.frame.width()), height = int(f.frame.height());
        return premultiplied::drawnByRows(QSize(width, height), [&](int row, QRgb *line) {
            const int y = height - 1 - row;
            int x = 0;
#if defined(__x86_64__)
            if (imagefilters::hasWideFusedVectors())
                x = pairsOfRow(width, y, levels, pairs, line);
#endif
            // The pixels left are worked out a run at a time and then rounded to words together,
            // so that the rounding of one pixel does not hold up the working out of the next.
            constexpr int run = 64;
            CIPixel pixels[run];
            for (int first = x; first < width; first += run) {
                const int count = std::min(run, width - first);
                for (int i = 0; i < count; ++i)
                    pixels[i] = pixel(first + i, y, levels.at(first + i, y));
                imagefilters::wordsOfPixels(pixels, count, line + first);
            }
        });
    }
#if defined(__x86_64__)
    // The row's pixels two at a time as far as pairs go; returns how many it drew.
    template <class Pairs> [[gnu::target("avx2,fma")]] static int pairsOfRow(int width, int y, const MaskLevels &levels, Pairs &pairs, QRgb *line)
    {
        int x = 0;
        for (; x + 2 <= width; x += 2) {
            const std::uint64_t words = imagefilters::wide::wordsOfPixels(pairs(x, y, levels.at(x, y), levels.at(x + 1, y)));
            std::memcpy(line + x, &words, sizeof words);
        }
        return x;
    }
#endif
};

using Levels = std::array<float, 2>;
namespace wide = premultiplied::wide;

// `side`, through the disc's mask, over the picture `below` faded by `base`.
template <class Layer, class Side>
auto overBase(const RevealFrame &f, const MaskLevels &levels, const Side &side, const PixelOpacity &base,
              const typename Layer::Picture &below)
{
    return Layer::drawn(
        f, levels, [&](int x, int y, const Levels &m) { return over(side.pixel(x, y, m[0]), [&] { return base(below.pixel(x, y)); }); },
        [&](auto x, int y, const Levels &m, const Levels &n) QUORVEL_WIDE_STEP {
            return wide::over(side.pixels(x, y, m[0], n[0]),
                              [&]() QUORVEL_WIDE_STEP { return wide::faded(wide::pixelPair(below, x, y), base); });
        });
}

template <class Layer> auto pullIn(const typename Layer::Picture &from, const typename Layer::Picture &to, const RevealFrame &f)
{
    const PixelOpacity base(keyframeValue({{0, 1}, {0.65, 0.9}, {1, 0}}, f.p));
    const double r = f.diagonal * (0.02 + 1.12 * f.e);
    const double b = f.longest * (0.4 - 0.18 * f.e);
    const RadialMaskStops reveal = stopsAt(r, b, {{atZero, 1}, {-1.05, 1}, {-0.55, 0.9}, {-0.15, 0.72}, {0, 0.52},
                                                  {0.7, 0.3}, {1.2, 0.12}, {1.55, 0}});
    const double k = 0.92 + 0.16 * f.e;
    const auto revealed = masked<Layer>(Layer::scaled(to, k, f), 1);
    const double g = keyframeValue({{0, 0.22}, {0.16, 0.36}, {0.78, 0.2}, {1, 0}}, f.p);
    if (g <= 0.01) {
        return overBase<Layer>(f, MaskLevels(reveal, {}, f), revealed, base, from);
    }
    const RadialMaskStops ringStops = stopsAt(r, b, {{atZero, 0}, {-0.9, 0}, {-0.15, 0.45}, {0.3, 0.35},
                                                     {1.15, 0.16}, {2.5, 0}});
    const auto ring = masked<Layer>(Layer::blurred(from, 28 - 18 * f.p, f), g);
    return Layer::drawn(
        f, MaskLevels(reveal, ringStops, f),
        [&](int x, int y, const Levels &m) {
            return over(revealed.pixel(x, y, m[0]),
                        [&] { return over(ring.pixel(x, y, m[1]), [&] { return base(from.pixel(x, y)); }); });
        },
        [&](auto x, int y, const Levels &m, const Levels &n) QUORVEL_WIDE_STEP {
            return wide::over(revealed.pixels(x, y, m[0], n[0]), [&]() QUORVEL_WIDE_STEP {
                return wide::over(ring.pixels(x, y, m[1], n[1]),
                                  [&]() QUORVEL_WIDE_STEP { return wide::faded(wide::pixelPair(from, x, y), base); });
            });
        });
}

template <class Layer> auto pullOut(const typename Layer::Picture &from, const typename Layer::Picture &to, const RevealFrame &f)
{
    const PixelOpacity base(keyframeValue({{0, 0.9}, {1, 1}}, f.p));
    const double r = f.diagonal * (1.12 - 1.1 * f.e);
    const double b = f.longest * (0.38 - 0.16 * f.e);
    const double k = 1 - 0.12 * f.e;
    const RadialMaskStops stops = stopsAt(r, b, {{atZero, 1}, {-0.95, 1}, {-0.55, 0.9}, {-0.12, 0.72}, {0, 0.5},
                                                 {0.68, 0.28}, {1.18, 0.1}, {1.55, 0}});
    const auto shrinking = masked<Layer>(Layer::scaled(from, k, f), keyframeValue({{0, 1}, {0.7, 0.84}, {1, 0}}, f.p));
    const double g = keyframeValue({{0, 0.2}, {0.14, 0.35}, {0.8, 0.18}, {1, 0}}, f.p);
    if (g <= 0.01) {
        return overBase<Layer>(f, MaskLevels(stops, {}, f), shrinking, base, to);
    }
    const RadialMaskStops ringStops = stopsAt(r, b, {{atZero, 0}, {-0.92, 0}, {-0.16, 0.44}, {0.28, 0.34},
                                                     {1.1, 0.14}, {2.45, 0}});
    const auto ring = masked<Layer>(Layer::scaled(Layer::blurred(from, 24 - 15 * f.p, f), k, f), g);
    return Layer::drawn(
        f, MaskLevels(stops, ringStops, f),
        [&](int x, int y, const Levels &m) {
            return over(ring.pixel(x, y, m[1]), [&] { return over(shrinking.pixel(x, y, m[0]), [&] { return base(to.pixel(x, y)); }); });
        },
        [&](auto x, int y, const Levels &m, const Levels &n) QUORVEL_WIDE_STEP {
            return wide::over(ring.pixels(x, y, m[1], n[1]), [&]() QUORVEL_WIDE_STEP {
                return wide::over(shrinking.pixels(x, y, m[0], n[0]),
                                  [&]() QUORVEL_WIDE_STEP { return wide::faded(wide::pixelPair(to, x, y), base); });
            });
        });
}

} // namespace

CIImage RadialRevealTransition::render(const CIImage &outgoing, const CIImage &incoming, double progress,
                                       const QRectF &extent) const
{
    const Variant variant = m_variant;
    return coreimage::renderInFrame(outgoing, incoming, progress, extent, [variant](const CIImage &from,
                                                                                   const CIImage &to, double p,
                                                                                   double w, double h) {
        const RevealFrame f = revealFrame(p, w, h);
        return variant == Variant::pullIn ? pullIn<FloatLayer>(from, to, f) : pullOut<FloatLayer>(from, to, f);
    });
}

std::optional<QImage> RadialRevealTransition::renderPremultiplied(const QImage &outgoing, const QImage &incoming,
                                                                  double progress) const
{
    if (!CIFilter::named(QStringLiteral("CIGaussianBlur")))
        return std::nullopt;
    const double w = outgoing.width(), h = outgoing.height();
    const auto from = premultiplied::sampledPicture(outgoing), to = premultiplied::sampledPicture(incoming);
    const RevealFrame f = revealFrame(progress, w, h);
    return m_variant == Variant::pullIn ? pullIn<WordLayer>(from, to, f) : pullOut<WordLayer>(from, to, f);
}

} // namespace quorvel
