/*
 * Turns face points into paths and soft grey masks, and wraps the Core Image filters that the
 * beauty effects chain together. Points are scaled to pixels, joined into paths, drawn by
 * regionMask, and the masks then steer blendWithMask or pastedPatch. Each filter wrapper falls
 * back to one of its own inputs when the filter yields no image, so a chain carries on with that
 * step left out. Some wrappers crop to an extent and others return the filter's output as it
 * comes, so callers of the latter crop it themselves. The functions hold no shared state.
 */
#include "Quorvel/editor/rendering/compositor/BeautyImageOperations.h"

#include "Quorvel/editor/rendering/compositor/transitions/CoreImageSteps.h"
#include "platform/imagefilters/RowStripes.h"

#include <QImage>
#include <QPainter>

#include <cmath>

namespace quorvel::beauty {

using coreimage::filtered;

// Nothing is clamped: a point at 1.1 on a width of 200 lands at 220, outside the frame, and the y
// axis is not flipped here.
QList<QPointF> scaledPoints(const QList<QPointF> &points, double width, double height)
{
    QList<QPointF> scaled;
    scaled.reserve(points.size());
    for (const QPointF &p : points)
        scaled.append(QPointF(p.x() * width, p.y() * height));
    return scaled;
}

QRectF pointBounds(const QList<QPointF> &points)
{
    if (points.isEmpty())
        return {};
    // Starting from the first point rather than from 0 keeps the origin out of the bounds. A
    // single point gives a rectangle of zero size at that point.
    double minX = points.front().x(), maxX = minX, minY = points.front().y(), maxY = minY;
    for (const QPointF &p : points) {
        minX = std::min(minX, p.x());
        maxX = std::max(maxX, p.x());
        minY = std::min(minY, p.y());
        maxY = std::max(maxY, p.y());
    }
    return QRectF(minX, minY, maxX - minX, maxY - minY);
}

std::optional<QPainterPath> regionPath(const QList<QPointF> &points, double width, double height)
{
    // Also guards the front() call below, which needs a non-empty list.
    if (points.size() < 3)
        return std::nullopt;
    const QList<QPointF> scaled = scaledPoints(points, width, height);
    QPainterPath path;
    path.moveTo(scaled.front());
    for (qsizetype i = 1; i < scaled.size(); ++i)
        path.lineTo(scaled[i]);
    path.closeSubpath();
    return path;
}

// The paths stay separate subpaths and are not united, so where they overlap the fill rule chosen
// in regionMask decides what is filled. The result has the type of the list's elements, so calls
// can be nested.
std::optional<QPainterPath> mergedPath(std::initializer_list<std::optional<QPainterPath>> paths)
{
    std::optional<QPainterPath> merged;
    for (const auto &path : paths) {
        if (!path)
            continue;
        if (!merged)
            merged = QPainterPath();
        merged->addPath(*path);
    }
    return merged;
}

// Draws on the CPU with QPainter, copies the grey values into a packed buffer and makes the image
// from that. When no bitmap can be made, the clear mask lets blendWithMask show its background.
CIImage regionMask(const QPainterPath &path, FillRule rule, double width, double height, double blurRadius)
{
    const QRectF frame(0, 0, width, height);
    // Rounded up so that a fractional size is fully covered: 100.5 gives 101 columns, and the crop
    // at the end cuts the image back to 100.5.
    const int pixelWidth = std::max(1, int(std::ceil(width)));
    const int pixelHeight = std::max(1, int(std::ceil(height)));
    if (!std::isfinite(width) || !std::isfinite(height) || !CIImage::fitsInMemory(QRect(0, 0, pixelWidth, pixelHeight)))
        return coreimage::clearImage(frame);
    QImage bitmap(pixelWidth, pixelHeight, QImage::Format_Grayscale8);
    if (bitmap.isNull())
        return coreimage::clearImage(frame);
    // QImage leaves new pixels uninitialised; without this, the area outside the path would hold
    // random grey.
    bitmap.fill(0);
    {
        // The block ends the painter, and with it the drawing, before the rows are read.
        QPainter painter(&bitmap);
        painter.setRenderHint(QPainter::Antialiasing);
        // The bitmap's rows run downward; the path's y runs upward.
        painter.translate(0, pixelHeight);
        // Together with the shift above, y becomes pixelHeight − y: in a bitmap of 100 rows, a
        // point at y = 10 is drawn 90 rows down.
        painter.scale(1, -1);
        QPainterPath filled = path;
        filled.setFillRule(rule == FillRule::evenOdd ? Qt::OddEvenFill : Qt::WindingFill);
        painter.fillPath(filled, Qt::white);
    }
    // Packed without gaps, whereas QImage pads each line to a multiple of four bytes (101 pixels
    // take 104), hence the copy row by row. Each stripe writes only its own rows, so the threads
    // need no lock.
    std::vector<unsigned char> grey(size_t(pixelWidth) * size_t(pixelHeight));
    const QImage &lines = bitmap; // read only: no detach on the stripes' threads
    imagefilters::forEachRowStripe(pixelHeight, [&](int begin, int end) {
        for (int row = begin; row < end; ++row)
            std::copy_n(lines.constScanLine(row), pixelWidth, grey.begin() + std::ptrdiff_t(row) * pixelWidth);
    });
    return blurred(coreimage::greyImage(grey, pixelWidth, pixelHeight).cropped(frame), blurRadius);
}

// Each pixel takes the darkest value near it, which makes the white area smaller. Without the
// filter's result the mask keeps its full size.
CIImage erodedMask(const CIImage &mask, double radius)
{
    if (radius <= 0.01)
        return mask;
    const auto out = filtered(QStringLiteral("CIMorphologyMinimum"), {{kCIInputImageKey, mask}, {kCIInputRadiusKey, radius}});
    return out.value_or(mask).cropped(mask.extentF());
}

CIImage scaledMask(const CIImage &mask, double opacity)
{
    const double o = std::clamp(opacity, 0.0, 1.0);
    // Both shortcuts spare a filter step: an opacity of 0 needs no mask content, and one near 1
    // would change nothing visible.
    if (o <= 0.001)
        return coreimage::clearImage(mask.extentF());
    if (o >= 0.999)
        return mask;
    return coreimage::colorMatrix(mask, {o, 0, 0, 0}, {0, o, 0, 0}, {0, 0, o, 0}, {0, 0, 0, o}, {0, 0, 0, 0});
}

// Falls back to the background, not the foreground, so a failed blend leaves the picture as it was
// instead of spreading the effect over the whole patch.
CIImage blendWithMask(const CIImage &foreground, const CIImage &background, const CIImage &mask)
{
    const auto out = filtered(QStringLiteral("CIBlendWithMask"), {{kCIInputImageKey, foreground},
                                                                  {kCIInputBackgroundImageKey, background},
                                                                  {kCIInputMaskImageKey, mask}});
    return out.value_or(background).cropped(background.extentF());
}

CIImage blurred(const CIImage &image, double radius)
{
    if (radius <= 0.01)
        return image;
    return coreimage::blurred(image, radius, image.extentF());
}

// Carries the edge pixels outward without end, cuts that down to a finite border, blurs, and crops
// to the old extent. An infinite image has no edge to protect and an empty one nothing to blur.
CIImage blurredPicture(const CIImage &image, double radius)
{
    if (radius <= 0.01 || image.isInfinite() || image.isEmpty())
        return image;
    // Covers the three radii a Gaussian visibly reaches, plus a little: a radius of 4 gives a
    // border of 14 pixels on each side.
    const double reach = std::ceil(3 * radius + 2);
    const QRectF extent = image.extentF();
    const auto spread = filtered(QStringLiteral("CIAffineClamp"), {{kCIInputImageKey, image}});
    const CIImage padded = spread ? spread->cropped(extent.adjusted(-reach, -reach, reach, reach)) : image;
    return coreimage::blurred(padded, radius, extent);
}

CIImage denoised(const CIImage &image, double noiseLevel, double sharpness)
{
    const auto out = filtered(QStringLiteral("CINoiseReduction"), {{kCIInputImageKey, image},
                                                                   {QStringLiteral("inputNoiseLevel"), noiseLevel},
                                                                   {kCIInputSharpnessKey, sharpness}});
    return out.value_or(image);
}

CIImage colorAdjusted(const CIImage &image, double brightness, double contrast, double saturation)
{
    const auto out = filtered(QStringLiteral("CIColorControls"), {{kCIInputImageKey, image},
                                                                  {kCIInputBrightnessKey, brightness},
                                                                  {kCIInputContrastKey, contrast},
                                                                  {kCIInputSaturationKey, saturation}});
    return out.value_or(image);
}

// With both shifts at 0 the two white points are equal and the colours stay. Skin tone at full
// intensity passes 735 and 19.25, so the source neutral is (7235, 19.25).
CIImage warmed(const CIImage &image, double neutralX, double neutralY)
{
    const auto out = filtered(QStringLiteral("CITemperatureAndTint"),
                              {{kCIInputImageKey, image},
                               {QStringLiteral("inputNeutral"), CIVector{6500 + neutralX, neutralY}},
                               {QStringLiteral("inputTargetNeutral"), CIVector{6500, 0}}});
    return out.value_or(image);
}

CIImage lumaImage(const CIImage &image)
{
    // The weights add up to 1, so a grey pixel keeps its value; (1, 0.5, 0) becomes 0.299 + 0.2935
    // = 0.5925.
    const CIVector luma{0.299, 0.587, 0.114, 0};
    return coreimage::colorMatrix(image, luma, luma, luma, {0, 0, 0, 1}, {0, 0, 0, 0});
}

CIImage averageColorImage(const CIImage &image, const QRectF &rect, const QRectF &outputRect)
{
    const CIVector area{rect.x(), rect.y(), rect.width(), rect.height()};
    const auto average = filtered(QStringLiteral("CIAreaAverage"), {{kCIInputImageKey, image.cropped(rect)}, {kCIInputExtentKey, area}});
    // With the picture standing in for its own mean, a later subtraction of the two gives 0, so
    // the masks built on it find no bright parts.
    if (!average)
        return image.cropped(outputRect);
    // The average comes out as a single pixel; the clamp repeats it without end and the crop
    // limits it to the wanted area.
    const auto spread = filtered(QStringLiteral("CIAffineClamp"), {{kCIInputImageKey, *average}});
    return spread.value_or(*average).cropped(outputRect);
}

// Edges move outward to whole pixels: 10.2 to 20.1 becomes 10 to 21. The frame itself is rounded
// down, so the result never holds a partly covered column or row. A rectangle outside the frame
// comes back empty.
QRectF integralInFrame(const QRectF &rect, double width, double height)
{
    const QRectF integral(std::floor(rect.left()), std::floor(rect.top()), std::ceil(rect.right()) - std::floor(rect.left()),
                          std::ceil(rect.bottom()) - std::floor(rect.top()));
    return integral.intersected(QRectF(0, 0, std::floor(width), std::floor(height)));
}

// Undoes the move to the origin made in beautyInPatch. The white mask covers just `rect`, so the
// background shows everywhere else.
CIImage pastedPatch(const CIImage &patch, const CIImage &image, const QRectF &rect)
{
    const auto out = filtered(QStringLiteral("CIBlendWithMask"), {{kCIInputImageKey, patch.translated(rect.left(), rect.top())},
                                                                  {kCIInputBackgroundImageKey, image},
                                                                  {kCIInputMaskImageKey, coreimage::colorImage(1, 1, 1, 1, rect)}});
    return out.value_or(image).cropped(image.extentF());
}

CIImage multiplied(const CIImage &input, const CIImage &background)
{
    return filtered(QStringLiteral("CIMultiplyBlendMode"), {{kCIInputImageKey, input}, {kCIInputBackgroundImageKey, background}})
        .value_or(input);
}

// Order matters: `input` is taken away from `background`, so 0.4 and 0.6 give 0.2.
CIImage subtracted(const CIImage &input, const CIImage &background)
{
    return filtered(QStringLiteral("CISubtractBlendMode"), {{kCIInputImageKey, input}, {kCIInputBackgroundImageKey, background}})
        .value_or(input);
}

// The absolute difference, so swapping the arguments changes only which image is the fallback.
CIImage differenced(const CIImage &input, const CIImage &background)
{
    return filtered(QStringLiteral("CIDifferenceBlendMode"), {{kCIInputImageKey, input}, {kCIInputBackgroundImageKey, background}})
        .value_or(input);
}

CIImage clampedToUnit(const CIImage &image)
{
    return filtered(QStringLiteral("CIColorClamp"), {{kCIInputImageKey, image},
                                                     {QStringLiteral("inputMinComponents"), CIVector{0, 0, 0, 0}},
                                                     {QStringLiteral("inputMaxComponents"), CIVector{1, 1, 1, 1}}})
        .value_or(image);
}

// The result may leave 0…1, as 5 × 0.01 − 0.08 = −0.03 does, so mask builders pass it through
// clampedToUnit.
CIImage colorScaled(const CIImage &image, double gain, double bias)
{
    return coreimage::colorMatrix(image, {gain, 0, 0, 0}, {0, gain, 0, 0}, {0, 0, gain, 0}, {0, 0, 0, 1}, {bias, bias, bias, 0});
}

// Time 0 shows `from` and 1 shows `to`; 0.3 mixes in 30% of `to`.
CIImage dissolved(const CIImage &from, const CIImage &to, double time)
{
    return filtered(QStringLiteral("CIDissolveTransition"), {{kCIInputImageKey, from}, {kCIInputTargetImageKey, to}, {kCIInputTimeKey, time}})
        .value_or(from);
}

// Each whole step of `ev` doubles the light, and 0 changes nothing.
CIImage exposed(const CIImage &image, double ev)
{
    return filtered(QStringLiteral("CIExposureAdjust"), {{kCIInputImageKey, image}, {QStringLiteral("inputEV"), ev}}).value_or(image);
}

CIImage sharpened(const CIImage &image, double sharpness)
{
    return filtered(QStringLiteral("CISharpenLuminance"), {{kCIInputImageKey, image}, {kCIInputSharpnessKey, sharpness}})
        .value_or(image);
}

// The clamp matters where both images are bright: 0.7 + 0.6 would otherwise leave a mask value of
// 1.3.
CIImage addedClamped(const CIImage &input, const CIImage &background, const QRectF &rect)
{
    return clampedToUnit(coreimage::added(input, background, rect)).cropped(rect);
}

} // namespace quorvel::beauty
