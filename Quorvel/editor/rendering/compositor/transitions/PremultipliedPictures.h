#pragma once

#include "Quorvel/editor/rendering/compositor/transitions/CIImageTransitionRenderer.h"
#include "platform/imagefilters/CIImage.h"
#include "platform/imagefilters/PixelKernels.h"

#include <QImage>

#include <functional>
#include <vector>

// The compositor's 8-bit picture steps: pictures of one size in premultiplied ARGB32 (Qt's
// raster painter blends that form with its SIMD code), row 0 at the top. Weights run from 0 to
// 256, where 256 shows the second picture alone.
namespace quorvel::premultiplied {

inline constexpr QImage::Format pictureFormat = QImage::Format_ARGB32_Premultiplied;
inline constexpr int fullWeight = 256;

// A transparent picture of `size`.
QImage transparentPicture(QSize size);
// `image` in the compositor's form (the same picture when it already is).
QImage inPictureForm(const QImage &image);

// A picture of `size` whose rows `drawRow` fills (row 0 at the top), in stripes on every core at
// once: `drawRow` writes only the row it is given.
QImage drawnByRows(QSize size, const std::function<void(int row, QRgb *line)> &drawRow);
// The pixels of one row of a picture in the compositor's form.
inline const QRgb *wordsOf(const QImage &picture, int row) { return reinterpret_cast<const QRgb *>(picture.constScanLine(row)); }

// The weight of a level 0…1 (NaN as 0).
int weightOf(double level);

// Every channel of `first` and `second` mixed by one weight.
QImage mixed(const QImage &first, const QImage &second, int weight);
// Mixed by a weight per column (`byColumn`) or per row of the pictures.
QImage mixedBy(const QImage &first, const QImage &second, const std::vector<int> &weights, bool byColumn);
// Mixed by a weight per pixel: the level of `mask` (its red, 0…1, in the float layer's y-up
// coordinates over the pictures) there.
QImage mixedByMask(const QImage &first, const QImage &second, const CIImage &mask);
// Mixed by a weight per pixel: the level 0…1 `levelOf` gives the first picture's pixel there.
QImage mixedByLevelOf(const QImage &first, const QImage &second, const std::function<double(QRgb)> &levelOf);
// `image` with its alpha scaled by `weight` over opaque black, or over opaque white.
QImage overBlack(const QImage &image, int weight);
QImage overWhite(const QImage &image, int weight);

// The float layer's bilinear sample of `picture` (as CIImage::fromQImage reads it) at a point in
// its y-up coordinates; transparent beyond its pixels.
CIPixel sampledAt(const QImage &picture, double x, double y);

// One pixel of imageWithOpacity() and of crossfade(), float for float, for loops that draw a
// transition's whole chain of steps in one pass.
inline CIPixel pixelWithOpacity(const CIPixel &pixel, double opacity)
{
    return opacity >= keptOpacity ? pixel : imagefilters::alphaScaledPixel(pixel, float(opacity));
}
inline CIPixel crossfadedPixel(const CIPixel &outgoing, const CIPixel &incoming, double progress)
{
    return imagefilters::additionPixel(pixelWithOpacity(incoming, progress), pixelWithOpacity(outgoing, 1 - progress));
}

} // namespace quorvel::premultiplied
