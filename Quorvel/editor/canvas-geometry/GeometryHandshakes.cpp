/*
 * Packs a segment's geometry into the values that the canvas, the player and the FFmpeg export
 * need. Each make function first goes through startHandshake, so all three share the same metadata
 * check, time window and sampling time, then asks the geometry for its own kind of rectangle. If a
 * required piece is missing, the result is empty rather than half filled.
 */
#include "Quorvel/editor/canvas-geometry/GeometryHandshakes.h"

#include "Quorvel/editor/canvas-geometry/GeometryDebugLog.h"
#include "Quorvel/editor/canvas-geometry/GeometryHandshakeRules.h"

namespace quorvel {

namespace {

// The steps every handshake starts with: metadata, the covered window and its sampling time.
struct HandshakeStart {
    SegmentGeometryMetadata metadata;
    SegmentTimelineWindow window;
    // May be empty; it is passed on to the geometry as it is.
    std::optional<double> time;
};

// Gives nothing when the segment has no metadata or when no effective window comes out of its time
// range and the requested one.
std::optional<HandshakeStart> startHandshake(const SegmentGeometry &geometry,
                                             const std::optional<SegmentTimelineWindow> &timeWindow)
{
    if (!geometry.inputs().metadata)
        return std::nullopt;
    const auto window = effectiveHandshakeWindow(geometry.inputs().timeRange, timeWindow);
    if (!window)
        return std::nullopt;
    return HandshakeStart{*geometry.inputs().metadata, *window, handshakeSamplingTime(*window)};
}

} // namespace

// Text and captions only, and only with a known font size. Other segments get no sizing, which
// does not stop the canvas handshake from being made.
std::optional<CanvasTextSizing> canvasTextSizing(const SegmentGeometry &geometry, std::optional<QSizeF> targetCanvasSize,
                                                 double rendererScale)
{
    const auto &inputs = geometry.inputs();
    const bool isText = inputs.metadata && (inputs.metadata->assetType == AssetModelType::text ||
                                            inputs.metadata->assetType == AssetModelType::caption);
    if (!isText || !inputs.textFontSize)
        return std::nullopt;
    // Only the target's height is used for scaling; its width plays no part.
    const std::optional<double> targetHeight =
        targetCanvasSize ? std::optional(targetCanvasSize->height()) : std::nullopt;
    const CanvasTextScale scale = canvasTextScale(*inputs.textFontSize, inputs.textBorderWidth,
                                                  inputs.draftSize.height(), targetHeight, rendererScale);
    return CanvasTextSizing{scale.fontSize, inputs.textFontName, scale.borderWidth};
}

std::optional<CanvasGeometryHandshake> CanvasGeometryHandshake::make(const SegmentGeometry &geometry,
                                                                     std::optional<QSizeF> targetCanvasSize,
                                                                     std::optional<SegmentTimelineWindow> timeWindow,
                                                                     double rendererScale)
{
    const auto start = startHandshake(geometry, timeWindow);
    if (!start) {
        // startHandshake fails for two reasons, and only missing metadata is logged. A window that
        // does not fit returns quietly.
        if (!geometry.inputs().metadata)
            geometryDebugLog([] { return QStringLiteral("swiftUICanvasHandshake: metadata is nil"); });
        return std::nullopt;
    }
    // Without a target size the geometry gets an empty size and a true flag; with one, the size
    // and false.
    const QRectF frame = geometry.renderRect(targetCanvasSize.value_or(QSizeF()), !targetCanvasSize, start->time);
    return CanvasGeometryHandshake{frame,
                                   frame.center(),
                                   geometry.inputs().zIndex,
                                   start->window,
                                   start->metadata,
                                   canvasTextSizing(geometry, targetCanvasSize, rendererScale)};
}

std::optional<PlaybackGeometryHandshake> PlaybackGeometryHandshake::make(const SegmentGeometry &geometry,
                                                                         std::optional<SegmentTimelineWindow> timeWindow,
                                                                         QSizeF overlaySize, QSizeF renderSize)
{
    const auto start = startHandshake(geometry, timeWindow);
    if (!start)
        return std::nullopt;
    const auto placement = geometry.renderPlacement(overlaySize, start->time, renderSize);
    // The overlay parts are optional in a placement, but this handshake needs all of them, so one
    // missing part rejects the whole.
    if (!placement || !placement->overlayRectTopLeft || !placement->overlayRectBottomLeft ||
        !placement->overlayTranslation)
        return std::nullopt;
    return PlaybackGeometryHandshake{placement->renderRectBottomLeft, placement->renderRectTopLeft,
                                     *placement->overlayRectTopLeft,  *placement->overlayRectBottomLeft,
                                     *placement->overlayTranslation,  geometry.inputs().zIndex,
                                     start->window,                   start->metadata};
}

std::optional<FFmpegSegmentGeometryHandshake> FFmpegSegmentGeometryHandshake::make(
    const SegmentGeometry &geometry, const QString &widthVariable, const QString &heightVariable,
    std::optional<SegmentTimelineWindow> timeWindow, QSizeF canvasSize)
{
    const auto start = startHandshake(geometry, timeWindow);
    // The comparisons are written as a negated "greater than" so that NaN is rejected along with
    // zero and negative sizes.
    if (!start || !(canvasSize.width() > 0) || !(canvasSize.height() > 0))
        return std::nullopt;
    const QRectF rect = geometry.convertedRect(start->time, canvasSize);
    if (!(rect.width() > 0) || !(rect.height() > 0))
        return std::nullopt;
    // The overlay expressions are built from the rectangle's centre and the caller's names for the
    // width and height variables, so those names must mean something where the expressions are
    // used.
    const auto expressions = ffmpegOverlayExpressions(rect.center(), widthVariable, heightVariable);
    if (!expressions)
        return std::nullopt;
    return FFmpegSegmentGeometryHandshake{rect.center(),       rect,           expressions->x, expressions->y,
                                          geometry.inputs().zIndex, start->window, start->metadata};
}

} // namespace quorvel
