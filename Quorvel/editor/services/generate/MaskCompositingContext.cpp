/*
 * Puts a grey mask into the alpha channel of a copy of the frame, pixel by pixel.
 */
#include "Quorvel/editor/services/generate/MaskCompositingContext.h"

namespace quorvel {

QImage MaskCompositingContext::maskedImage(const QImage &frame, const QImage &mask) const
{
    QImage result = frame.convertToFormat(QImage::Format_ARGB32);
    // Scaling ignores the mask's aspect ratio, so both pictures have equal rows and columns for
    // the loops below.
    const QImage alpha = mask.convertToFormat(QImage::Format_Grayscale8).scaled(result.size());
    for (int y = 0; y < result.height(); ++y) {
        auto *pixels = reinterpret_cast<QRgb *>(result.scanLine(y));
        const uchar *values = alpha.constScanLine(y);
        for (int x = 0; x < result.width(); ++x)
            pixels[x] = qRgba(qRed(pixels[x]), qGreen(pixels[x]), qBlue(pixels[x]), values[x]);
    }
    return result;
}

} // namespace quorvel
