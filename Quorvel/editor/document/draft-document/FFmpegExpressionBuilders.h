#pragma once

#include "shared/timeline-model/SegmentGeometryValues.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace quorvel {

struct SegmentModel;

// "%.6f" without the locale, trailing zeros dropped but one digit kept after the point: 0.5,
// 2.0, 1234.56789; never exponent notation.
QString formatNumberForYAML(double value);

// The progress `progress` eased: itself (linear or none), p*p, or the smoothstep p*p*(3-2*p).
QString zoomEasingExpression(const QString &progress, std::optional<ZoomVelocity> velocity);

// The feature zoom of a segment as FFmpeg filters ("scale=…" for a level zoom, "crop=…,scale=…"
// for a rectangle zoom), or none when the segment has no zoom.
std::optional<QString> ffmpegZoomCropFilter(const SegmentModel &segment);

// "%02X" of every byte, for logging output that is not UTF-8.
QStringList hexString(const QByteArray &bytes);

} // namespace quorvel
