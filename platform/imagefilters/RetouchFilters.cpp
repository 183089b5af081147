#include "platform/imagefilters/BuiltInFilters.h"
#include "platform/imagefilters/FilterSupport.h"

#include <cmath>

// The filters that face retouching builds on: the separable blend modes, the dissolve, the
// inversion and exposure of colour, the edge clamp that spreads an image over the plane, the
// minimum filter that shrinks masks and a noise reduction that smooths skin but keeps edges.
namespace quorvel::imagefilters {

namespace {

// The separable blend of the compositing rules: `blend` on straight colours where both images
// are present, each image alone where only it is. Components stay within 0…alpha.
template <class Blend> std::optional<CIImage> retouchBlendMode(const CIFilterInputs &inputs, Blend blend)
{
    const auto source = inputs.image(kCIInputImageKey);
    const auto backdrop = inputs.image(kCIInputBackgroundImageKey);
    if (!source || !backdrop)
        return source ? source : backdrop;
    return combinePixels(*source, *backdrop, unitedExtent(*source, *backdrop), [blend](const CIPixel &s, const CIPixel &b) {
        const float as = std::clamp(s[3], 0.0f, 1.0f), ab = std::clamp(b[3], 0.0f, 1.0f);
        const CIPixel cs = unpremultiplied(s), cb = unpremultiplied(b);
        const float alpha = as + ab - as * ab;
        CIPixel out{0, 0, 0, alpha};
        for (size_t c = 0; c < 3; ++c) {
            const float mixed = s[c] * (1 - ab) + b[c] * (1 - as) + as * ab * blend(cs[c], cb[c]);
            out[c] = std::clamp(mixed, 0.0f, alpha);
        }
        return out;
    });
}

std::optional<CIImage> retouchMultiply(const CIFilterInputs &inputs)
{
    return retouchBlendMode(inputs, [](float s, float b) { return s * b; });
}

// The background less the input, never below black.
std::optional<CIImage> retouchSubtract(const CIFilterInputs &inputs)
{
    return retouchBlendMode(inputs, [](float s, float b) { return std::max(0.0f, b - s); });
}

std::optional<CIImage> retouchDifference(const CIFilterInputs &inputs)
{
    return retouchBlendMode(inputs, [](float s, float b) { return std::abs(s - b); });
}

// The input mixed towards the target by `inputTime` (0 the input, 1 the target).
std::optional<CIImage> retouchDissolve(const CIFilterInputs &inputs)
{
    const auto from = inputs.image(kCIInputImageKey);
    const auto to = inputs.image(kCIInputTargetImageKey);
    if (!from || !to)
        return std::nullopt;
    const float t = float(std::clamp(inputs.number(kCIInputTimeKey, 0), 0.0, 1.0));
    return combinePixels(*from, *to, unitedExtent(*from, *to), [t](const CIPixel &a, const CIPixel &b) {
        CIPixel out;
        for (size_t c = 0; c < 4; ++c)
            out[c] = a[c] + (b[c] - a[c]) * t;
        return out;
    });
}

std::optional<CIImage> retouchColorInvert(const CIFilterInputs &inputs)
{
    const auto image = inputs.image(kCIInputImageKey);
    if (!image)
        return std::nullopt;
    return mapPixels(*image, [](const CIPixel &in) {
        const float a = std::clamp(in[3], 0.0f, 1.0f);
        return CIPixel{std::clamp(a - in[0], 0.0f, a), std::clamp(a - in[1], 0.0f, a), std::clamp(a - in[2], 0.0f, a), a};
    });
}

// Colour multiplied by 2^EV ("inputEV"), held within the pixel's alpha.
std::optional<CIImage> retouchExposure(const CIFilterInputs &inputs)
{
    const auto image = inputs.image(kCIInputImageKey);
    if (!image)
        return std::nullopt;
    const float gain = float(std::exp2(std::clamp(inputs.number(QStringLiteral("inputEV"), 0), -10.0, 10.0)));
    return mapPixels(*image, [gain](const CIPixel &in) {
        const float a = std::clamp(in[3], 0.0f, 1.0f);
        return CIPixel{std::min(a, in[0] * gain), std::min(a, in[1] * gain), std::min(a, in[2] * gain), a};
    });
}

// The finite input spread over the whole plane: every point outside takes the nearest edge
// pixel. Only the identity transform is drawn; the callers pass no other.
std::optional<CIImage> retouchAffineClamp(const CIFilterInputs &inputs)
{
    const auto image = inputs.image(kCIInputImageKey);
    if (!image || image->isInfinite() || image->isEmpty())
        return image;
    const CIImage source = *image;
    const QRect e = source.extent();
    return CIImage::generated([source, e](double x, double y) {
        const int column = std::clamp(int(std::floor(x)), e.x(), e.x() + e.width() - 1);
        const int row = std::clamp(int(std::floor(y)), e.y(), e.y() + e.height() - 1);
        return source.pixel(column, row);
    });
}

// One pass of a running minimum along rows (or columns) over a window of 2r + 1 pixels; the
// window stops at the picture's edges.
std::vector<float> retouchMinimumPass(const std::vector<float> &in, int width, int height, int r, bool alongRows)
{
    std::vector<float> out(in.size());
    const int lines = alongRows ? height : width;
    const int length = alongRows ? width : height;
    for (int line = 0; line < lines; ++line) {
        auto at = [&](int i) { return alongRows ? (size_t(line) * size_t(width) + size_t(i)) * 4 : (size_t(i) * size_t(width) + size_t(line)) * 4; };
        for (int i = 0; i < length; ++i) {
            const int lo = std::max(0, i - r), hi = std::min(length - 1, i + r);
            for (size_t c = 0; c < 4; ++c) {
                float m = in[at(lo) + c];
                for (int j = lo + 1; j <= hi; ++j)
                    m = std::min(m, in[at(j) + c]);
                out[at(i) + c] = m;
            }
        }
    }
    return out;
}

// The darkest value within "inputRadius" (a square window), so light areas shrink.
std::optional<CIImage> retouchMorphologyMinimum(const CIFilterInputs &inputs)
{
    const auto image = inputs.image(kCIInputImageKey);
    if (!image || image->isInfinite())
        return std::nullopt;
    const int r = int(std::lround(std::clamp(inputs.number(kCIInputRadiusKey, 0), 0.0, 500.0)));
    if (r == 0 || image->isEmpty())
        return image;
    const QRect e = image->extent();
    std::vector<float> pixels(image->data(), image->data() + size_t(e.width()) * size_t(e.height()) * 4);
    pixels = retouchMinimumPass(pixels, e.width(), e.height(), r, true);
    pixels = retouchMinimumPass(pixels, e.width(), e.height(), r, false);
    return CIImage::fromPixels(e, std::move(pixels));
}

// Small changes of brightness ("inputNoiseLevel") count as noise and are smoothed away; larger
// ones are edges, sharpened by "inputSharpness".
std::optional<CIImage> retouchNoiseReduction(const CIFilterInputs &inputs)
{
    const auto image = inputs.image(kCIInputImageKey);
    if (!image || image->isInfinite())
        return std::nullopt;
    const float noise = float(std::max(0.0, inputs.number(QStringLiteral("inputNoiseLevel"), 0.02)));
    const float sharpness = float(std::max(0.0, inputs.number(kCIInputSharpnessKey, 0.4)));
    const CIImage soft = gaussianBlur(*image, 1.5);
    return combinePixels(*image, soft, image->extent(), [noise, sharpness](const CIPixel &p, const CIPixel &b) {
        const float a = std::clamp(p[3], 0.0f, 1.0f);
        const float change = std::abs(luma(p) - luma(b));
        CIPixel out = p;
        if (change < noise) {
            const float weight = noise > 0 ? 1.0f - change / noise : 0.0f;
            for (size_t c = 0; c < 3; ++c)
                out[c] = p[c] + (b[c] - p[c]) * weight;
        } else {
            for (size_t c = 0; c < 3; ++c)
                out[c] = p[c] + (p[c] - b[c]) * sharpness;
        }
        for (size_t c = 0; c < 3; ++c)
            out[c] = std::clamp(out[c], 0.0f, a);
        return out;
    });
}

} // namespace

void addRetouchFilters(QHash<QString, CIFilterKernel> &kernels)
{
    kernels.insert(QStringLiteral("CIMultiplyBlendMode"), retouchMultiply);
    kernels.insert(QStringLiteral("CISubtractBlendMode"), retouchSubtract);
    kernels.insert(QStringLiteral("CIDifferenceBlendMode"), retouchDifference);
    kernels.insert(QStringLiteral("CIDissolveTransition"), retouchDissolve);
    kernels.insert(QStringLiteral("CIColorInvert"), retouchColorInvert);
    kernels.insert(QStringLiteral("CIExposureAdjust"), retouchExposure);
    kernels.insert(QStringLiteral("CIAffineClamp"), retouchAffineClamp);
    kernels.insert(QStringLiteral("CIMorphologyMinimum"), retouchMorphologyMinimum);
    kernels.insert(QStringLiteral("CINoiseReduction"), retouchNoiseReduction);
}

} // namespace quorvel::imagefilters
