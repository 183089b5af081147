/*
 * Wraps the image filters and transforms that the transitions are built from, and the frame
 * handling they share. The compositing and blur helpers go through filtered(), fall back to one of
 * their inputs when it yields nothing, and crop to the given rectangle. renderInFrame() is the
 * entry point for a transition: it shifts the pictures to the origin, runs the recipe on them and
 * shifts the result back, so recipes work in coordinates that start at (0, 0).
 */
#include "Quorvel/editor/rendering/compositor/transitions/CoreImageSteps.h"

#include "platform/imagefilters/RowStripes.h"

#include <algorithm>

namespace quorvel::coreimage {

// Returns nothing when no filter has this name, which lets each caller choose its own fallback.
std::optional<CIImage> filtered(const QString &name, std::initializer_list<std::pair<QString, CIFilterValue>> inputs)
{
    std::optional<CIFilter> filter = CIFilter::named(name);
    if (!filter)
        return std::nullopt;
    for (const auto &[key, value] : inputs)
        filter->setValue(key, value);
    return filter->outputImage();
}

CIImage over(const CIImage &top, const CIImage &bottom, const QRectF &rect)
{
    const auto out = filtered(QStringLiteral("CISourceOverCompositing"),
                              {{kCIInputImageKey, top}, {kCIInputBackgroundImageKey, bottom}});
    return out.value_or(top).cropped(rect);
}

// White in the mask shows `top`, black shows `bottom`, and greys mix them. Without the filter,
// `top` is shown whole.
CIImage throughMask(const CIImage &top, const CIImage &mask, const CIImage &bottom, const QRectF &rect)
{
    const auto out = filtered(QStringLiteral("CIBlendWithMask"), {{kCIInputImageKey, top},
                                                                  {kCIInputBackgroundImageKey, bottom},
                                                                  {kCIInputMaskImageKey, mask}});
    return out.value_or(top).cropped(rect);
}

// Unlike over() and throughMask(), this falls back to `bottom`, so a missing filter drops the
// added light and keeps the picture.
CIImage added(const CIImage &top, const CIImage &bottom, const QRectF &rect)
{
    const auto out = filtered(QStringLiteral("CIAdditionCompositing"),
                              {{kCIInputImageKey, top}, {kCIInputBackgroundImageKey, bottom}});
    return out.value_or(bottom).cropped(rect);
}

CIImage blurred(const CIImage &image, double radius, const QRectF &rect)
{
    const auto out = filtered(QStringLiteral("CIGaussianBlur"), {{kCIInputImageKey, image}, {kCIInputRadiusKey, radius}});
    // A blur spreads past the image's edges; the crop brings the result back to `rect`.
    return out.value_or(image).cropped(rect);
}

// Each vector holds the weights of the input's red, green, blue and alpha for one output channel,
// and `bias` is added afterwards. The result isn't cropped.
CIImage colorMatrix(const CIImage &image, const CIVector &r, const CIVector &g, const CIVector &b, const CIVector &a,
                    const CIVector &bias)
{
    const auto out = filtered(QStringLiteral("CIColorMatrix"), {{kCIInputImageKey, image},
                                                                {QStringLiteral("inputRVector"), r},
                                                                {QStringLiteral("inputGVector"), g},
                                                                {QStringLiteral("inputBVector"), b},
                                                                {QStringLiteral("inputAVector"), a},
                                                                {QStringLiteral("inputBiasVector"), bias}});
    return out.value_or(image);
}

CIImage colorImage(double red, double green, double blue, double alpha, const QRectF &rect)
{
    return CIImage::color(red, green, blue, alpha).cropped(rect);
}

CIImage clearImage(const QRectF &rect) { return colorImage(0, 0, 0, 0, rect); }

// QTransform applies the step added last to a point first, so this order keeps `center` fixed.
// Doubling about (100, 50) takes (110, 50) to (10, 0), then (20, 0), then (120, 50).
QTransform scaledAboutTransform(double sx, double sy, QPointF center)
{
    QTransform t;
    t.translate(center.x(), center.y());
    t.scale(sx, sy);
    t.translate(-center.x(), -center.y());
    return t;
}

QTransform rotatedAboutTransform(double radians, QPointF center)
{
    QTransform t;
    t.translate(center.x(), center.y());
    // A positive angle turns the x axis towards the y axis, which is counter-clockwise in these
    // images, whose y points up.
    t.rotateRadians(radians);
    t.translate(-center.x(), -center.y());
    return t;
}

CIImage scaledAbout(const CIImage &image, double sx, double sy, QPointF center)
{
    if (sx == 1 && sy == 1)
        return image;
    return image.transformed(scaledAboutTransform(sx, sy, center));
}

CIImage rotatedAbout(const CIImage &image, double radians, QPointF center)
{
    if (radians == 0)
        return image;
    return image.transformed(rotatedAboutTransform(radians, center));
}

// `grey` must hold at least width * height bytes, top row first.
CIImage greyImage(const std::vector<unsigned char> &grey, int width, int height)
{
    std::vector<float> pixels(size_t(width) * size_t(height) * 4);
    imagefilters::forEachRowStripe(height, [&](int begin, int end) {
        for (int row = begin; row < end; ++row) {
            // The rows are flipped, since the image's first row is the bottom one: with a height
            // of 3, row 0 reads source row 2. Each stripe writes only its own rows, so stripes
            // don't overlap.
            const unsigned char *line = grey.data() + size_t(height - 1 - row) * size_t(width);
            float *out = pixels.data() + size_t(row) * size_t(width) * 4;
            for (int column = 0; column < width; ++column, out += 4) {
                const float v = float(line[column]) / 255.0f;
                out[0] = out[1] = out[2] = v;
                out[3] = 1.0f;
            }
        }
    });
    return CIImage::fromPixels(QRect(0, 0, width, height), std::move(pixels));
}

double clampedProgress(double progress)
{
    if (!(progress > 0)) // NaN draws as the start
        return 0;
    return std::min(progress, 1.0);
}

// Starts and ends with zero slope: 0.25 gives 0.15625 and 0.75 gives 0.84375. It needs p within 0
// and 1; 2 would give -4.
double eased(double p) { return p * p * (3 - 2 * p); }

CIImage renderInFrame(const CIImage &outgoing, const CIImage &incoming, double progress, const QRectF &extent,
                      const TransitionRecipe &recipe)
{
    const QRectF frame(0, 0, extent.width(), extent.height());
    // Cropping here keeps anything outside the extent from being drawn into the frame when a
    // recipe blurs or moves the pictures.
    const CIImage from = outgoing.translated(-extent.x(), -extent.y()).cropped(frame);
    const CIImage to = incoming.translated(-extent.x(), -extent.y()).cropped(frame);
    const CIImage picture = recipe(from, to, clampedProgress(progress), extent.width(), extent.height());
    // Over clear, so the result covers the whole extent even where the recipe drew nothing; a
    // picture that covers it already is the same over clear.
    const bool covers = !picture.isInfinite() && picture.extent() == CIImage::pixelRect(frame);
    // An infinite picture never counts as covering, so it goes through over(), which crops it to
    // the frame before it is moved back.
    return (covers ? picture : over(picture, clearImage(frame), frame)).translated(extent.x(), extent.y()).cropped(extent);
}

} // namespace quorvel::coreimage
