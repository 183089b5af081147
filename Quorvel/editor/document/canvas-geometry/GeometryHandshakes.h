#pragma once

#include "Quorvel/editor/document/canvas-geometry/SegmentGeometry.h"

#include <QPointF>
#include <QRectF>
#include <QString>
#include <QTransform>

#include <optional>

namespace quorvel {

// The font size and border width a canvas draws a text or caption layer with.
struct CanvasTextSizing {
    double fontSize = 0;
    std::optional<QString> fontName;
    double borderWidth = 0;

    bool operator==(const CanvasTextSizing &) const = default;
};

// What the editing canvas draws a segment with. None when the geometry has no metadata or the
// request misses the segment's time range.
struct CanvasGeometryHandshake {
    QRectF frame;
    QPointF center;
    double zIndex = 0;
    SegmentTimelineWindow timeline;
    SegmentGeometryMetadata metadata;
    std::optional<CanvasTextSizing> textSizing;

    static std::optional<CanvasGeometryHandshake> make(const SegmentGeometry &geometry,
                                                       std::optional<QSizeF> targetCanvasSize,
                                                       std::optional<SegmentTimelineWindow> timeWindow,
                                                       double rendererScale);
};

// The text sizing of a text or caption geometry scaled to a canvas; none for other geometries.
std::optional<CanvasTextSizing> canvasTextSizing(const SegmentGeometry &geometry, std::optional<QSizeF> targetCanvasSize,
                                                 double rendererScale);

// What playback composites a caption overlay image with.
struct PlaybackGeometryHandshake {
    QRectF renderRectBottomLeft;
    QRectF renderRectTopLeft;
    QRectF overlayRectTopLeft;
    QRectF overlayRectBottomLeft;
    QTransform translation;
    double zIndex = 0;
    SegmentTimelineWindow timeline;
    SegmentGeometryMetadata metadata;

    static std::optional<PlaybackGeometryHandshake> make(const SegmentGeometry &geometry,
                                                         std::optional<SegmentTimelineWindow> timeWindow,
                                                         QSizeF overlaySize, QSizeF renderSize);
};

// Where the FFmpeg export overlays a segment: its rectangle and overlay filter expressions.
struct FFmpegSegmentGeometryHandshake {
    QPointF center;
    QRectF renderRectTopLeft;
    QString xExpression;
    QString yExpression;
    double zIndex = 0;
    SegmentTimelineWindow timeline;
    SegmentGeometryMetadata metadata;

    static std::optional<FFmpegSegmentGeometryHandshake> make(const SegmentGeometry &geometry,
                                                              const QString &widthVariable,
                                                              const QString &heightVariable,
                                                              std::optional<SegmentTimelineWindow> timeWindow,
                                                              QSizeF canvasSize);
};

} // namespace quorvel
