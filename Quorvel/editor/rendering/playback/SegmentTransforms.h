#pragma once

#include "Quorvel/editor/rendering/playback/CompositionRecords.h"
#include "platform/composition/MutableComposition.h"
#include "platform/composition/VideoCompositionLayerInstruction.h"

#include <QList>
#include <QSizeF>
#include <QTransform>

#include <limits>
#include <optional>
#include <utility>

namespace quorvel {

// Where each segment of a track is drawn over time: one transform (and crop) set point at each
// segment's start, and its feature zoom as transform ramps that never contain a set point, never
// overlap, stay out of the track's transition windows and lie on the 1/600 s grid.
namespace CompositionBuilder {

using TimeWindow = std::pair<double, double>; // start and end, seconds

// One zoom ramp a free stretch of the zoom allows, both ends on whole ticks.
struct FeatureZoomRampWindow {
    double rawStartSeconds = 0;
    double rawEndSeconds = 0;
    double startSeconds = 0;
    double endSeconds = 0;
    bool operator==(const FeatureZoomRampWindow &) const = default;
};

void applySegmentTransforms(const QList<VideoTrackSegmentEntry> &entries, bool segmentsHaveCrop,
                            VideoCompositionLayerInstruction &layer, std::optional<QSizeF> trackSourceSize,
                            const QTransform &trackPreferredTransform, bool useSourcePreferredTransform, QSizeF renderSize,
                            int draftWidth, int draftHeight);

void applyFeatureZoomRamps(const QList<VideoTrackSegmentEntry> &entries, VideoCompositionLayerInstruction &layer,
                           const QTransform &trackPreferredTransform, bool useSourcePreferredTransform, int draftWidth,
                           int draftHeight, const QList<TimeWindow> &hiddenWindows, QSizeF renderSize);

// The ramps of one zoom from `zoomStart` to `zoomEnd`: cut at the first set point inside it and at
// the next segment's start, with the hidden windows cut out, never before the last ramp's end
// (once a ramp was placed), starts rounded up and ends rounded down to 1/600 s.
QList<FeatureZoomRampWindow> featureZoomRampWindows(const QList<TimeWindow> &hiddenWindows, double lastRampEnd,
                                                    bool noRampYet, std::optional<double> nextSetPoint,
                                                    const QList<double> &setPointTimes, double zoomStart, double zoomEnd);

// The transform that fills the render frame with a whole source, centred, aspect kept.
QTransform trackLayerTransform(const MutableCompositionTrack &track, std::optional<QSizeF> sourceSize, QSizeF renderSize);

} // namespace CompositionBuilder

} // namespace quorvel
