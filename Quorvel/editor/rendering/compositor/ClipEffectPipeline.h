#pragma once

#include "platform/imagefilters/CIImage.h"
#include "shared/timeline-model/SegmentEffects.h"

#include <QImage>
#include <QList>
#include <QRectF>

#include <optional>
#include <vector>

namespace quorvel {

// The timed clip effects of a segment, drawn on its frames at a segment-local time.
namespace ClipEffectPipeline {

struct ActiveEffect {
    int originalIndex = 0;  // position in the list the effect came from
    ClipEffectModel model;
    double localTime = 0;   // seconds since the effect's start, never negative
};

// The effects active at `time` (both ends of a window count; empty effects never are), in the
// order they are drawn: by stored start time, earliest first; effects whose starts are each
// within 0.0001 s of the neighbouring start in that order form one run, drawn in list order.
// (Equal within a tolerance is not transitive, so the run, not the pair, decides: starts of 0,
// 0.00008 and 0.00016 s form one run whatever the list order.)
std::vector<ActiveEffect> activeEffects(const QList<ClipEffectModel> &effects, double time);

// The image with every active effect drawn in order, each on the previous one's output and
// cropped to `cropRect` (the image's extent when none); the very same image when none is active.
CIImage render(const QList<ClipEffectModel> &effects, const CIImage &image, const std::optional<QRectF> &cropRect,
               double time);

// The same on a still image, keeping its pixel size and device pixel ratio; the given image
// itself when no effect of the list could ever be visible.
QImage applying(const QImage &image, const QList<ClipEffectModel> &effects, double time);

} // namespace ClipEffectPipeline

} // namespace quorvel
