#pragma once

#include "platform/imagefilters/CIImage.h"

#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>

#include <initializer_list>
#include <optional>

// The image operations the beauty effects share. Points and paths are in pixels of the working
// frame (y up, origin at its lower left); normalised points are 0…1 on each axis.
namespace quorvel::beauty {

enum class FillRule { nonZero, evenOdd };

// The points multiplied by (width, height).
QList<QPointF> scaledPoints(const QList<QPointF> &points, double width, double height);
// The smallest rectangle holding the points; the zero rectangle for none.
QRectF pointBounds(const QList<QPointF> &points);
// A closed polygon through the scaled points in list order; none for fewer than 3 points.
std::optional<QPainterPath> regionPath(const QList<QPointF> &points, double width, double height);
// One path holding every present path; none when none is present.
std::optional<QPainterPath> mergedPath(std::initializer_list<std::optional<QPainterPath>> paths);

// The path drawn white on black into a grey mask of width × height (at (0, 0)), blurred when
// `blurRadius` is above 0.01; a transparent image when the bitmap cannot be made.
CIImage regionMask(const QPainterPath &path, FillRule rule, double width, double height, double blurRadius);
// The mask shrunk by "CIMorphologyMinimum" at `radius`; unchanged at 0.01 or less.
CIImage erodedMask(const CIImage &mask, double radius);
// The mask with every component scaled by `opacity` (clamped to 0…1): transparent at 0.001 or
// less, the mask itself at 0.999 or more.
CIImage scaledMask(const CIImage &mask, double opacity);
// `foreground` where the mask is white, `background` where it is black, cropped to the
// background's extent: pixels under a black mask stay exactly as they were.
CIImage blendWithMask(const CIImage &foreground, const CIImage &background, const CIImage &mask);
// "CIGaussianBlur" at `radius`, cropped to the image's extent; unchanged at 0.01 or less. Past
// the extent lies transparency, so a mask white up to the frame's edge fades there.
CIImage blurred(const CIImage &image, double radius);
// The same blur for the picture itself, its edge pixels carried on beyond the extent: a plain blur
// would leave the frame's border partly transparent wherever an effect blends it in.
CIImage blurredPicture(const CIImage &image, double radius);
CIImage denoised(const CIImage &image, double noiseLevel, double sharpness);
CIImage colorAdjusted(const CIImage &image, double brightness, double contrast, double saturation);
// "CITemperatureAndTint" from the neutral (6500 + neutralX, neutralY) to (6500, 0).
CIImage warmed(const CIImage &image, double neutralX, double neutralY);
// Rec. 601 luma in each colour channel.
CIImage lumaImage(const CIImage &image);
// A flat image of the mean colour of `rect`, covering `outputRect`.
CIImage averageColorImage(const CIImage &image, const QRectF &rect, const QRectF &outputRect);

// The integral rectangle around `rect`, inside the frame (0, 0, width, height).
QRectF integralInFrame(const QRectF &rect, double width, double height);
// `patch` (a picture at (0, 0) of `rect`'s size) put back over `rect` of `image`; every pixel
// outside `rect` stays as it was.
CIImage pastedPatch(const CIImage &patch, const CIImage &image, const QRectF &rect);

// The steps the effects combine, each leaving its step out when its filter gives nothing.
CIImage multiplied(const CIImage &input, const CIImage &background);
CIImage subtracted(const CIImage &input, const CIImage &background);
CIImage differenced(const CIImage &input, const CIImage &background);
CIImage clampedToUnit(const CIImage &image);
// Red, green and blue multiplied by `gain` and moved by `bias`; alpha kept.
CIImage colorScaled(const CIImage &image, double gain, double bias);
CIImage dissolved(const CIImage &from, const CIImage &to, double time);
CIImage exposed(const CIImage &image, double ev);
CIImage sharpened(const CIImage &image, double sharpness);
// `input` added onto `background`, clamped to 0…1 and cropped to `rect`.
CIImage addedClamped(const CIImage &input, const CIImage &background, const QRectF &rect);

} // namespace quorvel::beauty
