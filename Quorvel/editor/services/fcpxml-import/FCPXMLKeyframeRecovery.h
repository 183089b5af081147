#pragma once

#include "Quorvel/editor/services/fcpxml-import/FCPXMLImportModel.h"

#include "shared/timeline-model/SegmentGeometryValues.h"

#include <variant>

// Turns the position and scale keyframes of one clip into a chain of zoom spans (a viewport at
// each span's start and end), or says why the animation cannot be carried over.
namespace quorvel::FCPXMLKeyframeRecovery {

// The most spans one clip is split into.
inline constexpr qsizetype maximumSpans = 256;

struct Span {
    double relativeStart = 0;
    double relativeDuration = 0;
    SegmentCropRect rectStart;
    SegmentCropRect rectEnd;
    ZoomVelocity velocity = ZoomVelocity::linear;
};

struct Spans {
    QList<Span> spans;
    QList<FCPXMLConversionFinding> findings;
};
// The animation was dropped; the clip keeps a still transform. Always one dropped finding.
struct StaticStart {
    QList<FCPXMLConversionFinding> findings;
};
struct NotAnimated {};

using Outcome = std::variant<NotAnimated, Spans, StaticStart>;

// Keyframe times are in the clip's source time (the base of sourceStart); the timeline start only
// goes into findings. Never fails, whatever the times and values (NaN, infinite, huge).
Outcome recover(const FCPXMLImportModel::AdjustTransform &transform, qint64 canvasWidth, qint64 canvasHeight,
                const QString &fcpxmlPath, double sourceStart, double duration, double timelineStart);

} // namespace quorvel::FCPXMLKeyframeRecovery
