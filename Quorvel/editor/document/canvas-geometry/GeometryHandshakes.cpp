/*
 * Packs a segment's geometry into the values that the canvas, playback and the FFmpeg export draw
 * from. The three make functions share startHandshake, which settles metadata, window and sampling
 * time before a rectangle is asked for. They then part: the canvas takes renderRect, playback
 * takes renderPlacement and the export takes convertedRect. An empty result means there is nothing
 * to draw for that request, and the geometry itself is not changed.
 */
#include "Quorvel/editor/document/canvas-geometry/GeometryHandshakes.h"

#include "Quorvel/editor/document/canvas-geometry/GeometryDebugLog.h"
#include "Quorvel/editor/document/canvas-geometry/GeometryHandshakeRules.h"

namespace quorvel {

namespace {

// The steps every handshake starts with: metadata, the covered window and its sampling time.
struct HandshakeStart {
    SegmentGeometryMetadata metadata;
    SegmentTimelineWindow window;
    // Set when the window is an instant. Without it the geometry is taken unzoomed, because a
    // longer window has no single zoom level.
    std::optional<double> time;
};

// Gives none for missing metadata or for a request that misses the time range. A missing request
// cannot fail here, since the whole range is then used.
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

std::optional<CanvasTextSizing> canvasTextSizing(const SegmentGeometry &geometry, std::optional<QSizeF> targetCanvasSize,
                                                 double rendererScale)
{
    const auto &inputs = geometry.inputs();
    const bool isText = inputs.metadata && (inputs.metadata->assetType == AssetModelType::text ||
                                            inputs.metadata->assetType == AssetModelType::caption);
    // The font size is needed as the base of the scaling, so a text geometry without one gets no
    // sizing.
    if (!isText || !inputs.textFontSize)
        return std::nullopt;
    // Only the height takes part in the text scale; a target of another width leaves the font size
    // as it is.
    const std::optional<double> targetHeight =
        targetCanvasSize ? std::optional(targetCanvasSize->height()) : std::nullopt;
    const CanvasTextScale scale = canvasTextScale(*inputs.textFontSize, inputs.textBorderWidth,
                                                  inputs.draftSize.height(), targetHeight, rendererScale);
    geometryDebugLog([&] {
        const QString draftFont = geometryText(*inputs.textFontSize);
        // The marker %1 stands twice in the pattern and both places receive the draft font size.
        return QStringLiteral("font %1 pt \u2192 %1 px @draft, scaled to canvas: %2 pt, borderWidth: %3 \u2192 %4")
            .arg(draftFont, geometryText(scale.fontSize), geometryText(inputs.textBorderWidth.value_or(0)),
                 geometryText(scale.borderWidth));
    });
    return CanvasTextSizing{scale.fontSize, inputs.textFontName, scale.borderWidth};
}

// Unlike the other two handshakes, this one does not refuse an empty frame. It logs the frame for
// text and captions and still returns it, so a caller must be ready for zero width or height.
std::optional<CanvasGeometryHandshake> CanvasGeometryHandshake::make(const SegmentGeometry &geometry,
                                                                     std::optional<QSizeF> targetCanvasSize,
                                                                     std::optional<SegmentTimelineWindow> timeWindow,
                                                                     double rendererScale)
{
    const auto &inputs = geometry.inputs();
    const auto start = startHandshake(geometry, timeWindow);
    if (!start) {
        if (!inputs.metadata) {
            geometryDebugLog([] { return QStringLiteral("swiftUICanvasHandshake: metadata is nil"); });
        } else if (inputs.metadata->assetType == AssetModelType::text) {
            // Reading timeWindow here relies on the branch above: with metadata present,
            // startHandshake fails only when a request was given and missed the range. A new
            // reason to fail in startHandshake would break that.
            geometryDebugLog([&] {
                return QStringLiteral("swiftUICanvasHandshake: timeWindow %1...%2 does NOT intersect timeRange %3...%4 "
                                      "for text segment")
                    .arg(geometryText(timeWindow->lower), geometryText(timeWindow->upper),
                         geometryText(inputs.timeRange.lower), geometryText(inputs.timeRange.upper));
            });
        }
        return std::nullopt;
    }
    // Without a target size the frame stays in draft coordinates, and the invalid QSizeF passed in
    // its place is not read.
    const QRectF frame = geometry.renderRect(targetCanvasSize.value_or(QSizeF()), !targetCanvasSize, start->time);
    const AssetModelType type = start->metadata.assetType;
    if (type == AssetModelType::text || type == AssetModelType::caption) {
        const QString kind = type == AssetModelType::caption ? QStringLiteral("caption") : QStringLiteral("text");
        geometryDebugLog([&] {
            return QStringLiteral("swiftUICanvasHandshake: %1 segment - canonical=%2, scaled=%3, targetCanvasSize=%4, "
                                  "draftSize=%5")
                .arg(kind, geometryText(geometry.canonicalRect()), geometryText(frame),
                     geometryText(targetCanvasSize.value_or(QSizeF(0, 0))), geometryText(inputs.draftSize));
        });
        if (!(frame.width() > 0) || !(frame.height() > 0)) {
            geometryDebugLog([&] {
                return QStringLiteral("\u26a0\ufe0f swiftUICanvasHandshake: %1 segment has invalid frame %2")
                    .arg(kind, geometryText(frame));
            });
        }
    }
    // The text sizing gets the same target size as the frame, so font and frame follow the same
    // canvas. It is none for segments that are not text or captions.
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
    // renderPlacement fills the three overlay values together, and only for an overlay with
    // positive width and height. An empty overlay image therefore ends in no handshake.
    if (!placement || !placement->overlayRectTopLeft || !placement->overlayRectBottomLeft ||
        !placement->overlayTranslation)
        return std::nullopt;
    return PlaybackGeometryHandshake{placement->renderRectBottomLeft, placement->renderRectTopLeft,
                                     *placement->overlayRectTopLeft,  *placement->overlayRectBottomLeft,
                                     *placement->overlayTranslation,  geometry.inputs().zIndex,
                                     start->window,                   start->metadata};
}

// The variable names are put into the expressions as given, so they must be names the overlay
// filter knows for the size of the overlaid input.
std::optional<FFmpegSegmentGeometryHandshake> FFmpegSegmentGeometryHandshake::make(
    const SegmentGeometry &geometry, const QString &widthVariable, const QString &heightVariable,
    std::optional<SegmentTimelineWindow> timeWindow, QSizeF canvasSize)
{
    const auto start = startHandshake(geometry, timeWindow);
    if (!start || !(canvasSize.width() > 0) || !(canvasSize.height() > 0))
        return std::nullopt;
    // In rect mode convertedRect applies the zoom as a growth about the segment's centre and
    // leaves out the shift towards the zoomed region, which renderRect does include for the
    // canvas.
    const QRectF rect = geometry.convertedRect(start->time, canvasSize);
    if (!(rect.width() > 0) || !(rect.height() > 0))
        return std::nullopt;
    const auto expressions = ffmpegOverlayExpressions(rect.center(), widthVariable, heightVariable);
    if (!expressions)
        return std::nullopt;
    // The center and the rectangle keep their fractions; only the expressions hold the rounded
    // centre.
    return FFmpegSegmentGeometryHandshake{rect.center(),       rect,           expressions->x, expressions->y,
                                          geometry.inputs().zIndex, start->window, start->metadata};
}

} // namespace quorvel
