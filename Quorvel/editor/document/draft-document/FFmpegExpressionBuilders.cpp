/*
 * Writes a segment's zoom as FFmpeg filter text, plus the number and byte formatting that goes
 * with such text. ffmpegZoomCropFilter() scales by a changing factor when only levels are given,
 * and crops then scales when a start or end rectangle exists. Both ways run from a start value to
 * an end value over an eased progress in the time variable t.
 */
#include "Quorvel/editor/document/draft-document/FFmpegExpressionBuilders.h"

#include "Quorvel/editor/document/canvas-geometry/SegmentFeatureZoomConfiguration.h"
#include "platform/foundation/NumberFormat.h"
#include "shared/timeline-model/SegmentModel.h"

#include <algorithm>
#include <cmath>

namespace quorvel {

namespace {

constexpr double expressionFullFrameTolerance = 0.0001;
constexpr double minimumZoomDuration = 0.0001;

// Absent levels and levels of 1 or less all mean no zoom, so the result can be divided by without
// a check.
double effectiveLevel(std::optional<double> level) { return level && *level > 1 ? *level : 1; }

// The centred square a zoom level shows, kept inside the frame.
SegmentCropRect levelRect(std::optional<double> level)
{
    const double factor = effectiveLevel(level);
    // Level 2 shows half of each side: the inset is 0.25 and the square runs from 0.25 to 0.75.
    // Level 1 gives the full frame.
    const double inset = (1 - 1 / factor) * 0.5;
    return SegmentCropRect{inset, inset, inset + 1 / factor, inset + 1 / factor}.clamped(0.01);
}

bool isFullFrame(const SegmentCropRect &rect)
{
    return std::abs(rect.minX) < expressionFullFrameTolerance && std::abs(rect.minY) < expressionFullFrameTolerance
           && std::abs(rect.maxX - 1) < expressionFullFrameTolerance && std::abs(rect.maxY - 1) < expressionFullFrameTolerance;
}

QString interpolation(double from, double to, const QString &eased)
{
    // The difference stands in brackets because it may be negative: 2 to 1.5 is written
    // "2.0+(-0.5)*" and the progress.
    return formatNumberForYAML(from) + QStringLiteral("+(") + formatNumberForYAML(to - from) + QStringLiteral(")*") + eased;
}

QString easedProgress(double duration, std::optional<ZoomVelocity> velocity)
{
    // The clip holds the progress at 1 once the duration has passed, so the zoom rests at its end
    // value.
    return zoomEasingExpression(QStringLiteral("clip(t/%1,0,1)").arg(formatNumberForYAML(duration)), velocity);
}

} // namespace

QString formatNumberForYAML(double value)
{
    QString text = formatFixed(value, 6);
    // Zeros go only while a point is present, which protects whole numbers such as "100". 1.25
    // stays "1.25", and 2 is cut to "2." and then completed to "2.0".
    while (text.contains(u'.') && text.endsWith(u'0'))
        text.chop(1);
    if (text.endsWith(u'.'))
        text += u'0';
    return text;
}

QString zoomEasingExpression(const QString &progress, std::optional<ZoomVelocity> velocity)
{
    switch (velocity.value_or(ZoomVelocity::linear)) {
    case ZoomVelocity::linear: return progress;
    case ZoomVelocity::quadratic: return QStringLiteral("(%1*%1)").arg(progress);
    // Slow at both ends: progress 0.25 gives 0.15625 and 0.5 gives 0.5. Each curve keeps 0 at 0
    // and 1 at 1, so start and end values hold.
    case ZoomVelocity::easeInOut: return QStringLiteral("(%1*%1*(3-2*%1))").arg(progress);
    }
    return progress;
}

std::optional<QString> ffmpegZoomCropFilter(const SegmentModel &segment)
{
    if (!SegmentFeatureZoomConfiguration::make(segment))
        return std::nullopt;
    if (!segment.zoomRectStart && !segment.zoomRectEnd) {
        if (!segment.zoomDuration || *segment.zoomDuration <= 0)
            return std::nullopt;
        // The zoom cannot outlast its segment: 5 s asked in a 3 s segment runs for 3 s.
        const double duration = std::min(std::max(segment.duration, 0.0), std::max(*segment.zoomDuration, minimumZoomDuration));
        const QString factor = interpolation(effectiveLevel(segment.zoomLevelStart), effectiveLevel(segment.zoomLevelEnd),
                                             easedProgress(duration, segment.zoomVelocity));
        return QStringLiteral("scale=iw*(%1):ih*(%1)").arg(factor);
    }
    // A missing rectangle is derived from the level on its side, so one given rectangle is enough;
    // with no level either, that side is the full frame.
    const SegmentCropRect from = segment.zoomRectStart.value_or(levelRect(segment.zoomLevelStart));
    const SegmentCropRect to = segment.zoomRectEnd.value_or(levelRect(segment.zoomLevelEnd));
    if (isFullFrame(from) && isFullFrame(to))
        return std::nullopt;
    // Without a zoom duration the movement takes the whole segment, unlike the level-only case
    // above, which then writes no filter.
    const double duration = std::min(std::max(segment.duration, 0.0),
                                     std::max(segment.zoomDuration.value_or(segment.duration), minimumZoomDuration));
    const QString eased = easedProgress(duration, segment.zoomVelocity);
    const QString width = interpolation(std::max(0.0, from.maxX - from.minX), std::max(0.0, to.maxX - to.minX), eased);
    const QString height = interpolation(std::max(0.0, from.maxY - from.minY), std::max(0.0, to.maxY - to.minY), eased);
    const QString x = interpolation(from.minX, to.minX, eased);
    const QString y = interpolation(from.minY, to.minY, eased);
    // The scale is the inverse of the cropped share: a width of 0.5 is enlarged by 2. The floor of
    // 0.01 avoids a division by zero and limits the factor to 100.
    return QStringLiteral("crop=iw*(%1):ih*(%2):iw*(%3):ih*(%4),scale=iw*(1/max(%1,0.01)):ih*(1/max(%2,0.01))")
        .arg(width, height, x, y);
}

QStringList hexString(const QByteArray &bytes)
{
    QStringList texts;
    texts.reserve(bytes.size());
    // The cast keeps bytes from 0x80 up from turning negative where char is signed. Each byte
    // gives two digits, so 10 becomes "0A".
    for (const char byte : bytes)
        texts.append(QStringLiteral("%1").arg(static_cast<unsigned char>(byte), 2, 16, QLatin1Char('0')).toUpper());
    return texts;
}

} // namespace quorvel
