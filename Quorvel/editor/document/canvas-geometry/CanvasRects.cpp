/*
 * Plain geometry for placing content on a canvas: it cuts out the part a layout preset gives,
 * turns a position and scale into a rectangle inside that part, and letterboxes content in a
 * container. The functions share no state. layoutPresetSlot is the base of layoutSlotRect and
 * presetRect, while aspectFitRect is the base of the two point conversions, which undo each other
 * for points inside the fitted content. Sizes that are not positive are answered with a fallback
 * rectangle or no value, not with an error.
 */
#include "Quorvel/editor/document/canvas-geometry/CanvasRects.h"

#include "Quorvel/editor/document/canvas-geometry/GeometryDebugLog.h"

#include "shared/timeline-model/SegmentModel.h"

#include <algorithm>
#include <cmath>

namespace quorvel {

QRectF layoutPresetSlot(VideoLayoutPreset preset, QSizeF canvasSize)
{
    const double w = canvasSize.width(), h = canvasSize.height();
    // Written as a negated comparison so that NaN sides are refused along with zero and negative
    // ones.
    if (!(w > 0) || !(h > 0))
        return {};
    switch (preset) {
    case VideoLayoutPreset::full: return {0, 0, w, h};
    case VideoLayoutPreset::topLeftQuad: return {0, 0, w / 2, h / 2};
    case VideoLayoutPreset::topRightQuad: return {w / 2, 0, w / 2, h / 2};
    case VideoLayoutPreset::bottomLeftQuad: return {0, h / 2, w / 2, h / 2};
    case VideoLayoutPreset::bottomRightQuad: return {w / 2, h / 2, w / 2, h / 2};
    case VideoLayoutPreset::topHalf: return {0, 0, w, h / 2};
    case VideoLayoutPreset::rightHalf: return {w / 2, 0, w / 2, h};
    case VideoLayoutPreset::bottomHalf: return {0, h / 2, w, h / 2};
    case VideoLayoutPreset::leftHalf: return {0, 0, w / 2, h};
    }
    // Reached only by a value outside the cases above, which then counts as the full canvas.
    return {0, 0, w, h};
}

std::optional<QRectF> layoutSlotRect(const SegmentModel &segment, QSizeF canvasSize)
{
    // No value means "no slot", which callers replace with the whole canvas; a video on an empty
    // canvas still gets a value, the zero rectangle.
    if (segment.type != AssetModelType::video || segment.effectiveFitMode() == VideoFitMode::native)
        return std::nullopt;
    return layoutPresetSlot(segment.effectiveLayoutPreset(), canvasSize);
}

// Positions count half slots from the slot's centre, with positive y pointing up. In a 1000×500
// slot at (0, 0), position (0.5, 0.5) with scale 0.5 puts the centre at (750, 125), which gives
// the rectangle (500, 0, 500, 250).
QRectF canvasRectTopLeft(std::optional<QSizeF> contentSizeOverride, double transformX, double transformY,
                         double scaleX, double scaleY, QSizeF slotSize, QPointF slotOrigin)
{
    const double ws = slotSize.width(), hs = slotSize.height();
    if (!(ws > 0) || !(hs > 0))
        return {};
    const bool overrideWidth = contentSizeOverride && contentSizeOverride->width() > 0;
    const bool overrideHeight = contentSizeOverride && contentSizeOverride->height() > 0;
    // A negative scale counts as zero, so the rectangle never flips to a negative width.
    const double width = overrideWidth ? contentSizeOverride->width() : std::max(scaleX, 0.0) * ws;
    const double height = overrideHeight ? contentSizeOverride->height() : std::max(scaleY, 0.0) * hs;
    const double cx = ws / 2 + ws / 2 * transformX;
    const double cy = hs / 2 - hs / 2 * transformY;
    const QRectF result(cx - width / 2 + slotOrigin.x(), cy - height / 2 + slotOrigin.y(), width, height);
    if (overrideWidth) {
        geometryDebugLog([&] {
            return QStringLiteral("canvasRectTopLeft: contentSizeOverride=%1, center=(%2, %3), result=%4, draftSize=%5, "
                                  "transform=(x:%6, y:%7)")
                .arg(geometryText(*contentSizeOverride), geometryText(cx), geometryText(cy), geometryText(result),
                     geometryText(slotSize), geometryText(transformX), geometryText(transformY));
        });
    }
    return result;
}

QRectF aspectFitRect(QSizeF contentSize, QSizeF containerSize)
{
    const double w = contentSize.width(), h = contentSize.height();
    const double W = containerSize.width(), H = containerSize.height();
    if (!(w > 0) || !(h > 0) || !(W > 0) || !(H > 0))
        return {0, 0, W, H};
    const double contentAspect = w / h;
    // A container narrower than the content is filled across, with bars above and below: 1920×1080
    // in 1000×1000 becomes 562.5 high, starting at y 218.75.
    if (W / H < contentAspect) {
        const double height = W / contentAspect;
        return {0, (H - height) / 2, W, height};
    }
    // Otherwise the full height is used, with bars at the sides; equal aspects leave no bars.
    const double width = contentAspect * H;
    return {(W - width) / 2, 0, width, H};
}

QPointF normalizedPointInFittedContent(QPointF point, QSizeF contentSize, QSizeF containerSize)
{
    const QRectF r = aspectFitRect(contentSize, containerSize);
    // Clamping moves a point in the bars to the nearest edge of the content. For 1920×1080 in
    // 1000×1000, the point (500, 0) moves to y 218.75 and gives (0.5, 0).
    const double x = std::clamp(point.x(), r.left(), r.right());
    const double y = std::clamp(point.y(), r.top(), r.bottom());
    return {(x - r.left()) / r.width(), (y - r.top()) / r.height()};
}

QPointF pointInFittedContent(QPointF normalized, QSizeF contentSize, QSizeF containerSize)
{
    const QRectF r = aspectFitRect(contentSize, containerSize);
    return {r.left() + r.width() * normalized.x(), r.top() + r.height() * normalized.y()};
}

QRectF presetRect(VideoLayoutPreset preset, QSizeF canvasSize, QSizeF referenceSize)
{
    if (!(referenceSize.width() > 0) || !(referenceSize.height() > 0))
        return {};
    const QRectF slot = layoutPresetSlot(preset, referenceSize);
    // Each axis scales on its own, so the aspects may differ. The top right quarter of a 1920×1080
    // reference, (960, 0, 960, 540), becomes (480, 0, 480, 270) on a 960×540 canvas.
    const double sx = canvasSize.width() / referenceSize.width();
    const double sy = canvasSize.height() / referenceSize.height();
    return {slot.x() * sx, slot.y() * sy, slot.width() * sx, slot.height() * sy};
}

std::optional<SegmentCropRect> rotatedFillCropRect(VideoFitMode fitMode, QSizeF sourceSize, const QRectF &slot,
                                                   double rotationDegrees)
{
    if (fitMode != VideoFitMode::fill)
        return std::nullopt;
    // The angle only decides whether to crop; its size does not change the band, and a full turn
    // of 360 degrees counts as rotated.
    const double theta = rotationDegrees * 3.141592653589793 / 180;
    if (!(std::abs(theta) > 1e-5))
        return std::nullopt;
    const double w = sourceSize.width(), h = sourceSize.height();
    if (!(w > 0) || !(h > 0) || !(slot.width() > 0) || !(slot.height() > 0))
        return std::nullopt;
    const double sourceAspect = w / h, slotAspect = slot.width() / slot.height();
    if (std::abs(sourceAspect - slotAspect) < 0.0001)
        return std::nullopt;
    SegmentCropRect crop;
    if (slotAspect < sourceAspect) {
        // A source wider than the slot loses equal margins at both sides. For 1920×1080 in a
        // square slot the band is 1080 wide with margins of 420, so it runs from 0.21875 to
        // 0.78125 of the width.
        const double cw = slotAspect * h, m = (w - cw) / 2;
        crop = {m / w, 0, (cw + m) / w, 1};
    } else {
        const double ch = w / slotAspect, m = (h - ch) / 2;
        crop = {0, m / h, 1, (ch + m) / h};
    }
    return crop.clamped(0.01);
}

} // namespace quorvel
