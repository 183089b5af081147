#pragma once

#include "platform/composition/CompositionTime.h"
#include "shared/timeline-model/SegmentGeometryValues.h"
#include "shared/timeline-model/TimelineTransitionType.h"

#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QTransform>
#include <QUuid>

#include <optional>

namespace quorvel {

class MutableComposition;

// The playback composition's diagnostic lines: INFO lines of the category
// "MultisourceVideoPlayer", written only while the "playback" debug category is on.
namespace PlaybackDiagnostics {

inline const QString category = QStringLiteral("MultisourceVideoPlayer");
inline const QString statePrefix = QStringLiteral("[PlaybackState] ");
inline const QString compositionPrefix = QStringLiteral("[PlaybackComposition] ");
inline const QString diagnosticsPrefix = QStringLiteral("[PlaybackDiagnostics] ");
inline const QString geometryPrefix = QStringLiteral("[PlaybackGeometry] ");

// Asked again per line, so a line is assembled only when it is written.
bool isEnabled();
// The prefix and the message, when enabled.
void playbackDebugLog(const QString &message, const QString &prefix);
// A line written whatever the switch says (failed insertions, missing transforms).
void alwaysLog(const QString &message);

// |a − 1|, |b|, |c|, |d − 1|, |tx|, |ty| all at most 1e-4.
bool isNearIdentity(const QTransform &transform);
// "a=%.3f b=%.3f c=%.3f d=%.3f tx=%.1f ty=%.1f".
QString describeTransform(const QTransform &transform);
// The first 8 characters of the UUID's text.
QString shortID(const QUuid &id);
QString seconds(double value);                          // "%.3f"
QString secondsRange(double start, double end);         // "%.3f-%.3f"
QString timeRange(const CompositionTimeRange &range);   // "%.3f-%.3f"
QString size(QSizeF size);                              // "%.1fx%.1f"
QString rect(const QRectF &rect);                       // "x=%.1f y=%.1f w=%.1f h=%.1f"
QString boolean(bool value);
QString presetName(const std::optional<VideoLayoutPreset> &preset);
QString fitName(const std::optional<VideoFitMode> &fit);
// The type's case name ("blackFade").
QString transitionCaseName(TimelineTransitionType type);
// Number text that never depends on the locale.
QString fixed(double value, int decimals);

// "none" or "minX=%.3f minY=%.3f maxX=%.3f maxY=%.3f".
QString cropDescription(const std::optional<SegmentCropRect> &crop);
// "x=%.3f y=%.3f sx=%.3f sy=%.3f rot=%.1f a=%.3f".
QString transformDescription(const SegmentTransformModel &transform);
// The slot in draft pixels, scaled to the render size, and how the drawn content differs from it.
QString slotGeometryDescription(const QRectF &slot, QSizeF draftSize, QSizeF renderSize, const QRectF &content);

// Every video track's edits and every audio track's count, when enabled.
void logCompositionTrackLayout(const MutableComposition &composition);

} // namespace PlaybackDiagnostics

} // namespace quorvel
