/*
 * Paints soft shadows and glows by drawing a shape's coverage into a transparent picture, blurring
 * it with blurredShadow() and drawing the result through the painter. canvasFor() sizes that
 * picture with room for the blur, and its origin tells where the picture's corner lies relative to
 * the shape. Free shapes and pictures are blurred anew on each call, while rounded rectangles go
 * through one static store that shadows and glows share. Geometry is in points; only picture sizes
 * and the radius handed to the blur are in pixels.
 */
#include "shared/ui-kit/KitShadow.h"

#include "platform/imagefilters/ShadowBlur.h"
#include "platform/shapes/ContinuousCorners.h"

#include <QImage>
#include <QMargins>
#include <QPaintDevice>
#include <QPainter>

#include <cmath>
#include <map>
#include <tuple>

namespace quorvel {

namespace {

// The shape's box with room for the blur on every side, on whole pixels of the device.
struct BlurCanvas {
    QPointF origin;
    QSize pixels;
};

// For bounds (0, 0, 10, 10), radius 2.5 and ratio 1.5 the room is 3 + 1 = 4, the origin (-4, -4)
// and the picture 18 × 1.5 = 27 pixels a side. A negative radius counts as 0.
BlurCanvas canvasFor(const QRectF &bounds, double radius, double ratio)
{
    const double room = std::ceil(std::max(0.0, radius)) + 1;
    const QRectF box = bounds.adjusted(-room, -room, room, room);
    const QPointF origin(std::floor(box.left()), std::floor(box.top()));
    return {origin, QSize(int(std::ceil((box.right() - origin.x()) * ratio)), int(std::ceil((box.bottom() - origin.y()) * ratio)))};
}

QImage blurredCoverage(const QPainterPath &shape, const BlurCanvas &canvas, const QColor &colour, double radius, double ratio)
{
    QImage coverage(canvas.pixels, QImage::Format_ARGB32_Premultiplied);
    coverage.setDevicePixelRatio(ratio);
    coverage.fill(Qt::transparent);
    {
        // The inner scope ends this painter before the picture is handed to the blur.
        QPainter cover(&coverage);
        cover.setRenderHint(QPainter::Antialiasing);
        cover.fillPath(shape.translated(-canvas.origin), Qt::black);
    }
    // The blur works on pixels, so the radius is scaled; the result then gets the ratio set so
    // that it draws at its size in points.
    QImage shadow = blurredShadow(coverage, colour, radius * ratio);
    shadow.setDevicePixelRatio(ratio);
    return shadow;
}

double pixelRatio(const QPainter &painter)
{
    return painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
}

// The blurred rounded rectangle at the origin, kept for the next paint of the same look. Sizes
// come from widgets, so the kept pictures are few; the store is emptied when it grows past a bound.
const QImage &roundedBlur(const QSizeF &size, double cornerRadius, const QColor &colour, double radius, double ratio,
                          QPointF &origin)
{
    using Key = std::tuple<qint64, qint64, qint64, qint64, QRgb, qint64>;
    struct Kept {
        QImage image;
        QPointF origin;
    };
    // The returned reference points into this map, and a later call may clear it, so a caller must
    // finish with the picture first. It holds at most 97 pictures: the next new look finds 97 > 96
    // and empties it.
    static std::map<Key, Kept> kept;
    // Keys count in steps of 1/64, so tiny differences share a picture: 10 and 10.001 both give
    // 640.
    const auto fixed = [](double value) { return qint64(std::llround(value * 64)); };
    const Key key{fixed(size.width()), fixed(size.height()), fixed(cornerRadius), fixed(radius), colour.rgba(), fixed(ratio)};
    auto found = kept.find(key);
    if (found == kept.end()) {
        if (kept.size() > 96)
            kept.clear();
        // Blurred at (0, 0) so that the position stays out of the key; callers add the rectangle's
        // corner to `origin`.
        const QRectF rect(QPointF(0, 0), size);
        const BlurCanvas canvas = canvasFor(rect, radius, ratio);
        found = kept.emplace(key, Kept{blurredCoverage(continuousRoundedRect(rect, cornerRadius), canvas, colour, radius, ratio),
                                       canvas.origin})
                    .first;
    }
    origin = found->second.origin;
    return found->second.image;
}

} // namespace

void paintShapeShadow(QPainter &painter, const QPainterPath &shape, const QColor &colour, double radius, QPointF offset)
{
    if (shape.isEmpty() || colour.alpha() == 0)
        return;
    const double ratio = pixelRatio(painter);
    const BlurCanvas canvas = canvasFor(shape.boundingRect(), radius, ratio);
    painter.drawImage(canvas.origin + offset, blurredCoverage(shape, canvas, colour, radius, ratio));
}

void paintRoundedShadow(QPainter &painter, const QRectF &rect, double cornerRadius, const QColor &colour, double radius,
                        QPointF offset)
{
    if (rect.isEmpty() || colour.alpha() == 0)
        return;
    QPointF origin;
    const QImage &image = roundedBlur(rect.size(), cornerRadius, colour, radius, pixelRatio(painter), origin);
    painter.drawImage(rect.topLeft() + origin + offset, image);
}

void paintRoundedGlow(QPainter &painter, const QRectF &rect, double cornerRadius, const QBrush &brush, double radius,
                      double opacity)
{
    if (rect.isEmpty() || opacity <= 0)
        return;
    // The blurred coverage, then the brush through it: a smooth gradient blurred is itself.
    QPointF origin;
    // A copy, not a reference: the tint below must not reach the kept white picture.
    QImage glow = roundedBlur(rect.size(), cornerRadius, Qt::white, radius, pixelRatio(painter), origin);
    {
        QPainter tint(&glow);
        // SourceIn keeps the blurred alpha and takes the colour from the brush.
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        // Moves the picture into the painter's coordinates, where the brush's gradient is defined.
        tint.translate(-(rect.topLeft() + origin));
        tint.fillRect(QRectF(rect.topLeft() + origin, QSizeF(glow.size()) / glow.devicePixelRatio()), brush);
    }
    const double before = painter.opacity();
    painter.setOpacity(before * opacity);
    painter.drawImage(rect.topLeft() + origin, glow);
    painter.setOpacity(before);
}

void paintPictureShadow(QPainter &painter, const QImage &picture, QPointF topLeft, const QColor &colour, double radius,
                        QPointF offset)
{
    if (picture.isNull() || colour.alpha() == 0)
        return;
    // The picture on a canvas with room for the blur, so the shadow is not cut at its edges.
    const double ratio = picture.devicePixelRatio();
    const QSizeF size = QSizeF(picture.size()) / ratio;
    const BlurCanvas canvas = canvasFor(QRectF(topLeft, size), radius, ratio);
    QImage padded(canvas.pixels, QImage::Format_ARGB32_Premultiplied);
    padded.setDevicePixelRatio(ratio);
    padded.fill(Qt::transparent);
    {
        QPainter place(&padded);
        place.drawImage(topLeft - canvas.origin, picture);
    }
    QImage shadow = blurredShadow(padded, colour, radius * ratio);
    shadow.setDevicePixelRatio(ratio);
    painter.drawImage(canvas.origin + offset, shadow);
}

QMargins shadowReach(double radius, QPointF offset)
{
    // The offset only adds room on the side it points to. Radius 4 with offset (0, 3) gives 5 on
    // the left, top and right and 5 + 3 = 8 at the bottom.
    const int room = int(std::ceil(std::max(0.0, radius))) + 1;
    const int dx = int(std::ceil(std::abs(offset.x())));
    const int dy = int(std::ceil(std::abs(offset.y())));
    return {room + (offset.x() < 0 ? dx : 0), room + (offset.y() < 0 ? dy : 0), room + (offset.x() > 0 ? dx : 0),
            room + (offset.y() > 0 ? dy : 0)};
}

} // namespace quorvel
