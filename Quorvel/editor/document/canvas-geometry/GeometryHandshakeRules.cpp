/*
 * Holds the arithmetic behind the handshakes as free functions without shared state. A caller
 * first narrows the segment's range to the request, then asks whether the result is an instant to
 * sample; overlay expressions and text scale are worked out separately. Input that gives no window
 * or no usable coordinate yields an empty optional.
 */
#include "Quorvel/editor/document/canvas-geometry/GeometryHandshakeRules.h"

#include <algorithm>
#include <cmath>

namespace quorvel {

std::optional<SegmentTimelineWindow> effectiveHandshakeWindow(const SegmentTimelineWindow &range,
                                                              const std::optional<SegmentTimelineWindow> &request)
{
    if (!request)
        return range;
    // The negated form also turns away NaN bounds. A range of 2 to 5 with a request of 5 to 9
    // passes and yields the instant 5 to 5.
    if (!(range.upper >= request->lower && range.lower <= request->upper))
        return std::nullopt;
    return SegmentTimelineWindow{std::max(request->lower, range.lower), std::min(request->upper, range.upper)};
}

std::optional<double> handshakeSamplingTime(const SegmentTimelineWindow &window)
{
    if (window.upper - window.lower > 1e-6)
        return std::nullopt;
    return window.lower;
}

namespace {

// Rounded half away from zero; none when the value cannot be a 64-bit integer (converting NaN or
// an out-of-range double is undefined behaviour).
std::optional<qint64> roundedCoordinate(double value)
{
    const double rounded = std::round(value);
    // 2^63 is exactly representable; every double below it in magnitude fits.
    constexpr double limit = 9223372036854775808.0;
    // The two limits differ because -2^63 is a valid qint64 while 2^63 is one too many.
    if (!std::isfinite(rounded) || rounded >= limit || rounded < -limit)
        return std::nullopt;
    return qint64(rounded);
}

} // namespace

std::optional<FFmpegOverlayExpressions> ffmpegOverlayExpressions(QPointF center, const QString &widthVariable,
                                                                 const QString &heightVariable)
{
    const std::optional<qint64> cx = roundedCoordinate(center.x());
    const std::optional<qint64> cy = roundedCoordinate(center.y());
    if (!cx || !cy)
        return std::nullopt;
    return FFmpegOverlayExpressions{QString::number(*cx) + u'-' + widthVariable + QStringLiteral("/2"),
                                    QString::number(*cy) + u'-' + heightVariable + QStringLiteral("/2")};
}

double canvasBorderMultiplier(double b)
{
    // The linear pieces meet where they join: 3.5 at b = 3, 2 at 6, 1.5 at 8 and 1.15 at 12, so a
    // growing border does not jump. Changing one piece means adjusting its neighbours.
    if (b <= 3)
        return (3 - b) * 1.5 + 3.5;
    if (b <= 6)
        return (6 - b) * 0.5 + 2;
    if (b <= 8)
        return (8 - b) * 0.25 + 1.5;
    if (b <= 12)
        return (12 - b) * 0.0875 + 1.15;
    return std::max(1.0, 1.15 - (b - 12) * 0.05);
}

CanvasTextScale canvasTextScale(double draftFontSize, std::optional<double> borderWidth, double draftHeight,
                                std::optional<double> targetHeight, double rendererScale)
{
    const double ratioHeight = targetHeight.value_or(draftHeight);
    const double fontSize = draftHeight > 0 ? draftFontSize * (ratioHeight / draftHeight) : draftFontSize;
    const double b = borderWidth.value_or(0);
    if (!(b > 0))
        return {fontSize, 0};
    // The floor keeps a draft font size of zero from dividing by zero.
    const double scale = fontSize / (draftFontSize > 1e-6 ? draftFontSize : 1e-6);
    const double multiplier = rendererScale > 1.0 ? canvasBorderMultiplier(b) : 1;
    // Font 54 and border 2 on a 1920 high draft, drawn at height 960 with renderer scale 2, give
    // font 27, scale 0.5 and multiplier 5, so the border is 5 * 2 * 0.5 * 20 = 100.
    return {fontSize, multiplier * b * scale * 20};
}

} // namespace quorvel
