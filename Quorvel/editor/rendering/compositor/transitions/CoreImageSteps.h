#pragma once

#include "platform/imagefilters/CIFilter.h"

#include <QRectF>

#include <functional>
#include <initializer_list>

// The small steps from which transitions and clip effects build their pictures: each runs one
// named filter and crops its output, and leaves its step out (hands back its input) when the
// filter is unavailable or gives no output.
namespace quorvel::coreimage {

// The named filter's output for these inputs, or none when it is unavailable or gives none.
std::optional<CIImage> filtered(const QString &name, std::initializer_list<std::pair<QString, CIFilterValue>> inputs);

// `top` over `bottom` ("CISourceOverCompositing"), cropped to `rect`.
CIImage over(const CIImage &top, const CIImage &bottom, const QRectF &rect);
// `top` through `mask` over `bottom` ("CIBlendWithMask"): white shows top; cropped.
CIImage throughMask(const CIImage &top, const CIImage &mask, const CIImage &bottom, const QRectF &rect);
// "CIAdditionCompositing" of `top` onto `bottom`, cropped.
CIImage added(const CIImage &top, const CIImage &bottom, const QRectF &rect);
// "CIGaussianBlur" of `radius`, cropped.
CIImage blurred(const CIImage &image, double radius, const QRectF &rect);
// "CIColorMatrix" with the four rows and the bias.
CIImage colorMatrix(const CIImage &image, const CIVector &r, const CIVector &g, const CIVector &b, const CIVector &a,
                    const CIVector &bias);
// A colour (straight components) cropped to `rect`.
CIImage colorImage(double red, double green, double blue, double alpha, const QRectF &rect);
CIImage clearImage(const QRectF &rect);

// Scaled or rotated about a centre (translate to the centre, scale or rotate, translate back).
QTransform scaledAboutTransform(double sx, double sy, QPointF center);
QTransform rotatedAboutTransform(double radians, QPointF center);
CIImage scaledAbout(const CIImage &image, double sx, double sy, QPointF center);
CIImage rotatedAbout(const CIImage &image, double radians, QPointF center);

// A grey bitmap of width × height bytes, row 0 at the top, as a mask image at (0, 0).
CIImage greyImage(const std::vector<unsigned char> &grey, int width, int height);

// p clamped to 0…1 (below or at 0 gives 0, above 1 gives 1) and its smoothstep p² (3 − 2p).
double clampedProgress(double progress);
double eased(double p);

// The frame every transition shares: both images moved so the extent starts at (0, 0) and
// cropped, the recipe drawn in (0, 0, w, h) with the clamped progress, the result moved back
// and cropped to the extent.
using TransitionRecipe = std::function<CIImage(const CIImage &outgoing, const CIImage &incoming, double p, double w, double h)>;
CIImage renderInFrame(const CIImage &outgoing, const CIImage &incoming, double progress, const QRectF &extent,
                      const TransitionRecipe &recipe);

} // namespace quorvel::coreimage
