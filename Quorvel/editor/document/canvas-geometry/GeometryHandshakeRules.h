#pragma once

#include "Quorvel/editor/document/canvas-geometry/SegmentTimelineWindow.h"

#include <QPointF>
#include <QString>

#include <optional>

namespace quorvel {

// The rules every renderer handshake shares, so the canvas, playback and the FFmpeg export
// place a segment identically.

// The part of `range` a request covers: both ends inclusive, so touching windows meet. None when
// the request misses the range; the whole range when no window is asked for.
std::optional<SegmentTimelineWindow> effectiveHandshakeWindow(const SegmentTimelineWindow &range,
                                                              const std::optional<SegmentTimelineWindow> &request);

// The time a window is drawn at: its start when it is an instant (1e-6 s or shorter), so that
// instant's feature zoom acts; none for a longer window.
std::optional<double> handshakeSamplingTime(const SegmentTimelineWindow &window);

// FFmpeg overlay position expressions that put the overlaid input's centre on `center`, the
// centre rounded half away from zero: (640.5, 360) with "w", "h" gives "641-w/2", "360-h/2".
// None for a centre that is not finite or does not fit a 64-bit integer.
struct FFmpegOverlayExpressions {
    QString x;
    QString y;
};
std::optional<FFmpegOverlayExpressions> ffmpegOverlayExpressions(QPointF center, const QString &widthVariable,
                                                                 const QString &heightVariable);

// How much thicker a text border is drawn by a renderer above scale 1: 8 for a hairline falling
// to 1 at a border of 15.
double canvasBorderMultiplier(double borderWidth);

// The font size and border width a canvas draws a text layer with: the draft font size scaled by
// target height / draft height, and the border scaled with it (× 20, × the multiplier above
// when `rendererScale` > 1). A missing target height keeps the draft size.
struct CanvasTextScale {
    double fontSize;
    double borderWidth;
};
CanvasTextScale canvasTextScale(double draftFontSize, std::optional<double> borderWidth, double draftHeight,
                                std::optional<double> targetHeight, double rendererScale);

} // namespace quorvel
