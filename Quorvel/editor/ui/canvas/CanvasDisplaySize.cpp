/*
 * Holds the canvas geometry: the canvas's own size in the space available, the frame of a segment
 * under a changed transform, the clip of a layout slot, the size of cropped content and the
 * opacity of a video layer. The functions keep no state and work only from their arguments.
 * Transform offsets count in half areas with y pointing up, while the rectangles have y pointing
 * down.
 */
#include "Quorvel/editor/ui/canvas/CanvasDisplaySize.h"

#include "Quorvel/editor/document/canvas-geometry/CanvasRects.h"

#include <algorithm>
#include <cmath>

namespace quorvel {

// Each source counts only if both its sides are positive, so a draft of 0 × 1080 falls through to
// the fallback size, and then to 9:16.
double canvasDraftAspectRatio(qint64 draftWidth, qint64 draftHeight, QSizeF fallbackDraftSize)
{
    if (draftWidth > 0 && draftHeight > 0)
        return double(draftWidth) / double(draftHeight);
    if (fallbackDraftSize.width() > 0 && fallbackDraftSize.height() > 0)
        return fallbackDraftSize.width() / fallbackDraftSize.height();
    return 9.0 / 16.0;
}

// The largest size of the given ratio within the limits below. For 1040 × 1000 these are 1000 ×
// 800: a ratio of 9:16 is bound by height and gives 450 × 800, 16:9 is bound by width and gives
// 1000 × 562.5.
QSizeF canvasDisplaySize(QSizeF available, double aspectRatio)
{
    const double width = std::max(available.width() - 40.0, 0.0);
    const double height = std::max(available.height() * 0.8, 0.0);
    // Written as a negation so that NaN ends here too.
    if (!(width > 0) || !(height > 0))
        return {0, 0};
    const double ratio = aspectRatio > 0.0001 ? aspectRatio : 0.0001;
    if (height * ratio <= width)
        return {height * ratio, height};
    return {width, std::min(width / ratio, height)};
}

namespace {

// The area over which an offset is measured. A video in the left half of an 800 × 600 canvas gets
// 400 × 600, so an x offset of 0.5 moves it by 100, not 200.
QSizeF displaySizeTranslationArea(const SegmentModel &segment, QSizeF canvas)
{
    const bool nativeFit = segment.fitMode == VideoFitMode::native;
    if (segment.type != AssetModelType::video || nativeFit)
        return canvas;
    if (!(canvas.width() > 0) || !(canvas.height() > 0))
        return {0, 0};
    switch (segment.effectiveLayoutPreset()) {
    case VideoLayoutPreset::full: return canvas;
    case VideoLayoutPreset::topLeftQuad:
    case VideoLayoutPreset::topRightQuad:
    case VideoLayoutPreset::bottomLeftQuad:
    case VideoLayoutPreset::bottomRightQuad: return {canvas.width() / 2, canvas.height() / 2};
    case VideoLayoutPreset::topHalf:
    case VideoLayoutPreset::bottomHalf: return {canvas.width(), canvas.height() / 2};
    case VideoLayoutPreset::leftHalf:
    case VideoLayoutPreset::rightHalf: return {canvas.width() / 2, canvas.height()};
    }
    return canvas;
}

} // namespace

QRectF previewAdjustedFrame(const SegmentModel &segment, QRectF measured, const SegmentTransformModel &model,
                            const SegmentTransformModel &preview, QSizeF canvasSize)
{
    const QSizeF area = displaySizeTranslationArea(segment, canvasSize);
    // The measured size already contains the model's scale, so only the ratio is applied: from
    // scale 1 to 1.5, a width of 200 becomes 300. The floor keeps the division away from zero.
    double width = std::max(preview.scaleX, 0.0001) / std::max(model.scaleX, 0.0001) * measured.width();
    double height = std::max(preview.scaleY, 0.0001) / std::max(model.scaleY, 0.0001) * measured.height();
    if (!(width > 0))
        width = 0;
    if (!(height > 0))
        height = 0;
    const double centreX = measured.center().x() + (preview.transformX - model.transformX) * area.width() / 2;
    // Subtracted because a larger transformY moves the frame up.
    const double centreY = measured.center().y() - (preview.transformY - model.transformY) * area.height() / 2;
    return {centreX - width / 2, centreY - height / 2, width, height};
}

QRectF displayFrame(const SegmentModel &segment, const SegmentTransformModel &effective, QRectF measured,
                    QSizeF canvasSize)
{
    // `measured` is taken to match the segment's stored transform, so an equal one needs no
    // adjustment.
    if (effective == segment.transform)
        return measured;
    return previewAdjustedFrame(segment, measured, segment.transform, effective, canvasSize);
}

// No value means no clipping. An unset fit mode counts as fit, so a slot preset still clips.
std::optional<QRectF> slotClipRect(const SegmentModel &segment, QSizeF canvasSize, QSizeF draftSize)
{
    if (segment.fitMode.value_or(VideoFitMode::fit) == VideoFitMode::native)
        return std::nullopt;
    if (!segment.layoutPreset || *segment.layoutPreset == VideoLayoutPreset::full)
        return std::nullopt;
    return presetRect(*segment.layoutPreset, canvasSize, draftSize);
}

std::optional<QSizeF> scaledContentSize(QSizeF base, const std::optional<SegmentCropRect> &cropRect,
                                        const SegmentTransformModel &transform)
{
    double width = base.width();
    double height = base.height();
    if (cropRect && !cropRect->isFullFrame()) {
        // Crop edges are fractions of the base: 0.25 to 0.75 of a width of 400 leaves 200.
        // Reversed edges give 0, which ends as no size at all.
        width *= std::max(cropRect->maxX - cropRect->minX, 0.0);
        height *= std::max(cropRect->maxY - cropRect->minY, 0.0);
    }
    width *= std::max(transform.scaleX, 0.0);
    height *= std::max(transform.scaleY, 0.0);
    if (width > 0 && height > 0)
        return QSizeF(width, height);
    return std::nullopt;
}

// Only during playback is a video in a slot hidden before its start; the segment's end is not
// considered here.
double videoLayerOpacity(const SegmentModel &segment, bool inPlayback, double playhead)
{
    if (!inPlayback || segment.fitMode.value_or(VideoFitMode::fill) == VideoFitMode::native)
        return 1;
    if (!segment.layoutPreset || *segment.layoutPreset == VideoLayoutPreset::full)
        return 1;
    return playhead < segment.targetStart ? 0 : 1;
}

} // namespace quorvel
