/*
 * Cuts and mirrors pictures for the image cache and the sticker layers, and hands back the input
 * image when there is nothing to cut or mirror.
 */
#include "Quorvel/editor/rendering/playback-layers/PictureCropFlip.h"

#include <QRectF>

#include <cmath>

namespace quorvel {

bool isIdentityCrop(const SegmentCropRect &rect)
{
    constexpr double tolerance = 0.0001;
    return std::abs(rect.minX) < tolerance && std::abs(rect.minY) < tolerance && std::abs(rect.maxX - 1) < tolerance
           && std::abs(rect.maxY - 1) < tolerance;
}

QImage cropped(const QImage &image, const std::optional<SegmentCropRect> &rect)
{
    if (!rect || isIdentityCrop(*rect) || image.isNull())
        return image;
    const double width = image.width();
    const double height = image.height();
    // On a width of 1000 pixels, minX 0.1234 and maxX 0.5678 want 123.4 to 567.8, which becomes
    // columns 123 to 567, both included. Reversed edges give a zero extent and so the whole
    // picture.
    const QRectF wanted(rect->minX * width, rect->minY * height, std::max(rect->maxX - rect->minX, 0.0) * width,
                        std::max(rect->maxY - rect->minY, 0.0) * height);
    if (!std::isfinite(wanted.x()) || !std::isfinite(wanted.y()) || !std::isfinite(wanted.width())
        || !std::isfinite(wanted.height()) || wanted.isEmpty())
        return image;
    // The smallest rectangle of whole pixels around the wanted one, kept inside the picture.
    const QRect integral = QRect(QPoint(int(std::floor(std::max(wanted.left(), 0.0))), int(std::floor(std::max(wanted.top(), 0.0)))),
                                 QPoint(int(std::ceil(std::min(wanted.right(), width))) - 1,
                                        int(std::ceil(std::min(wanted.bottom(), height))) - 1));
    // Reached by a rectangle wholly outside: minX 1.2 on that width puts left at 1200 and right at
    // 999.
    if (integral.isEmpty())
        return image;
    return image.copy(integral);
}

QImage flipped(const QImage &image, bool horizontal, bool vertical)
{
    if ((!horizontal && !vertical) || image.isNull())
        return image;
    return image.mirrored(horizontal, vertical);
}

} // namespace quorvel
