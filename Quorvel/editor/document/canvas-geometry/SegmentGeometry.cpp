/*
 * Places a segment on the draft and converts that placement for canvases, players and exports. The
 * constructor computes one canonical rectangle in draft coordinates, and the query methods scale
 * it to a target size, apply the zoom when a time is given, and derive transforms, overlay
 * positions and overflow from the result. Queries are const and keep no results. Most sizes are
 * checked before they divide, and unusable ones lead to an empty rectangle or optional.
 */
#include "Quorvel/editor/document/canvas-geometry/SegmentGeometry.h"

#include "Quorvel/editor/document/canvas-geometry/CanvasRects.h"
#include "Quorvel/editor/document/canvas-geometry/GeometryDebugLog.h"
#include "Quorvel/editor/document/canvas-geometry/SegmentTextLayoutMetrics.h"
#include "shared/timeline-model/AssetModel.h"
#include "shared/timeline-model/SegmentModel.h"

#include <algorithm>
#include <cmath>

namespace quorvel {

namespace {

// NaN fails these comparisons too, so it is treated like an empty size.
bool positive(QSizeF size)
{
    return size.width() > 0 && size.height() > 0;
}

// The source size a crop leaves (the whole source for no crop or the identity).
QSizeF croppedSize(QSizeF source, const std::optional<SegmentCropRect> &crop)
{
    if (!crop || crop->isFullFrame())
        return source;
    // A crop from 0.25 to 0.75 leaves 960 of 1920 pixels. Reversed edges count as zero, and
    // callers then reject the size.
    return {source.width() * std::max(crop->maxX - crop->minX, 0.0),
            source.height() * std::max(crop->maxY - crop->minY, 0.0)};
}

// By default audio sorts below video, and the remaining types sort above it.
double defaultZIndex(AssetModelType type)
{
    switch (type) {
    case AssetModelType::video: return 0;
    case AssetModelType::audio: return -1;
    default: return 1;
    }
}

} // namespace

SegmentGeometryMetadata SegmentGeometryMetadata::make(const SegmentModel &segment, const std::optional<QUuid> &trackID)
{
    return {segment.id, segment.type, trackID, segment.trackName};
}

SegmentGeometry::SegmentGeometry(Inputs inputs)
    : m_inputs(std::move(inputs))
{
    // A layout slot takes the place of the draft as the area the segment is placed in, and its
    // corner becomes the offset that brings the result back to draft coordinates. Both must be set
    // before the canonical rectangle is computed from them.
    m_effectiveDraftSize = m_inputs.slot ? m_inputs.slot->size() : m_inputs.draftSize;
    m_originOffset = m_inputs.slot ? m_inputs.slot->topLeft() : QPointF(0, 0);
    const SegmentTransformModel &t = m_inputs.transform;
    m_canonicalRect = canvasRectTopLeft(m_inputs.contentSizeOverride, t.transformX, t.transformY, t.scaleX, t.scaleY,
                                        m_effectiveDraftSize, m_originOffset);
    const QSizeF draft = m_inputs.draftSize;
    // Normalised by the whole draft even when a slot is used, so the values tell the position on
    // the full picture. A draft without a positive size leaves the default rectangle.
    if (positive(draft))
        m_normalizedRect = {m_canonicalRect.x() / draft.width(), m_canonicalRect.y() / draft.height(),
                            m_canonicalRect.width() / draft.width(), m_canonicalRect.height() / draft.height()};
}

// Gives the size of a natively fitted video, image or sticker: source pixels, cropped, then
// scaled. A 1920 x 1080 asset cropped to half its width at scale 0.5 gives 480 x 540. None in
// other cases, including a missing asset or unknown dimensions.
std::optional<QSizeF> SegmentGeometry::contentSizeOverride(const SegmentModel &segment, const AssetModel *asset)
{
    const bool drawnAtOwnSize = segment.type == AssetModelType::video || segment.type == AssetModelType::image ||
                                segment.type == AssetModelType::sticker;
    if (segment.effectiveFitMode() != VideoFitMode::native || !drawnAtOwnSize || !asset)
        return std::nullopt;
    if (!asset->intrinsicWidth || !asset->intrinsicHeight || *asset->intrinsicWidth <= 0 || *asset->intrinsicHeight <= 0)
        return std::nullopt;
    const QSizeF cropped = croppedSize(QSizeF(double(*asset->intrinsicWidth), double(*asset->intrinsicHeight)),
                                       segment.cropRect);
    // A negative scale counts as zero, which the check below turns into none.
    const QSizeF size(cropped.width() * std::max(segment.transform.scaleX, 0.0),
                      cropped.height() * std::max(segment.transform.scaleY, 0.0));
    if (!positive(size))
        return std::nullopt;
    return size;
}

// Gathers what can be read from the segment alone. The zIndex and contentSizeOverride are left for
// make to fill in, so inputs taken straight from here lack them.
SegmentGeometry::Inputs SegmentGeometry::segmentInputs(const SegmentModel &segment, const std::optional<QUuid> &trackID,
                                                       QSizeF draftSize)
{
    Inputs inputs;
    inputs.transform = segment.transform;
    inputs.metadata = SegmentGeometryMetadata::make(segment, trackID);
    inputs.flipHorizontal = segment.flipHorizontal;
    inputs.flipVertical = segment.flipVertical;
    inputs.slot = layoutSlotRect(segment, draftSize);
    inputs.draftSize = draftSize;
    const auto [start, end] = segment.targetTimeRange();
    inputs.timeRange = {start, end};
    if (segment.type == AssetModelType::text || segment.type == AssetModelType::caption) {
        const double fontSize = segment.fontSize.value_or(54);
        // Written so that NaN as well as a size below 1 becomes 1.
        inputs.textFontSize = fontSize > 1 ? fontSize : 1;
        inputs.textFontName = segment.fontName;
        inputs.textBorderWidth = segment.borderWidth && *segment.borderWidth > 0 ? *segment.borderWidth : 0;
    }
    // The zoom is resolved once here, and a later change to the segment does not reach a geometry
    // already built.
    inputs.featureZoomConfiguration = SegmentFeatureZoomConfiguration::make(segment);
    return inputs;
}

SegmentGeometry SegmentGeometry::make(const SegmentModel &segment, const AssetModel *asset,
                                      const std::optional<QUuid> &trackID, std::optional<double> zIndex,
                                      std::optional<SegmentTimelineWindow> timeRange, QSizeF draftSize)
{
    Inputs inputs = segmentInputs(segment, trackID, draftSize);
    // A given range replaces the segment's own, but the zoom still counts from the segment's
    // targetStart.
    if (timeRange)
        inputs.timeRange = *timeRange;
    inputs.zIndex = zIndex.value_or(defaultZIndex(segment.type));
    inputs.contentSizeOverride = contentSizeOverride(segment, asset);
    // The native size comes first, and the text size is asked for only when there is none.
    if (!inputs.contentSizeOverride)
        inputs.contentSizeOverride = textContentSize(segment, draftSize.width(), draftSize.height(), 1.0);
    // The inputs are moved away here, so the log below reads the content size from the geometry.
    SegmentGeometry geometry(std::move(inputs));
    if (segment.type == AssetModelType::text || segment.type == AssetModelType::caption) {
        geometryDebugLog([&] {
            const SegmentTransformModel &t = segment.transform;
            return QStringLiteral("SegmentGeometry convenience init: %1 segment - intrinsicSize=%2, "
                                  "transform=(x:%3, y:%4, scale:%5x%6), draftSize=%7")
                .arg(segment.type == AssetModelType::caption ? QStringLiteral("caption") : QStringLiteral("text"),
                     geometryText(geometry.inputs().contentSizeOverride.value_or(QSizeF(0, 0))),
                     geometryText(t.transformX), geometryText(t.transformY), geometryText(t.scaleX),
                     geometryText(t.scaleY), geometryText(draftSize));
        });
    }
    return geometry;
}

// With a 1080 x 1920 draft and a 540 x 960 canvas, positions and sizes are halved. A draft or
// canvas without a positive size gives an empty rectangle.
QRectF SegmentGeometry::scaledCanonicalRect(QSizeF canvasSize) const
{
    return scaleRect(m_canonicalRect, m_inputs.draftSize, canvasSize);
}

QRectF SegmentGeometry::renderRect(QSizeF canvasSize, bool draftCoordinates, std::optional<double> time) const
{
    const auto &zoom = m_inputs.featureZoomConfiguration;
    // A rect zoom shifts the picture as well as scaling it, so the rectangle is worked out again
    // from the zoomed transform, within the same slot or draft. Scaling the canonical rectangle
    // about its centre would lose the shift.
    if (time && zoom && zoom->isRectMode) {
        const SegmentTransformModel t = zoom->applied(m_inputs.transform, *time - zoom->segmentStart);
        const QRectF r = canvasRectTopLeft(m_inputs.contentSizeOverride, t.transformX, t.transformY, t.scaleX,
                                           t.scaleY, m_effectiveDraftSize, m_originOffset);
        // A draft without a positive size would divide by zero below, so the rectangle is returned
        // unscaled.
        if (draftCoordinates || !positive(m_inputs.draftSize))
            return r;
        const double sx = canvasSize.width() / m_inputs.draftSize.width();
        const double sy = canvasSize.height() / m_inputs.draftSize.height();
        return {r.x() * sx, r.y() * sy, r.width() * sx, r.height() * sy};
    }
    // Reached for level zooms and when there is no zoom or no time; zoomedRect returns the
    // rectangle unchanged in the last two cases.
    return zoomedRect(draftCoordinates ? m_canonicalRect : scaledCanonicalRect(canvasSize), time);
}

// Works in canvas coordinates and applies both zoom modes through the level alone. A rect zoom
// therefore grows the rectangle about its centre here, without the shift that renderRect adds.
QRectF SegmentGeometry::convertedRect(std::optional<double> time, QSizeF canvasSize) const
{
    return zoomedRect(scaledCanonicalRect(canvasSize), time);
}

QRectF SegmentGeometry::zoomedRect(const QRectF &rect, std::optional<double> time) const
{
    const auto &zoom = m_inputs.featureZoomConfiguration;
    if (!time || !zoom)
        return rect;
    const double level = zoom->zoomLevel(*time);
    if (!(std::abs(level - 1) > 1e-6) || !(rect.width() > 0) || !(rect.height() > 0))
        return rect;
    // Keeps the centre in place: (100, 100, 200, 100) at level 2 has its centre at (200, 150) and
    // becomes (0, 50, 400, 200).
    const QPointF center = rect.center();
    const QSizeF size(rect.width() * level, rect.height() * level);
    return {center.x() - size.width() / 2, center.y() - size.height() / 2, size.width(), size.height()};
}

QRectF SegmentGeometry::contentRect(VideoFitMode fitMode, const std::optional<SegmentCropRect> &crop,
                                    std::optional<double> time, QSizeF sourceSize, QSizeF canvasSize) const
{
    const SegmentTransformModel &t = m_inputs.transform;
    // A native fit takes its size from the source pixels and the crop, while the other modes use
    // the canonical rectangle and leave the crop out.
    const QRectF base = fitMode == VideoFitMode::native
                            ? centeredTransformRect(crop, t.transformX, t.transformY, t.scaleX, t.scaleY, sourceSize,
                                                    canvasSize)
                            : scaledCanonicalRect(canvasSize);
    return zoomedRect(base, time);
}

// Builds the transform from source pixels to canvas pixels. The target rectangle comes from
// contentRect with its zoom, and the fit mode decides how the cropped content fills it. None when
// the source, the canvas, the target or the cropped content has no area.
std::optional<QTransform> SegmentGeometry::affineTransform(const QTransform &preferred, VideoFitMode fitMode,
                                                           const std::optional<SegmentCropRect> &crop,
                                                           std::optional<double> time, QSizeF sourceSize,
                                                           QSizeF canvasSize) const
{
    if (!positive(sourceSize) || !positive(canvasSize))
        return std::nullopt;
    const QRectF r = contentRect(fitMode, crop, time, sourceSize, canvasSize);
    if (!(r.width() > 0) || !(r.height() > 0))
        return std::nullopt;
    const bool cropped = crop && !crop->isFullFrame();
    const QPointF cropOffset = cropped ? QPointF(crop->minX * sourceSize.width(), crop->minY * sourceSize.height())
                                       : QPointF(0, 0);
    const QSizeF content = croppedSize(sourceSize, crop);
    if (!positive(content))
        return std::nullopt;
    const double w = content.width(), h = content.height();
    double sx = r.width() / w, sy = r.height() / h;
    // Content of 1920 x 1080 in a 1080 x 1080 rectangle has factors 0.5625 and 1. Fill takes 1 for
    // both and overlaps the sides, fit takes 0.5625 and leaves bands, and other modes keep the two
    // factors and stretch.
    if (fitMode == VideoFitMode::fill)
        sx = sy = std::max(sx, sy);
    else if (fitMode == VideoFitMode::fit)
        sx = sy = std::min(sx, sy);
    // Centres the scaled content in the rectangle. In the example fill gives dx = (1080 - 1920) /
    // 2 = -420 and fit gives dy = (1080 - 607.5) / 2 = 236.25.
    const double dx = (r.width() - w * sx) / 2, dy = (r.height() - h * sy) / 2;

    QTransform rotation;
    const double theta = m_inputs.transform.rotation * 3.141592653589793 / 180;
    // The stored rotation is in degrees. Very small angles leave the identity in place.
    if (std::abs(theta) > 1e-5) {
        QTransform turn;
        turn.rotateRadians(theta);
        // Moves the centre to the origin, turns, and moves it back, so the segment turns about its
        // own middle.
        rotation = QTransform::fromTranslate(-r.center().x(), -r.center().y()) * turn *
                   QTransform::fromTranslate(r.center().x(), r.center().y());
    }
    // Qt composes left to right: the leftmost factor applies first.
    const QTransform flip =
        QTransform::fromScale(m_inputs.flipHorizontal ? -1 : 1, m_inputs.flipVertical ? -1 : 1) *
        QTransform::fromTranslate(m_inputs.flipHorizontal ? w : 0, m_inputs.flipVertical ? h : 0);
    // The order matters. The crop corner goes to the origin first, so that the flip, which maps x
    // to w - x, mirrors within the cropped content. Scaling and placing follow, and the rotation
    // comes last because its centre is in canvas coordinates.
    return preferred * QTransform::fromTranslate(-cropOffset.x(), -cropOffset.y()) * flip *
           QTransform::fromScale(sx, sy) * QTransform::fromTranslate(r.left() + dx, r.top() + dy) * rotation;
}

std::optional<SegmentRenderPlacement> SegmentGeometry::renderPlacement(std::optional<QSizeF> overlaySize,
                                                                       std::optional<double> time,
                                                                       QSizeF renderSize) const
{
    if (!positive(renderSize))
        return std::nullopt;
    const QRectF r = convertedRect(time, renderSize);
    if (!(r.width() > 0) || !(r.height() > 0))
        return std::nullopt;
    SegmentRenderPlacement placement{renderSize, r, r, r.center(), {}, {}, {}};
    if (overlaySize && positive(*overlaySize)) {
        QRectF overlay(QPointF(0, 0), *overlaySize);
        // The overlay keeps its own size and is only centred on the segment: a 200 x 100 image on
        // the centre (540, 960) gets the corner (440, 910). A zoom does not enlarge it here.
        overlay.moveCenter(r.center());
        placement.overlayRectTopLeft = overlay;
        placement.overlayRectBottomLeft = overlay;
        placement.overlayTranslation = QTransform::fromTranslate(overlay.left(), overlay.top());
    }
    return placement;
}

SegmentOverflowInfo SegmentGeometry::overflowInfo(QSizeF canvasSize, bool draftCoordinates) const
{
    const QSizeF reference = draftCoordinates ? m_inputs.draftSize : canvasSize;
    // No time is passed, so the overflow is that of the unzoomed segment. Rotation is not part of
    // the rectangle either.
    SegmentOverflowInfo info{renderRect(canvasSize, draftCoordinates, std::nullopt), reference, {}};
    if (!positive(reference))
        return info;
    const QRectF &r = info.renderRect;
    using Edge = SegmentOverflowInfo::Edge;
    // An edge that just touches the border does not count as overflow.
    if (r.top() < 0)
        info.overflowEdges.append(Edge::top);
    if (r.left() < 0)
        info.overflowEdges.append(Edge::left);
    if (r.right() > reference.width())
        info.overflowEdges.append(Edge::right);
    if (r.bottom() > reference.height())
        info.overflowEdges.append(Edge::bottom);
    return info;
}

std::optional<SegmentCropRect> SegmentGeometry::effectiveCropRect(VideoFitMode fitMode,
                                                                  const std::optional<SegmentCropRect> &crop,
                                                                  QSizeF sourceSize, QSizeF renderSize) const
{
    // A real crop wins. A full-frame crop is treated like none, and the crop is then derived from
    // the rotation.
    if (crop && !crop->isFullFrame())
        return crop;
    // Measured without crop and time, so the derived crop does not change while a zoom plays.
    const QRectF content = contentRect(fitMode, std::nullopt, std::nullopt, sourceSize, renderSize);
    return rotatedFillCropRect(fitMode, sourceSize, content, m_inputs.transform.rotation);
}

QRectF centeredTransformRect(const std::optional<SegmentCropRect> &crop, double transformX, double transformY,
                             double scaleX, double scaleY, QSizeF sourceSize, QSizeF canvasSize)
{
    if (!positive(sourceSize) || !positive(canvasSize))
        return {};
    const QSizeF content = croppedSize(sourceSize, crop);
    if (!positive(content))
        return {};
    const double w = std::max(scaleX, 0.0) * content.width(), h = std::max(scaleY, 0.0) * content.height();
    if (!(w > 0) || !(h > 0))
        return {};
    const double wc = canvasSize.width(), hc = canvasSize.height();
    // The offsets are in half canvas sizes from the middle, with Y growing upwards. On a 1080 x
    // 1920 canvas, 0.5 for both puts the centre at 540 + 270 = 810 and 960 - 480 = 480.
    return {wc / 2 + wc / 2 * transformX - w / 2, hc / 2 - hc / 2 * transformY - h / 2, w, h};
}

QRectF scaleRect(const QRectF &rect, QSizeF from, QSizeF to)
{
    if (!positive(from) || !positive(to))
        return {};
    // The axes scale separately, so a target of another shape stretches the rectangle.
    const double sx = to.width() / from.width(), sy = to.height() / from.height();
    return {rect.x() * sx, rect.y() * sy, rect.width() * sx, rect.height() * sy};
}

} // namespace quorvel
