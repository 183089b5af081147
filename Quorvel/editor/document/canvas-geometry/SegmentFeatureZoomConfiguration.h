#pragma once

#include "shared/timeline-model/SegmentGeometryValues.h"

#include <optional>

namespace quorvel {

struct SegmentModel;

// A video segment's zoom while it plays, every default applied: from one level to another about
// the segment's centre (level mode), or from one region of the source to another (rect mode).
// It runs over `effectiveDuration` and then holds its end value.
struct SegmentFeatureZoomConfiguration {
    double segmentStart = 0;
    double effectiveDuration = 0;
    ZoomVelocity velocity = ZoomVelocity::linear;
    double startLevel = 1;
    double endLevel = 1;
    bool isRectMode = false;
    SegmentCropRect startRect;
    SegmentCropRect endRect;

    // None for segments that are not videos or whose zoom would not change the picture. A level
    // zoom needs a zoom duration; a rect zoom without one runs over the whole segment.
    static std::optional<SegmentFeatureZoomConfiguration> make(const SegmentModel &segment);

    // The zoom rectangle at a time relative to the segment's start.
    SegmentCropRect zoomRect(double relativeTime) const;
    // The zoom level at a timeline time: 1 / width of the zoom rectangle in rect mode.
    double zoomLevel(double time) const { return levelAtRelativeTime(time - segmentStart); }
    double levelAtRelativeTime(double relativeTime) const;
    // The transform moved and scaled by the zoom at a relative time; rotation and alpha untouched.
    SegmentTransformModel applied(const SegmentTransformModel &transform, double relativeTime) const;

    bool operator==(const SegmentFeatureZoomConfiguration &) const = default;

private:
    double easedProgress(double relativeTime) const;
    double interpolatedLevel(double relativeTime) const;
};

// The segment's zoom level at a relative time; 1 without zoom.
double featureZoomLevel(const SegmentModel &segment, double relativeTime);
// The zoom level at a timeline time, none without zoom or when it is within 1e-6 of 1.
std::optional<double> featureZoomScale(const SegmentModel &segment, double time);
// The segment's transform with its zoom at a relative time; the plain transform without zoom.
SegmentTransformModel transformWithFeatureZoom(const SegmentModel &segment, double relativeTime);

} // namespace quorvel
